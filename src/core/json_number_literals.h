#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

namespace tolva {

// The readable form of a JSON text (JsonTextWriter::readableText, keys in
// readable order) with every number written exactly as the text wrote it.
// Reading a number into a double would change what the text says: integers
// beyond 2^53 (12345678901234567891), long decimals, 1e400 (not a double at all)
// and -0 all come back as written. A number that is not JSON's grammar, or text
// that is not JSON with an object or array at the top, gives no value.
std::optional<QByteArray> readableJsonKeepingNumbers(QByteArrayView json);

} // namespace tolva
