#pragma once

#include <QString>

namespace tolva {

// Unicode scalar order of the canonical (NFC) forms, with no locale rules and no
// case folding, so capitals come before small letters. Unlike QString's own
// comparison, which goes by UTF-16 units, a character beyond the Basic
// Multilingual Plane sorts after U+FFFF.
bool codePointLess(const QString& a, const QString& b);

} // namespace tolva
