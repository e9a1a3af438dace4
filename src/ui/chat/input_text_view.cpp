#include "ui/chat/input_text_view.h"

#include <QAbstractTextDocumentLayout>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextDocument>

namespace tolva {

namespace {

bool isShiftTab(const QKeyEvent& event) {
    return event.key() == Qt::Key_Backtab ||
           (event.key() == Qt::Key_Tab && event.modifiers().testFlag(Qt::ShiftModifier));
}

// The keypad's Enter reports Key_Enter and never counts as Return.
bool isMainReturn(const QKeyEvent& event) {
    return event.key() == Qt::Key_Return;
}

} // namespace

InputTextView::InputTextView(QWidget* parent) : QTextEdit(parent) {
    setAcceptRichText(false);
    setUndoRedoEnabled(true);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setTabChangesFocus(false);
    // The owner draws the surface; the editor and its viewport stay transparent.
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    document()->setDocumentMargin(kVerticalInset);
    setViewportMargins(0, 0, 0, 0);
}

void InputTextView::setDropHandler(DropHandler handler) {
    dropHandler_ = std::move(handler);
    setAcceptDrops(true);
}

int InputTextView::contentHeight() const {
    document()->setTextWidth(viewport()->width());
    return static_cast<int>(std::ceil(document()->documentLayout()->documentSize().height()));
}

bool InputTextView::offerToOwner(const QKeyEvent& event) const {
    if (isMainReturn(event) && returnHandler_ && returnHandler_(event)) {
        return true;
    }
    return isShiftTab(event) && shiftTabHandler_ && shiftTabHandler_(event);
}

// Tab and Shift-Tab reach QWidget::event's focus chain before keyPressEvent, so
// the owner is asked here first.
bool InputTextView::event(QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto& key = static_cast<const QKeyEvent&>(*event);
        if (offerToOwner(key)) {
            event->accept();
            return true;
        }
    }
    return QTextEdit::event(event);
}

void InputTextView::keyPressEvent(QKeyEvent* event) {
    // Shift-Return would insert a line separator (U+2028) that providers read
    // as an odd character; the owner asked for a line break.
    if (isMainReturn(*event)) {
        textCursor().insertText(QStringLiteral("\n"));
        ensureCursorVisible();
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

void InputTextView::dragEnterEvent(QDragEnterEvent* event) {
    if (!dropHandler_) {
        QTextEdit::dragEnterEvent(event);
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void InputTextView::dragMoveEvent(QDragMoveEvent* event) {
    if (!dropHandler_) {
        QTextEdit::dragMoveEvent(event);
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void InputTextView::dropEvent(QDropEvent* event) {
    if (!dropHandler_) {
        QTextEdit::dropEvent(event);
        return;
    }
    QList<QUrl> urls;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isValid()) {
            urls.append(url);
        }
    }
    // Without a file URL the drop is refused and nothing is inserted.
    if (urls.isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->setAccepted(dropHandler_(urls));
}

// Pasting keeps to plain text, whatever the clipboard offers.
bool InputTextView::canInsertFromMimeData(const QMimeData* source) const {
    return source->hasText();
}

void InputTextView::insertFromMimeData(const QMimeData* source) {
    if (source->hasText()) {
        textCursor().insertText(source->text());
    }
}

} // namespace tolva

#include "moc_input_text_view.cpp"
