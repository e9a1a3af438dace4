/*
 * Shows a list of tool calls as a column of entries but keeps widgets only for those near the
 * visible part of the parent. slots_, entries_ and tops_ run in parallel by call index; a null
 * entry means no widget is built, and its slot still holds a height, so positions and the total
 * height can be worked out without it. setCalls(), moves, resizes and layout requests lead to
 * layoutEntries(), which measures, computes tops and then builds or drops, in that order, because
 * each step reads what the one before wrote. Open states live in the entry while it is built and
 * in openStates_ otherwise.
 */
#include "ui/chat/message_row_glyph.h"
#include "ui/chat/message_row_style.h"
#include "ui/chat/tool_timeline.h"
#include "ui/chat/viewport_overscan.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScopedValueRollback>
#include <algorithm>

namespace tolva {

namespace {

constexpr int kSideMargin = 16;
constexpr int kEndMargin = 10;
// Until an entry of its kind has been measured: one line of name and badge,
// one of arguments and the rail's gap to the next call.
constexpr int kFirstGuess = 44;

// What an entry's height depends on besides its width and its texts.
int kindOf(const ToolCallStatus& call, bool isLast, ToolTimelineEntry::OpenStates open) {
    // An empty result counts as none, so an open result flag without text does not make a kind of
    // its own. A finished last call with arguments and a closed result is 1 + 4 + 8 = 13; opening
    // the result makes it 29.
    const bool hasResult = call.result && !call.result->isEmpty();
    return (call.arguments.isEmpty() ? 0 : 1) |
           (call.status == ToolCallStatus::ToolRunStatus::running ? 2 : 0) | (hasResult ? 4 : 0) |
           (isLast ? 8 : 0) | (open.result && hasResult ? 16 : 0) | (open.fullArguments ? 32 : 0);
}

} // namespace

// Kept for a call whether or not its entry is built, so a dropped entry leaves its height behind
// and the entries below it stay where they are.
struct ToolTimelineView::Slot {
    ToolCallStatus call;
    int kind = 0;
    int height = kFirstGuess;
    // The kind the height was measured for; none while it is an estimate.
    std::optional<int> measuredKind;
};

std::optional<QString> ToolTimelineView::stepText(std::optional<int> agentStep,
                                                  std::optional<int> agentStepMax) {
    // Both numbers are needed: 2 and 5 give "Step 2 of 5", while either one alone gives no text
    // and so hides the header.
    if (!agentStep || !agentStepMax) {
        return std::nullopt;
    }
    return QStringLiteral("Step ") + QString::number(*agentStep) + QStringLiteral(" of ") +
           QString::number(*agentStepMax);
}

ToolTimelineView::ToolTimelineView(ThemeManager& theme, const Clock& clock, QWidget* parent)
    : QWidget(parent), theme_(theme), clock_(clock) {
    setObjectName(QStringLiteral("ToolTimeline"));
    header_ = new QWidget(this);
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(0, 0, 0, 8);
    row->setSpacing(6);
    auto* gear = new MessageRowGlyph(QStringLiteral("gearshape.2"), 11, header_);
    gear->setBold(true);
    gear->setColor(theme_.resolve(theme_.palette().effectiveAccent()));
    row->addWidget(gear);
    step_ = MessageRowStyle::label(QString(), Typography::captionSmallSemibold(), header_);
    MessageRowStyle::setForeground(*step_, theme_.resolve(theme_.palette().textSecondary()));
    row->addWidget(step_);
    row->addStretch(1);
    header_->hide();
    // The parent handed to the base constructor raises no ParentChange that this class's event()
    // could see, so the first watch is set up by hand.
    watchParent();
}

ToolTimelineView::~ToolTimelineView() = default;

qsizetype ToolTimelineView::builtEntryCount() const {
    return std::ranges::count_if(entries_, [](const ToolTimelineEntry* entry) { return entry != nullptr; });
}

void ToolTimelineView::setCalls(const QList<ToolCallStatus>& calls, std::optional<int> agentStep,
                                std::optional<int> agentStepMax) {
    const std::optional<QString> step = stepText(agentStep, agentStepMax);
    header_->setVisible(step.has_value());
    step_->setText(step.value_or(QString()));
    // Entries follow their call by id, so a call keeps its open states and its
    // measured height; only a built entry whose call changed is touched, in
    // place. The first of two slots with one id is the one followed.
    QHash<QString, qsizetype> byId;
    byId.reserve(static_cast<qsizetype>(slots_.size()));
    for (qsizetype i = 0; i < static_cast<qsizetype>(slots_.size()); ++i) {
        if (!byId.contains(slots_[i].call.id)) {
            byId.insert(slots_[i].call.id, i);
        }
    }
    // The members are emptied here and refilled in the order of the new calls; old and oldEntries
    // keep the former indices that byId refers to.
    std::vector<Slot> old = std::exchange(slots_, {});
    const QList<ToolTimelineEntry*> oldEntries = std::exchange(entries_, {});
    std::vector<bool> carried(old.size(), false);
    slots_.reserve(calls.size());
    entries_.reserve(calls.size());
    QHash<QString, ToolTimelineEntry::OpenStates> openStates;
    for (qsizetype i = 0; i < calls.size(); ++i) {
        const ToolCallStatus& call = calls[i];
        const bool isLast = i + 1 == calls.size();
        const auto found = byId.constFind(call.id);
        // A slot is carried once. With old ids a, b and new ids b, a, a, the first a takes over
        // the old slot and the second starts from a fresh one.
        const bool carries = found != byId.constEnd() && !carried[*found];
        Slot slot = carries ? std::move(old[*found]) : Slot{};
        ToolTimelineEntry* entry = carries ? oldEntries[*found] : nullptr;
        if (carries) {
            carried[*found] = true;
        }
        // A built entry knows its own open states; for one that is not built they come from what
        // dropEntry() stored.
        ToolTimelineEntry::OpenStates open = entry ? entry->openStates() : openStates_.value(call.id);
        if (entry && (entry->call() != call || entry->isLast() != isLast)) {
            entry->setCall(call, isLast);
        } else if (!entry && openStates_.contains(call.id)) {
            openStates.insert(call.id, open);
        }
        slot.call = call;
        slot.kind = kindOf(call, isLast, open);
        // An empty measuredKind also compares unequal, so a slot that was only estimated gets a
        // fresh estimate. A measured height survives as long as the kind stays the same.
        if (slot.measuredKind != slot.kind) {
            slot.measuredKind.reset();
            slot.height = estimatedHeight(slot);
        }
        slots_.push_back(std::move(slot));
        entries_.append(entry);
    }
    // What is left follows no call now; nor do the open states of calls gone.
    for (std::size_t i = 0; i < old.size(); ++i) {
        if (!carried[i] && oldEntries[static_cast<qsizetype>(i)]) {
            ToolTimelineEntry* gone = oldEntries[static_cast<qsizetype>(i)];
            // Its buttons may be what led here.
            gone->hide();
            gone->deleteLater();
        }
    }
    // Only states of calls still present and not built were copied, so this assignment forgets the
    // rest.
    openStates_ = std::move(openStates);
    layoutEntries();
}

QSize ToolTimelineView::sizeHint() const {
    // Only built entries can widen the hint, so it may change as entries come and go with
    // scrolling.
    int widest = header_->isHidden() ? 0 : header_->sizeHint().width();
    for (const ToolTimelineEntry* entry : entries_) {
        widest = entry ? std::max(widest, entry->sizeHint().width()) : widest;
    }
    return {widest + 2 * kSideMargin, heightForWidth(width())};
}

int ToolTimelineView::heightForWidth(int width) const {
    const int inner = entryWidth(width);
    int height = entriesTop() + kEndMargin;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        ToolTimelineEntry* entry = entries_[static_cast<qsizetype>(i)];
        // At the current width the stored heights are the answer and nothing is measured. At
        // another width built entries are measured afresh, while the others add their stored
        // height.
        height += entry && width != this->width() ? measure(*entry, inner) : slots_[i].height;
    }
    return height;
}

