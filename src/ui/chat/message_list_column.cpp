#include "ui/chat/message_list_column.h"

#include "engine/run/after_queued_drawing.h"
#include "ui/chat/viewport_overscan.h"
#include "ui/kit/steady_scroll_bar.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QScrollBar>
#include <QSet>
#include <QVariantAnimation>
#include <algorithm>
#include <utility>

namespace tolva {

MessageListColumn::MessageListColumn(RowFactory& factory, QWidget* parent)
    : QAbstractScrollArea(parent), factory_(factory), scrollAnimation_(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("MessageListColumn"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Following a growing answer moves the bar's value with every line.
    bar_ = new SteadyScrollBar(Qt::Vertical, this);
    setVerticalScrollBar(bar_);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setSingleStep(20);
    viewport()->setAutoFillBackground(true);

    scrollAnimation_->setStartValue(0.0);
    scrollAnimation_->setEndValue(1.0);
    scrollAnimation_->setDuration(static_cast<int>(kScrollAnimation.count()));
    scrollAnimation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(scrollAnimation_, &QVariantAnimation::valueChanged, this, [this] { layoutRows(); });
    connect(scrollAnimation_, &QVariantAnimation::finished, this, [this] {
        layoutRows();
        setFollowing(following_ && followsEnd_);
    });
}

MessageListColumn::~MessageListColumn() {
    // The rows may reach their factory while they go; they go first.
    for (Slot& slot : slots_) {
        delete slot.row;
        slot.row = nullptr;
    }
}

void MessageListColumn::setRows(const QList<RowKey>& keys) {
    // Where the reader is, by the rows as they stand before the change.
    const std::optional<Anchor> anchor = currentAnchor();
    const QHash<RowKey, qsizetype> previous = std::exchange(indexByKey_, {});
    std::vector<Slot> old = std::move(slots_);
    slots_.clear();
    slots_.reserve(keys.size());
    // Sized once: a long conversation opens with a key for each message.
    indexByKey_.reserve(keys.size());
    const int width = viewport()->width();
    std::vector<bool> carried(old.size(), false);
    for (const RowKey& key : keys) {
        // One look-up for each key: a key met again finds its entry made.
        const qsizetype known = indexByKey_.size();
        qsizetype& index = indexByKey_[key];
        if (indexByKey_.size() == known) {
            continue;
        }
        index = static_cast<qsizetype>(slots_.size());
        if (const auto found = previous.constFind(key); found != previous.constEnd()) {
            carried[*found] = true;
            slots_.push_back(std::move(old[*found]));
            continue;
        }
        const auto measured = measuredHeights_.constFind(key);
        slots_.push_back(Slot{.key = key,
                              .height = measured != measuredHeights_.constEnd()
                                            ? *measured
                                            : factory_.estimatedHeight(key, width),
                              .row = nullptr});
    }
    // The list given, shared, unless a key came in it twice.
    if (static_cast<qsizetype>(slots_.size()) == keys.size()) {
        keys_ = keys;
    } else {
        keys_.clear();
        keys_.reserve(static_cast<qsizetype>(slots_.size()));
        for (const Slot& slot : slots_) {
            keys_.append(slot.key);
        }
    }
    for (std::size_t i = 0; i < old.size(); ++i) {
        if (!carried[i]) {
            dropRow(old[i]);
        }
    }
    for (Slot& slot : slots_) {
        if (slot.row && !factory_.updateRow(*slot.row, slot.key)) {
            dropRow(slot);
        }
    }
    layoutRows(anchor);
}

void MessageListColumn::replaceRows(const QList<RowKey>& keys) {
    for (Slot& slot : slots_) {
        dropRow(slot);
    }
    setRows(keys);
}

void MessageListColumn::refreshRow(const RowKey& key) {
    refreshRows({key});
}

void MessageListColumn::refreshRows(std::initializer_list<RowKey> keys) {
    bool refreshed = false;
    for (const RowKey& key : keys) {
        const auto found = indexByKey_.constFind(key);
        if (found == indexByKey_.constEnd() || !slots_[*found].row) {
            continue;
        }
        Slot& slot = slots_[*found];
        if (!factory_.updateRow(*slot.row, key)) {
            dropRow(slot);
        }
        refreshed = true;
    }
    if (refreshed) {
        layoutRows();
    }
}

void MessageListColumn::refreshAllRows() {
    for (Slot& slot : slots_) {
        if (slot.row && !factory_.updateRow(*slot.row, slot.key)) {
            dropRow(slot);
        }
    }
    layoutRows();
}

QWidget* MessageListColumn::builtRow(const RowKey& key) const {
    const auto found = indexByKey_.constFind(key);
    return found == indexByKey_.constEnd() ? nullptr : slots_[*found].row;
}

QList<RowKey> MessageListColumn::builtRowKeys() const {
    QList<RowKey> keys;
    for (const Slot& slot : slots_) {
        if (slot.row) {
            keys.append(slot.key);
        }
    }
    return keys;
}

int MessageListColumn::builtRowCount() const {
    return static_cast<int>(
        std::ranges::count_if(slots_, [](const Slot& slot) { return slot.row != nullptr; }));
}

int MessageListColumn::contentHeight() const {
    if (slots_.empty() || tops_.size() != slots_.size()) {
        return kTopPadding + kBottomPadding;
    }
    return tops_.back() + slots_.back().height + kBottomPadding;
}

bool MessageListColumn::isAtEnd() const {
    const QScrollBar* bar = verticalScrollBar();
    return bar->value() >= bar->maximum() - 2;
}

void MessageListColumn::scrollToEnd(bool animated) {
    setFollowing(true);
    scrollAnimation_->stop();
    // A long way off, the glide would make and drop every row it passes.
    const int distance = maximumScroll() - verticalScrollBar()->value();
    if (animated && !isAtEnd() && distance <= 2 * viewport()->height()) {
        animationStart_ = verticalScrollBar()->value();
        scrollAnimation_->start();
        return;
    }
    layoutRows();
    setFollowing(followsEnd_);
}

void MessageListColumn::scrollToRow(const RowKey& key) {
    if (!indexByKey_.contains(key)) {
        return;
    }
    scrollAnimation_->stop();
    setFollowing(false);
    layoutRows(Anchor{.key = key, .offset = 0});
}

void MessageListColumn::setFollowsEnd(bool follows) {
    followsEnd_ = follows;
    setFollowing(follows && isAtEnd());
}

void MessageListColumn::keepBuiltAbove(const std::optional<RowKey>& key) {
    if (key == keptAbove_) {
        return;
    }
    keptAbove_ = key;
    layoutRows();
}

bool MessageListColumn::isScrollAnimating() const {
    return scrollAnimation_->state() == QAbstractAnimation::Running;
}

double MessageListColumn::animationProgress() const {
    return scrollAnimation_->currentValue().toDouble();
}

bool MessageListColumn::viewportEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::LayoutRequest:
        // A built row's size hint changed (its text was parsed, it opened).
        layoutRows();
        return true;
    case QEvent::Resize: {
        const bool handled = QAbstractScrollArea::viewportEvent(event);
        layoutRows();
        return handled;
    }
    default:
        return QAbstractScrollArea::viewportEvent(event);
    }
}

