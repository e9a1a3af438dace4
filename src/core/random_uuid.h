#pragma once

#include <QUuid>
#include <QtGlobal>

namespace tolva {

// A version 4 UUID of the RFC 4122 variant from 128 random bits, for callers
// that mint ids by the thousand and draw the bits in bulk: the system's
// generator costs a system call or a lock for each id.
inline QUuid randomUuid(quint64 high, quint64 low) {
    const auto byte = [low](int shift) { return static_cast<uchar>(low >> shift); };
    return QUuid(static_cast<uint>(high >> 32), static_cast<ushort>(high >> 16),
                 static_cast<ushort>((high & 0x0FFF) | 0x4000), static_cast<uchar>((byte(56) & 0x3F) | 0x80), byte(48),
                 byte(40), byte(32), byte(24), byte(16), byte(8), byte(0));
}

} // namespace tolva
