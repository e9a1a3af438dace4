#pragma once

#include <QString>

class QDialog;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace tolva {

// A command line shown whole before it runs: plain text in the code font, read
// only, wrapping anywhere, as tall as its lines as they wrap (three to twelve), scrolling
// beyond that rather than cutting the command off. The text is outside text.
QPlainTextEdit* commandTextView(const QString& text, QWidget* parent);

// The frame of a dialog that asks about one command: its window title, window
// modality, minimum width and deletion once closed; gives the heading label
// (plain text) for the caller's layout.
QLabel* commandDialogHeading(QDialog& dialog, const QString& title);

// An answer button that is never a default one, so a stray Return answers nothing.
QPushButton* commandAnswerButton(const QString& text, QWidget* parent);

} // namespace tolva
