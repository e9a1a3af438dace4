#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <expected>
#include <optional>

namespace tolva {

// Reads exactly `length` bytes at `offset` of the open file `descriptor` into
// `buffer`, through interrupted and short reads, without moving the file's
// offset (so threads may share the descriptor). The failure is the errno of the
// read that failed, or 0 when the file ended first.
std::expected<void, int> readExactlyAt(int descriptor, char* buffer, qint64 offset, qint64 length);

// Reads from the file's offset until it ends or `limit` bytes are in, through
// interrupted and short reads; none where a read fails.
std::optional<QByteArray> readUpTo(int descriptor, qsizetype limit);

} // namespace tolva
