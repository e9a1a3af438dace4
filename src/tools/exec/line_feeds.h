#pragma once

#include <QByteArrayView>

namespace tolva {

// How many line feeds `bytes` holds. The readers count every line of a file or
// an output they keep only part of, so this goes sixteen bytes at a time where
// the processor can: a plain count of the bytes costs five times as much.
qsizetype countLineFeeds(QByteArrayView bytes);

} // namespace tolva
