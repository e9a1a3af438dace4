#pragma once

#include <QString>

namespace tolva {

// Counting and cutting "characters" the way a user sees them (grapheme clusters):
// an emoji with a skin tone or a letter with a combining accent is one character.
namespace Graphemes {

qsizetype count(const QString& text);
// The first `n` characters of `text` (all of it when it is shorter).
QString prefix(const QString& text, qsizetype n);
// The last `n` characters of `text`.
QString suffix(const QString& text, qsizetype n);

} // namespace Graphemes

} // namespace tolva
