#pragma once

#include <QString>

class QPlainTextEdit;
class QWidget;

namespace tolva {

// A command line shown whole before it runs: plain text in the code font, read
// only, wrapping anywhere, as tall as its lines (three to twelve), scrolling
// beyond that rather than cutting the command off. The text is outside text.
QPlainTextEdit* commandTextView(const QString& text, QWidget* parent);

} // namespace tolva
