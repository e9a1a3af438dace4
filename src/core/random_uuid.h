#pragma once

#include <QRandomGenerator>
#include <QUuid>
#include <QtGlobal>
#include <algorithm>
#include <array>
#include <cstddef>

namespace tolva {

// A version 4 UUID of the RFC 4122 variant from 128 random bits, for callers
// that mint ids by the thousand and draw the bits in bulk: the system's
// generator costs a system call or a lock for each id.
inline QUuid randomUuid(quint64 high, quint64 low) {
    const auto byte = [low](int shift) { return static_cast<uchar>(low >> shift); };
    return QUuid(static_cast<uint>(high >> 32), static_cast<ushort>(high >> 16),
                 static_cast<ushort>((high & 0x0FFF) | 0x4000), static_cast<uchar>((byte(56) & 0x3F) | 0x80),
                 byte(48), byte(40), byte(32), byte(24), byte(16), byte(8), byte(0));
}

// Fresh ids from `generator`, its bits drawn a batch at a time, so many ids
// cost few calls of it. The batches grow from a small first one: a caller that
// needs only a few draws little more than it uses.
class RandomUuids {
public:
    explicit RandomUuids(QRandomGenerator& generator) : generator_(generator) {}

    QUuid next() {
        if (used_ == drawn_) {
            drawn_ = std::min(bits_.size(), std::max<std::size_t>(16, 2 * drawn_));
            generator_.fillRange(bits_.data(), qsizetype(drawn_));
            used_ = 0;
        }
        used_ += 2;
        return randomUuid(bits_[used_ - 2], bits_[used_ - 1]);
    }

private:
    QRandomGenerator& generator_;
    std::array<quint64, 512> bits_{};
    std::size_t drawn_ = 0;
    std::size_t used_ = 0;
};

} // namespace tolva