void MessageListColumn::scrollContentsBy(int, int) {
    if (settingScroll_ == 0) {
        userScrolled();
    }
    if (!layingOut_) {
        layoutRows();
    }
}

void MessageListColumn::userScrolled() {
    scrollAnimation_->stop();
    setFollowing(followsEnd_ && isAtEnd());
}

void MessageListColumn::setFollowing(bool following) {
    if (following_ == following) {
        return;
    }
    following_ = following;
    Q_EMIT followingChanged(following_);
}

void MessageListColumn::layoutRows(std::optional<Anchor> given) {
    if (layingOut_) {
        layoutAgain_ = true;
        return;
    }
    layingOut_ = true;
    for (int round = 0; round < kViewportLayoutPasses; ++round) {
        layoutAgain_ = false;
        const int width = viewport()->width();
        std::optional<Anchor> anchor;
        if (!following_) {
            anchor = round == 0 && given ? given : currentAnchor();
        }
        for (int pass = 0; pass < kViewportLayoutPasses; ++pass) {
            measureBuiltRows(width);
            computeTops();
            applyScroll(targetScroll(anchor));
            if (!updateBuiltRows(width)) {
                break;
            }
        }
        positionBuiltRows(width);
        if (!layoutAgain_) {
            break;
        }
    }
    layingOut_ = false;
}

