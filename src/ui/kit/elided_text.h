#pragma once

#include <QFontMetrics>
#include <QString>

namespace tolva {

// A text shortened to a width the way a reader can still read it: cut after
// its last whole word that fits, with an ellipsis, never inside a word; when
// not even the first word fits, the ellipsis alone. A text that fits comes back
// as it is. Show the whole text beside it (a tooltip) wherever it may be cut.
QString elidedAtWord(const QString& text, const QFontMetrics& metrics, int width);

} // namespace tolva