bool ToolTimelineView::event(QEvent* event) {
    // The entries are placed by hand without a QLayout, so Qt posts the request to this widget
    // when a child's hint changes.
    if (event->type() == QEvent::LayoutRequest) {
        // An entry's size hint changed (it opened or closed).
        layoutEntries();
        return true;
    }
    if (event->type() == QEvent::ParentChange) {
        watchParent();
    }
    return QWidget::event(event);
}

bool ToolTimelineView::eventFilter(QObject* watched, QEvent* event) {
    // A taller or shorter parent shows more or less of the view.
    if (watched == watchedParent_ && event->type() == QEvent::Resize) {
        layoutEntries();
    }
    // The base returns false, so the parent still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

// A scroll of the parent moves the view, and so what of it is shown.
void ToolTimelineView::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    layoutEntries();
}

void ToolTimelineView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutEntries();
}

void ToolTimelineView::watchParent() {
    // Returning early for the same parent leaves the filter as it is; otherwise it moves from the
    // old parent to the new one.
    if (watchedParent_ == parentWidget()) {
        return;
    }
    if (watchedParent_) {
        watchedParent_->removeEventFilter(this);
    }
    watchedParent_ = parentWidget();
    if (watchedParent_) {
        watchedParent_->installEventFilter(this);
    }
}