void MessageListColumn::measureBuiltRows(int width) {
    for (Slot& slot : slots_) {
        if (slot.row) {
            slot.height = measure(*slot.row, width);
            measuredHeights_.insert(slot.key, slot.height);
        }
    }
}

void MessageListColumn::computeTops() {
    tops_.resize(slots_.size());
    int top = kTopPadding;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        tops_[i] = top;
        top += slots_[i].height + kSpacing;
    }
}

int MessageListColumn::maximumScroll() const {
    return std::max(0, contentHeight() - viewport()->height());
}

// The first row at or below the top of the viewport, by the heights the rows
// were last laid out with and the scroll value now: a row still standing
// where the user scrolled to.
std::optional<MessageListColumn::Anchor> MessageListColumn::currentAnchor() const {
    if (tops_.size() != slots_.size() || slots_.empty()) {
        return std::nullopt;
    }
    const int value = verticalScrollBar()->value();
    const auto below = std::ranges::upper_bound(tops_, value);
    std::size_t index = static_cast<std::size_t>(below - tops_.begin());
    // The row the top edge cuts through, when there is one.
    if (index > 0 && tops_[index - 1] + slots_[index - 1].height > value) {
        --index;
    }
    if (index >= slots_.size()) {
        index = slots_.size() - 1;
    }
    return Anchor{.key = slots_[index].key, .offset = tops_[index] - value};
}

int MessageListColumn::targetScroll(const std::optional<Anchor>& anchor) const {
    const int maximum = maximumScroll();
    if (isScrollAnimating()) {
        return animationStart_ + static_cast<int>((maximum - animationStart_) * animationProgress());
    }
    if (following_) {
        return maximum;
    }
    if (anchor) {
        if (const auto found = indexByKey_.constFind(anchor->key); found != indexByKey_.constEnd()) {
            return tops_[*found] - anchor->offset;
        }
    }
    return verticalScrollBar()->value();
}

void MessageListColumn::applyScroll(int value) {
    ++settingScroll_;
    const int maximum = maximumScroll();
    bar_->place(maximum, viewport()->height(), std::clamp(value, 0, maximum));
    --settingScroll_;
}

bool MessageListColumn::updateBuiltRows(int width) {
    const int value = verticalScrollBar()->value();
    const int height = viewport()->height();
    const int margin = viewportOverscan(height);
    const auto [keptFrom, keptTo] = keptRange();
    bool built = false;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        Slot& slot = slots_[i];
        const int top = tops_[i];
        const int bottom = top + slot.height;
        const bool kept = i >= keptFrom && i < keptTo;
        const bool near = bottom >= value - margin && top <= value + height + margin;
        const bool far = !kept && (bottom < value - 2 * margin || top > value + height + 2 * margin);
        if ((near || kept) && !slot.row) {
            buildRow(slot, width, !near);
            built = true;
        } else if (far && slot.row) {
            dropRow(slot);
        }
    }
    return built;
}

std::pair<std::size_t, std::size_t> MessageListColumn::keptRange() const {
    const auto found = keptAbove_ ? indexByKey_.constFind(*keptAbove_) : indexByKey_.constEnd();
    if (found == indexByKey_.constEnd()) {
        return {0, 0};
    }
    const int extent = viewport()->height() + viewportOverscan(viewport()->height());
    auto from = static_cast<std::size_t>(*found);
    for (int above = 0; from > 0 && above <= extent; --from) {
        above += slots_[from - 1].height + kSpacing;
    }
    return {from, static_cast<std::size_t>(*found)};
}

void MessageListColumn::buildRow(Slot& slot, int width, bool ahead) {
    std::unique_ptr<QWidget> made = factory_.makeRow(slot.key);
    if (!made) {
        return;
    }
    ++rowsMade_;
    slot.row = made.release();
    // A row made ahead may lie in the viewport already, shown out of sight.
    // It stays shown: showing a row again visits every widget in it.
    if (slot.row->parentWidget() != viewport()) {
        slot.row->setParent(viewport());
    } else if (!slot.row->isHidden()) {
        ahead = true;
    }
    if (ahead) {
        shownAhead_.emplace_back(slot.row);
    }
    slot.height = measure(*slot.row, width);
    measuredHeights_.insert(slot.key, slot.height);
}

