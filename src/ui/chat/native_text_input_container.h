#pragma once

#include "ui/chat/input_text_view.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

namespace tolva {

// The composer's text field as its owner places it: an InputTextView that
// shows a placeholder while empty and keeps its height between two bounds,
// scrolling beyond the upper one.
class NativeTextInputContainer final : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)

public:
    struct Configuration {
        QFont font;
        QColor textColor;
        QString placeholderText;
        QColor placeholderColor;
        double minHeight = 28;
        double maxHeight = 48;
        InputTextView::KeyHandler onReturnKey;
        InputTextView::KeyHandler onShiftTab;
        // Absent: the field takes drops as the editor would.
        InputTextView::DropHandler onDrop;
    };

    explicit NativeTextInputContainer(Configuration configuration, QWidget* parent = nullptr);

    QString text() const;
    // A text equal to the one shown leaves the editor alone, so typing never
    // moves the cursor; any other text replaces it as one undoable edit, with
    // the cursor kept where it was as far as the new text reaches.
    void setText(const QString& text);

    void setTextColor(const QColor& color);
    void setPlaceholderColor(const QColor& color);

    // Puts the keyboard focus in the field on the next turn of the event loop,
    // unless it is there already. Nothing ever takes it away.
    void requestFocus();

    InputTextView& textView() const { return *textView_; }
    // The height the bounds allow for the current text; the upper bound is
    // applied first, so a lower bound above it wins.
    int boundedHeight() const;

Q_SIGNALS:
    void textChanged(const QString& text);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateHeight();

    Configuration configuration_;
    InputTextView* textView_;
};

} // namespace tolva
