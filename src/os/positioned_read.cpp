/*
 * Both functions loop until the wanted bytes are in: one reads at explicit offsets and treats an
 * early end as failure, the other advances the descriptor's own offset and accepts it.
 */
#include "os/positioned_read.h"

#include <cerrno>
#include <unistd.h>

namespace tolva {

std::expected<void, int> readExactlyAt(int descriptor, char* buffer, qint64 offset, qint64 length) {
    while (length > 0) {
        const ssize_t got = ::pread(descriptor, buffer, size_t(length), off_t(offset));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return std::unexpected(got < 0 ? errno : 0);
        }
        // All three move together: if 60 of 100 bytes at offset 0 arrive, 40 remain at offset 60.
        buffer += got;
        offset += got;
        length -= got;
    }
    return {};
}

std::optional<QByteArray> readUpTo(int descriptor, qsizetype limit) {
    QByteArray bytes;
    bytes.resize(limit);
    qsizetype filled = 0;
    while (filled < limit) {
        const ssize_t got = ::read(descriptor, bytes.data() + filled, size_t(limit - filled));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        filled += got;
    }
    bytes.truncate(filled);
    return bytes;
}

} // namespace tolva
