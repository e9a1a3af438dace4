/*
 * Draws a rich-text document straight into a plain widget and makes it selectable, copyable and
 * clickable. One text document is the shared state: an edit changes its size, its layout reports
 * that, and the view fixes its own height to match. Measuring for another width lays out that same
 * document again, so code that paints, hit-tests or moves the cursor by key first brings it back
 * to the view's width. Mouse and key handlers work on one cursor, whose anchor and position are
 * the selection, and on the link remembered from the press.
 */
#include "ui/chat/block_text_view.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <utility>

namespace tolva {

namespace {

// What a screen reader is told: static text that reads as the whole text,
// unless the view was given a name of its own.
class BlockTextAccessible final : public QAccessibleWidget {
public:
    explicit BlockTextAccessible(BlockTextView* view) : QAccessibleWidget(view, QAccessible::StaticText) {}

    QString text(QAccessible::Text kind) const override {
        const auto* view = static_cast<const BlockTextView*>(widget());
        if (kind == QAccessible::Name) {
            const QString own = view->accessibleName();
            return own.isEmpty() ? view->toPlainText() : own;
        }
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface* accessibleBlockText(const QString&, QObject* object) {
    auto* view = qobject_cast<BlockTextView*>(object);
    return view ? new BlockTextAccessible(view) : nullptr;
}

} // namespace

// A text layout drops its shaped glyphs once its lines are laid out, and the
// paint that follows shapes every line it draws again; kept, the growing
// paragraph's lines are shaped once per layout, not once more per paint.
void keepShapedText(const QTextDocument& document) {
    // A layout that already keeps its glyphs is skipped, so running this again after an edit
    // changes just the blocks added since.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (QTextLayout* layout = block.layout(); layout && !layout->cacheEnabled()) {
            layout->setCacheEnabled(true);
        }
    }
}

BlockTextView::BlockTextView(QWidget* parent) : QWidget(parent), document_(new QTextDocument(this)) {
    // A static local is initialised once, so the factory is installed with the first view and not
    // again for the many that follow.
    static const bool accessible = (QAccessible::installFactory(accessibleBlockText), true);
    (void)accessible;
    // Without a margin the document's origin is the view's top left corner, so mouse points and
    // update rectangles pass between the two unconverted.
    document_->setDocumentMargin(0);
    document_->setUndoRedoEnabled(false);
    cursor_ = QTextCursor(document_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::ClickFocus);
    // Moves must arrive with no button held too, or the pointer could not change its shape over a
    // link.
    setMouseTracking(true);
    setCursor(Qt::IBeamCursor);
    QAbstractTextDocumentLayout* layout = document_->documentLayout();
    connect(layout, &QAbstractTextDocumentLayout::documentSizeChanged, this, [this] { documentEdited(); });
    connect(layout, &QAbstractTextDocumentLayout::update, this,
            [this](const QRectF& rect) { update(rect.toAlignedRect()); });
}

BlockTextView::~BlockTextView() = default;

QString BlockTextView::toPlainText() const {
    return document_->toPlainText();
}

void BlockTextView::setTextCursor(const QTextCursor& cursor) {
    // A cursor of another document is ignored, as its positions mean nothing in this one.
    if (cursor.document() == document_) {
        cursor_ = cursor;
        update();
    }
}

QString BlockTextView::selectedText() const {
    return cursor_.selection().toPlainText();
}

void BlockTextView::copy() const {
    if (!cursor_.hasSelection()) {
        return;
    }
    const QTextDocumentFragment selected = cursor_.selection();
    // The clipboard takes ownership of this object.
    auto* data = new QMimeData;
    data->setText(selected.toPlainText());
    data->setHtml(selected.toHtml());
    QGuiApplication::clipboard()->setMimeData(data);
}

QUrl BlockTextView::linkAt(QPoint point) const {
    fitWidth();
    const QString href = document_->documentLayout()->anchorAt(point);
    return href.isEmpty() ? QUrl() : QUrl(href, QUrl::StrictMode);
}

int BlockTextView::heightForWidth(int width) const {
    // The document holds one layout at a time; asking again for the width it already has costs no
    // new one.
    if (document_->textWidth() != width) {
        // Setting a width lays the whole document out again, even the same width.
        const bool outer = !std::exchange(measuring_, true);
        // The size is read while measuring_ is still set, so that a size change reported by this
        // layout is not taken for an edit by documentEdited.
        document_->setTextWidth(width);
        (void)document_->size();
        // Just the call that raised the flag lowers it. From false, exchange returns false, outer
        // is true and the flag ends false; in a nested call exchange returns true, outer is false
        // and the flag stays up for the caller.
        measuring_ = !outer;
    }
    // Rounded up so that the last line is not cut: 40.2 gives 41, and a height of 0 gives 1.
    return std::max(1, static_cast<int>(std::ceil(document_->size().height())));
}

QSize BlockTextView::sizeHint() const {
    return {static_cast<int>(std::ceil(document_->idealWidth())), height()};
}

void BlockTextView::repaintFrom(int top) {
    // Kept within the view: at height 100, a top of -5 repaints it all, and a top of 140 becomes
    // 100, which leaves an empty rectangle.
    top = std::clamp(top, 0, height());
    update(QRect(0, top, width(), height() - top));
}

void BlockTextView::fitWidth() const {
    (void)heightForWidth(width());
}

// The layout reports each change of the document's size; one that a measure
// at another width made is not the view's. A fixed height keeps the layouts
// around the view from asking for it at other widths, each a layout of the
// whole text again.
void BlockTextView::documentEdited() {
    if (measuring_) {
        return;
    }
    // The edit may have added blocks whose layouts do not keep their glyphs yet.
    keepShapedText(*document_);
    fitHeight();
    if (QAccessible::isActive()) {
        QAccessibleEvent changed(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&changed);
    }
}

void BlockTextView::paintEvent(QPaintEvent* event) {
    // A measure at another width may have left the lines wrapped differently from what the view's
    // size allows.
    fitWidth();
    QPainter painter(this);
    painter.setClipRect(event->rect());
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = QRectF(event->rect());
    context.palette = palette();
    if (cursor_.hasSelection()) {
        const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
        QAbstractTextDocumentLayout::Selection selection;
        selection.cursor = cursor_;
        selection.format.setBackground(palette().brush(group, QPalette::Highlight));
        selection.format.setForeground(palette().brush(group, QPalette::HighlightedText));
        context.selections.append(selection);
    }
    document_->documentLayout()->draw(&painter, context);
}

void BlockTextView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A new width can wrap into a new height. Fixing that height resizes the view once more, and
    // the second pass stops in fitHeight because the heights then agree.
    fitHeight();
}

