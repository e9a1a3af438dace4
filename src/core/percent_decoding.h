#pragma once

#include <QString>
#include <QStringView>
#include <optional>

namespace tolva {

// "%41" -> "A"; none for a "%" not followed by two hexadecimal digits or for
// bytes that are not UTF-8. A "+" stays a "+". Depends on Qt Core alone.
std::optional<QString> percentDecoded(QStringView encoded);

} // namespace tolva