void MessageListColumn::dropRow(Slot& slot) {
    if (!slot.row) {
        return;
    }
    // Later: the row may be the one whose click led here.
    slot.row->hide();
    slot.row->deleteLater();
    slot.row = nullptr;
}

void MessageListColumn::positionBuiltRows(int width) {
    const int value = verticalScrollBar()->value();
    // The rows move as one when the view scrolls (while following, each time
    // the last row grows). Scrolling the viewport moves them and its pixels
    // together, leaving only the strip scrolled into view to paint; moving the
    // rows one by one would paint every row in view again.
    // When rows above them changed height, the rows on screen move otherwise
    // than the scroll value does (following the end as rows come above, not
    // at all). Where they all move alike the viewport scrolls by their move;
    // where they do not, each is placed where it belongs: a scroll would take
    // some of them through a place they do not end in, and a row that builds
    // what comes near the viewport would build for it.
    std::optional<int> shift;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        const QWidget* row = slots_[i].row;
        if (!row || row->isHidden()) {
            continue;
        }
        const int move = tops_[i] - value - row->y();
        if (shift && *shift != move) {
            shift = 0;
            break;
        }
        shift = move;
    }
    if (shift.value_or(0) != 0) {
        viewport()->scroll(0, *shift);
    }
    positionedScroll_ = value;
    // A row shown by itself under the mouse asks the X server where the mouse
    // is (Qt's enter and leave for it), and waits for the answer; rows shown
    // with their parent are asked for once, with it. So where none is on
    // screen yet (another conversation, a jump far away) the viewport, empty
    // but for them, is hidden while they are shown and then shown with them.
    const bool together = showsRowsTogether();
    if (together) {
        viewport()->hide();
    }
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        QWidget* row = slots_[i].row;
        if (!row) {
            continue;
        }
        const QRect geometry(0, tops_[i] - value, width, slots_[i].height);
        if (row->geometry() != geometry) {
            row->setGeometry(geometry);
        }
        if (row->isHidden()) {
            row->show();
        }
    }
    if (together) {
        viewport()->show();
    }
    hoverRowsShownAhead();
}

void MessageListColumn::hoverRowsShownAhead() {
    std::vector<QPointer<QWidget>> inSight;
    std::erase_if(shownAhead_, [&](const QPointer<QWidget>& row) {
        if (!row || row->parentWidget() != viewport()) {
            return true;
        }
        if (!row->isVisible() || !row->geometry().intersects(viewport()->rect())) {
            return false;
        }
        inSight.push_back(row);
        return true;
    });
    if (inSight.empty() || !viewport()->underMouse()) {
        return;
    }
    // Qt gives a resting pointer to a widget shown under it (it asks the X
    // server where the pointer is), not to one moved under it. Hidden and
    // shown again after the frame, the row the pointer rests on gets it; a
    // widget handed away from under the pointer may have passed it on by then.
    afterQueuedDrawing(this, [this, rows = std::move(inSight)] {
        const auto hovered = [](const QPointer<QWidget>& row) { return row && row->underMouse(); };
        if (!viewport()->underMouse() || std::ranges::any_of(rows, hovered)) {
            return;
        }
        // Only the row under the pointer: showing one again repaints it whole.
        const QPoint pointer = viewport()->mapFromGlobal(QCursor::pos());
        for (const QPointer<QWidget>& row : rows) {
            // A row dropped meanwhile is hidden already.
            if (row && row->isVisible() && row->geometry().contains(pointer)) {
                row->hide();
                row->show();
                return;
            }
        }
    });
}

bool MessageListColumn::showsRowsTogether() const {
    const QWidget* shown = viewport();
    const QWidget* focus = QApplication::focusWidget();
    if (!shown->isVisible() || (focus && (focus == shown || shown->isAncestorOf(focus)))) {
        return false;
    }
    int hidden = 0;
    for (const Slot& slot : slots_) {
        if (slot.row && !slot.row->isHidden()) {
            return false;
        }
        hidden += slot.row ? 1 : 0;
    }
    return hidden > 1;
}

int MessageListColumn::measure(QWidget& row, int width) const {
    int height = row.hasHeightForWidth() ? row.heightForWidth(width) : -1;
    if (height < 0) {
        height = row.sizeHint().height();
    }
    return std::clamp(height, std::max(0, row.minimumHeight()), row.maximumHeight());
}

} // namespace tolva

#include "moc_message_list_column.cpp"
