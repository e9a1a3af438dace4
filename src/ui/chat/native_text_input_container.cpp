/*
 * Wraps a text view so that its height follows its content within configured bounds, and passes
 * its key presses and drops to the owner's callbacks. Edits and resizes both lead to
 * updateHeight(), which gives the view and the container the same fixed height. Text set from code
 * goes through the view's cursor, so it raises textChanged() just as typing does.
 */
#include "ui/chat/native_text_input_container.h"

#include <QPalette>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace tolva {

NativeTextInputContainer::NativeTextInputContainer(Configuration configuration, QWidget* parent)
    : QWidget(parent), configuration_(std::move(configuration)), textView_(new InputTextView(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(textView_, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    textView_->setFont(configuration_.font);
    textView_->setPlaceholderText(configuration_.placeholderText);
    setTextColor(configuration_.textColor);
    setPlaceholderColor(configuration_.placeholderColor);
    // The handlers read the configuration at each event, so the owner's
    // current callbacks are the ones called.
    textView_->setReturnHandler([this](const QKeyEvent& event) {
        // A callback that is not set counts as false and is not called.
        return configuration_.onReturnKey && configuration_.onReturnKey(event);
    });
    textView_->setShiftTabHandler([this](const QKeyEvent& event) {
        return configuration_.onShiftTab && configuration_.onShiftTab(event);
    });
    // Unlike the key handlers, this one is installed only if a callback is present at
    // construction.
    if (configuration_.onDrop) {
        textView_->setDropHandler([this](const QList<QUrl>& urls) { return configuration_.onDrop(urls); });
    }
    connect(textView_, &QTextEdit::textChanged, this, [this] {
        // The height is settled before the signal goes out, so its receivers see the new size.
        updateHeight();
        Q_EMIT textChanged(text());
    });
    updateHeight();
}

QString NativeTextInputContainer::text() const {
    return textView_->toPlainText();
}

void NativeTextInputContainer::setText(const QString& text) {
    // Equal text leaves cursor and undo history alone and sends no signal. This ends the loop when
    // the owner writes back the text it has just received.
    if (text == this->text()) {
        return;
    }
    QTextCursor cursor = textView_->textCursor();
    const int anchor = cursor.anchor();
    const int position = cursor.position();
    // The block joins the removal and the insertion into one undo step.
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.insertText(text);
    cursor.endEditBlock();
    const int length = static_cast<int>(text.size());
    // Restores the selection, cut to the new length: one from 3 to 10 becomes 3 to 5 when the new
    // text has 5 characters. The anchor goes first, since a plain setPosition() moves both ends
    // and KeepAnchor then moves only the cursor.
    cursor.setPosition(std::min(anchor, length));
    cursor.setPosition(std::min(position, length), QTextCursor::KeepAnchor);
    textView_->setTextCursor(cursor);
}

void NativeTextInputContainer::setTextColor(const QColor& color) {
    configuration_.textColor = color;
    QPalette palette = textView_->palette();
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::PlaceholderText, configuration_.placeholderColor);
    textView_->setPalette(palette);
}

void NativeTextInputContainer::setPlaceholderColor(const QColor& color) {
    configuration_.placeholderColor = color;
    QPalette palette = textView_->palette();
    palette.setColor(QPalette::PlaceholderText, color);
    textView_->setPalette(palette);
}

void NativeTextInputContainer::requestFocus() {
    // Waits for the next turn of the event loop, so the request takes effect after the current
    // event is finished. With the view as context, the call is dropped if the view is destroyed
    // first.
    QTimer::singleShot(0, textView_, [view = textView_] {
        if (!view->hasFocus()) {
            view->setFocus(Qt::OtherFocusReason);
        }
    });
}

int NativeTextInputContainer::boundedHeight() const {
    const double content = textView_->contentHeight();
    // The minimum is applied last and wins if the bounds conflict. With bounds of 20 and 120, a
    // content height of 300 gives 120, 5 gives 20, and 41.3 is rounded up to 42.
    const double bounded = std::max(configuration_.minHeight, std::min(content, configuration_.maxHeight));
    return static_cast<int>(std::ceil(bounded));
}

void NativeTextInputContainer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A new width wraps the text differently, which can change the height it needs.
    updateHeight();
}

void NativeTextInputContainer::updateHeight() {
    const int height = boundedHeight();
    // Setting the height causes another resize event, which comes back here; the comparison ends
    // that cycle once both heights match.
    if (textView_->height() != height || this->height() != height) {
        textView_->setFixedHeight(height);
        setFixedHeight(height);
    }
}

} // namespace tolva

#include "moc_native_text_input_container.cpp"