void BlockTextView::fitHeight() {
    const int height = heightForWidth(width());
    // The minimum is compared too, since the view may have the right height by chance without
    // being fixed to it.
    if (height != this->height() || minimumHeight() != height) {
        setFixedHeight(height);
    }
}

int BlockTextView::hitPosition(QPoint point) const {
    fitWidth();
    // A fuzzy hit takes the nearest position for a point beside the text; the layout's -1 for no
    // hit becomes 0, as a cursor needs a valid position.
    return std::max(0, document_->documentLayout()->hitTest(point, Qt::FuzzyHit));
}

void BlockTextView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    pressedLink_ = linkAt(point);
    const int position = hitPosition(point);
    // With Shift the anchor stays and the click stretches the selection; without it anchor and
    // position meet and the old selection is gone.
    cursor_.setPosition(position, event->modifiers().testFlag(Qt::ShiftModifier) ? QTextCursor::KeepAnchor
                                                                                 : QTextCursor::MoveAnchor);
    selecting_ = true;
    update();
}

void BlockTextView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    // A held button is not enough: the drag must have begun with a single press here. After a
    // double click selecting_ is still false, so a small move does not disturb the selected word.
    if (selecting_ && event->buttons().testFlag(Qt::LeftButton)) {
        selectTo(point);
    }
    followPointer(point);
}