int ToolTimelineView::entryWidth(int width) const {
    // Clamped because a view narrower than both margins would give a negative width: 20 - 32
    // becomes 0.
    return std::max(0, width - 2 * kSideMargin);
}

int ToolTimelineView::entriesTop() const {
    // isHidden() reflects the header's own hide() or show(), so the result is right even before
    // the view itself is on screen. The gap below the header is part of its hint, through its
    // layout's bottom margin.
    return kEndMargin + (header_->isHidden() ? 0 : header_->sizeHint().height());
}

void ToolTimelineView::layoutEntries() {
    // Placing or building an entry can lead back here. A nested call only leaves a note, so the
    // arrays are not reworked under the loop that is walking them.
    if (layingOut_) {
        layoutAgain_ = true;
        return;
    }
    const QScopedValueRollback guard(layingOut_, true);
    const int inner = entryWidth(width());
    // Real heights replace estimates once entries are built, which shifts the tops and may bring
    // others near. The loop ends when a pass builds nothing and no nested call came in, or at the
    // pass limit.
    for (int pass = 0; pass < kViewportLayoutPasses; ++pass) {
        layoutAgain_ = false;
        measureBuiltEntries(inner);
        computeTops();
        // updateBuiltEntries() has to come first in the condition: it must run in each pass, and
        // layoutAgain_ is then read with the requests it caused.
        if (!updateBuiltEntries(inner) && !layoutAgain_) {
            break;
        }
    }
    // The entries the last pass built.
    measureBuiltEntries(inner);
    computeTops();
    if (!header_->isHidden()) {
        header_->setGeometry(kSideMargin, kEndMargin, inner, header_->sizeHint().height());
    }
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        ToolTimelineEntry* entry = entries_[static_cast<qsizetype>(i)];
        if (!entry) {
            continue;
        }
        const QRect geometry(kSideMargin, tops_[i], inner, slots_[i].height);
        if (entry->geometry() != geometry) {
            entry->setGeometry(geometry);
        }
        // A child created after its parent was shown stays hidden until show() is called, and
        // buildEntry() leaves that to this point.
        if (entry->isHidden()) {
            entry->show();
        }
    }
    const int height = heightForWidth(width());
    // The parent's layout is told only about a new total height; a scroll that changes nothing
    // asks for no further layout.
    if (height != reportedHeight_) {
        reportedHeight_ = height;
        updateGeometry();
    }
}

