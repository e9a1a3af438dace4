#include "ui/chat/finished_answer_row.h"

#include "engine/keyword_follow_up_generator.h"
#include "ui/chat/assistant_action_bar.h"
#include "ui/chat/follow_up_chips_view.h"
#include "ui/chat/markdown_text_view.h"
#include "ui/chat/message_row_glyph.h"
#include "ui/chat/premium_streaming_row.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPixmap>

namespace tolva {

namespace {

// Marks a row while it is held ahead.
constexpr char kHeldAhead[] = "tolva_heldAhead";

bool isHeldAhead(const QWidget& row) {
    return row.property(kHeldAhead).toBool();
}

// The row held ahead is shown, so that it is polished and laid out, but lies
// out of sight: a screen reader is told it is neither visible nor on screen
// and finds nothing in it, so the answer is not read twice while it streams.
// Taken, the row is told of as any other.
class HeldAheadAccessible final : public QAccessibleWidget {
public:
    explicit HeldAheadAccessible(QWidget* row) : QAccessibleWidget(row) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        if (isHeldAhead(*widget())) {
            state.invisible = true;
            state.offscreen = true;
        }
        return state;
    }
    int childCount() const override { return isHeldAhead(*widget()) ? 0 : QAccessibleWidget::childCount(); }
    QAccessibleInterface* child(int index) const override {
        return isHeldAhead(*widget()) ? nullptr : QAccessibleWidget::child(index);
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        return isHeldAhead(*widget()) ? nullptr : QAccessibleWidget::childAt(x, y);
    }
    QAccessibleInterface* focusChild() const override {
        return isHeldAhead(*widget()) ? nullptr : QAccessibleWidget::focusChild();
    }
};

QAccessibleInterface* accessibleHeldAhead(const QString&, QObject* object) {
    auto* row = qobject_cast<MessageRow*>(object);
    return row && isHeldAhead(*row) ? new HeldAheadAccessible(row) : nullptr;
}

void holdAhead(MessageRow& row, bool held) {
    static const bool installed = (QAccessible::installFactory(accessibleHeldAhead), true);
    static_cast<void>(installed);
    row.setProperty(kHeldAhead, held);
}

} // namespace

FinishedAnswerRow::FinishedAnswerRow(Maker make, QObject* parent) : QObject(parent), make_(std::move(make)) {}

// The row lies in the viewport, which usually goes first and takes it along.
FinishedAnswerRow::~FinishedAnswerRow() {
    delete row_.data();
}

void FinishedAnswerRow::setViewport(QWidget* viewport) {
    drop();
    viewport_ = viewport;
}

void FinishedAnswerRow::follow(const QString& streamed) {
    if (row_ && streamed.size() < madeFrom_.size()) {
        drop();
    }
    if (row_) {
        if (actions_) {
            actions_->countAhead(streamed);
        }
        return;
    }
    if (streamed.isEmpty() || !viewport_ || !MessageRow::isLongText(streamed)) {
        return;
    }
    Made made = make_(Message::make(Message::Role::assistant, streamed));
    if (!made.row) {
        return;
    }
    madeFrom_ = streamed;
    state_ = std::move(made.state);
    row_ = made.row.release();
    holdAhead(*row_, true);
    row_->setParent(viewport_);
    row_->move(-(viewport_->width() + kOutOfSight), 0);
    actions_ = row_->findChild<AssistantActionBar*>();
    MarkdownTextView* markdown = row_->markdownView();
    if (markdown && markdown->isParsing()) {
        connect(markdown, &MarkdownTextView::blocksRendered, this, &FinishedAnswerRow::settleLater);
    } else {
        settleLater();
    }
}

FinishedAnswerRow::Made FinishedAnswerRow::take(const Message& message) {
    if (!row_ || message.role != Message::Role::assistant || !message.content.startsWith(madeFrom_)) {
        return {};
    }
    if (MarkdownTextView* markdown = row_->markdownView()) {
        disconnect(markdown, nullptr, this, nullptr);
    }
    holdAhead(*row_, false);
    Made made{.row = std::unique_ptr<MessageRow>(row_.data()), .state = std::move(state_)};
    row_ = nullptr;
    actions_ = nullptr;
    madeFrom_.clear();
    ready_ = false;
    return made;
}

void FinishedAnswerRow::drop() {
    if (row_) {
        // Later: dropping may come from within a signal of the row's own.
        row_->hide();
        row_->deleteLater();
    }
    row_ = nullptr;
    actions_ = nullptr;
    state_.reset();
    madeFrom_.clear();
    ready_ = false;
}

// In a round of its own: the blocks were just made in this one.
void FinishedAnswerRow::settleLater() {
    if (settling_) {
        return;
    }
    settling_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            settling_ = false;
            settle();
        },
        Qt::QueuedConnection);
}

// Shown, polished and laid out at the width the list will give it, where
// nothing of it is drawn.
void FinishedAnswerRow::settle() {
    if (!row_ || !viewport_ || ready_) {
        return;
    }
    const MarkdownTextView* markdown = row_->markdownView();
    const int width = viewport_->width();
    if ((markdown && markdown->isParsing()) || width <= 0) {
        return;
    }
    row_->setGeometry(-(width + kOutOfSight), 0, width, row_->sizeHint().height());
    row_->show();
    const int height = row_->hasHeightForWidth() ? row_->heightForWidth(width) : row_->sizeHint().height();
    row_->resize(width, std::max(height, 0));
    ready_ = true;
    QMetaObject::invokeMethod(this, &FinishedAnswerRow::warm, Qt::QueuedConnection);
    Q_EMIT ready();
}

// What the row draws the first time it is painted (its symbols' pictures, the
// fonts' glyphs, the layouts of its lines) is made and kept on that first
// paint: painted once here, off screen, the frames after the answer ends draw
// the row from what is kept. The symbols of what shows only under the pointer,
// as the answer's actions, are made too.
void FinishedAnswerRow::warm() {
    if (!row_ || !ready_ || row_->size().isEmpty()) {
        return;
    }
    const qreal ratio = row_->devicePixelRatioF();
    QPixmap canvas(row_->size() * ratio);
    canvas.setDevicePixelRatio(ratio);
    canvas.fill(Qt::transparent);
    row_->render(&canvas, QPoint(), QRegion(), QWidget::DrawChildren);
    for (MessageRowGlyph* glyph : row_->findChildren<MessageRowGlyph*>()) {
        glyph->prepare();
    }
    // Under the answer, once it ends, the chips of its next steps show.
    FollowUpChip::prepareSymbols(KeywordFollowUpGenerator::symbols(), *row_);
    // The streaming row's status line ends on its check mark.
    for (const StreamingStatusLine* line : viewport_->findChildren<StreamingStatusLine*>()) {
        if (const auto* symbol = line->findChild<MessageRowGlyph*>()) {
            symbol->prepareSymbol(StreamingStatusLine::kDoneSymbol.toString());
        }
    }
}

} // namespace tolva

#include "moc_finished_answer_row.cpp"