void BlockTextView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    selecting_ = false;
    // Taken and cleared in one step, so that one press opens a link at most once.
    const QUrl pressed = std::exchange(pressedLink_, QUrl());
    // A selection wins over a link, also one made by a Shift-click on the link.
    if (cursor_.hasSelection()) {
        shareSelection();
        return;
    }
    if (!pressed.isEmpty() && linkAt(event->position().toPoint()) == pressed) {
        Q_EMIT linkActivated(pressed);
    }
}

void BlockTextView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    cursor_.setPosition(hitPosition(event->position().toPoint()));
    cursor_.select(QTextCursor::WordUnderCursor);
    pressedLink_.clear();
    update();
    shareSelection();
}

namespace {

// The keys that stretch a selection, as in any read-only text.
constexpr std::pair<QKeySequence::StandardKey, QTextCursor::MoveOperation> kSelectionKeys[] = {
    {QKeySequence::SelectNextChar, QTextCursor::NextCharacter},
    {QKeySequence::SelectPreviousChar, QTextCursor::PreviousCharacter},
    {QKeySequence::SelectNextWord, QTextCursor::NextWord},
    {QKeySequence::SelectPreviousWord, QTextCursor::PreviousWord},
    {QKeySequence::SelectNextLine, QTextCursor::Down},
    {QKeySequence::SelectPreviousLine, QTextCursor::Up},
    {QKeySequence::SelectStartOfLine, QTextCursor::StartOfLine},
    {QKeySequence::SelectEndOfLine, QTextCursor::EndOfLine},
    {QKeySequence::SelectStartOfDocument, QTextCursor::Start},
    {QKeySequence::SelectEndOfDocument, QTextCursor::End},
};

} // namespace

void BlockTextView::keyPressEvent(QKeyEvent* event) {
    const auto* stretch =
        std::ranges::find_if(kSelectionKeys, [event](const auto& key) { return event == key.first; });
    if (stretch != std::end(kSelectionKeys)) {
        // Moves by line follow the wrapped lines, so these must be the lines on screen.
        fitWidth();
        cursor_.movePosition(stretch->second, QTextCursor::KeepAnchor);
        update();
        shareSelection();
    } else if (event == QKeySequence::Copy) {
        copy();
    } else if (event == QKeySequence::SelectAll) {
        cursor_.select(QTextCursor::Document);
        update();
        shareSelection();
    } else {
        QWidget::keyPressEvent(event);
    }
}

void BlockTextView::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    // The flag and the shape change together; a flag left true would make followPointer see no
    // change when the pointer comes back over a link.
    if (overLink_) {
        overLink_ = false;
        setCursor(Qt::IBeamCursor);
    }
}

void BlockTextView::selectTo(QPoint point) {
    cursor_.setPosition(hitPosition(point), QTextCursor::KeepAnchor);
    // Once a drag has selected something the link is given up: dragging back to the start empties
    // the selection, yet the release opens nothing.
    if (cursor_.hasSelection()) {
        pressedLink_.clear();
    }
    update();
}

void BlockTextView::followPointer(QPoint point) {
    const bool overLink = !linkAt(point).isEmpty();
    if (overLink != overLink_) {
        overLink_ = overLink;
        setCursor(overLink ? Qt::PointingHandCursor : Qt::IBeamCursor);
    }
}

// X11's selection: what is selected can be pasted with the middle button.
void BlockTextView::shareSelection() const {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // An empty selection is not shared, so that a click which merely clears it does not replace
    // what was last selected elsewhere.
    if (clipboard->supportsSelection() && cursor_.hasSelection()) {
        clipboard->setText(selectedText(), QClipboard::Selection);
    }
}

} // namespace tolva

#include "moc_block_text_view.cpp"