void ToolTimelineView::measureBuiltEntries(int width) {
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        if (ToolTimelineEntry* entry = entries_[static_cast<qsizetype>(i)]) {
            Slot& slot = slots_[i];
            // The user may have opened or closed it since.
            slot.kind = kindOf(slot.call, entry->isLast(), entry->openStates());
            slot.height = measure(*entry, width);
            slot.measuredKind = slot.kind;
            // A later entry of the same kind overwrites an earlier one, so estimates follow the
            // last one measured in list order.
            heightOfKind_.insert(slot.kind, slot.height);
        }
    }
}

// Stacks the slots without gaps. With the header hidden and heights of 44 and 60, the tops are 10
// and 54, and a third entry starts at 114.
void ToolTimelineView::computeTops() {
    tops_.resize(slots_.size());
    int top = entriesTop();
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        Slot& slot = slots_[i];
        // An estimate follows what was last measured of its kind.
        if (slot.measuredKind != slot.kind) {
            slot.height = estimatedHeight(slot);
        }
        tops_[i] = top;
        top += slot.height;
    }
}

QRect ToolTimelineView::shownPart() const {
    const QWidget* parent = parentWidget();
    if (!parent) {
        return rect();
    }
    // The parent's area in this view's coordinates: with the view at y = -300 in a parent 600
    // high, it runs from 300 to 899.
    return {mapFromParent(QPoint(0, 0)), parent->size()};
}

// Reads tops_, so computeTops() must have run for the current slots. Only building is reported,
// since a dropped entry keeps its height and moves nothing.
bool ToolTimelineView::updateBuiltEntries(int width) {
    const QRect shown = shownPart();
    const int margin = viewportOverscan(shown.height());
    bool built = false;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        const int top = tops_[i];
        const int bottom = top + slots_[i].height;
        // For a shown part from 300 to 899 the margin is 300, so an entry is built if it reaches
        // into 0 to 1199 and dropped if it lies wholly outside -300 to 1499. In between it stays
        // as it is.
        const bool near = bottom >= shown.top() - margin && top <= shown.bottom() + margin;
        const bool far = bottom < shown.top() - 2 * margin || top > shown.bottom() + 2 * margin;
        const auto index = static_cast<qsizetype>(i);
        if (near && !entries_[index]) {
            buildEntry(index, width);
            built = true;
        } else if (far && entries_[index]) {
            dropEntry(index);
        }
    }
    return built;
}

void ToolTimelineView::buildEntry(qsizetype index, int width) {
    const Slot& slot = slots_[static_cast<std::size_t>(index)];
    const bool isLast = index + 1 == static_cast<qsizetype>(slots_.size());
    // take() removes the stored open states, because from here on the entry holds them and
    // dropEntry() writes them back.
    auto* entry =
        new ToolTimelineEntry(slot.call, isLast, theme_, clock_, openStates_.take(slot.call.id), this);
    // Placed before it shows, so it never flashes where it does not belong.
    entry->setGeometry(kSideMargin, tops_[static_cast<std::size_t>(index)], width, measure(*entry, width));
    entries_[index] = entry;
}

void ToolTimelineView::dropEntry(qsizetype index) {
    ToolTimelineEntry* entry = std::exchange(entries_[index], nullptr);
    const ToolTimelineEntry::OpenStates open = entry->openStates();
    // Closed is what a lookup without a stored state yields, so only an entry with something open
    // needs a record.
    if (open.fullArguments || open.result) {
        openStates_.insert(entry->call().id, open);
    }
    // Later: the entry may be the one whose click led here.
    entry->hide();
    entry->deleteLater();
}

int ToolTimelineView::estimatedHeight(const Slot& slot) const {
    return heightOfKind_.value(slot.kind, kFirstGuess);
}

int ToolTimelineView::measure(ToolTimelineEntry& entry, int width) const {
    // A negative value stands for no height at this width and leads to the size hint instead.
    const int height = entry.hasHeightForWidth() ? entry.heightForWidth(width) : -1;
    return height >= 0 ? height : entry.sizeHint().height();
}

} // namespace tolva
