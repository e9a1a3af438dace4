#pragma once

#include "tools/exec/utf8_validator.h"

#include <QString>
#include <expected>

namespace tolva {

// What a scan of a stretch of a file found.
struct FileStretchScan {
    qsizetype lineFeeds = 0;
    // False once a byte of the stretch, or of what came before it, is not
    // UTF-8; its last character may still be open in `tail`.
    bool utf8 = true;
    // The check of the stretch's last character as it stands after its last
    // byte: a read that goes on from there feeds it, one that ends there
    // finishes it.
    Utf8Validator tail;
};

inline constexpr qint64 kFileStretchPieceBytes = 1 << 20;

// Counts the line feeds of bytes [from, to) of the open file `descriptor` and
// checks them for UTF-8, going on from `before`, the check of the bytes before
// `from` (which may end inside a character). The stretch is
// read in pieces that the calling thread shares with the threads of the global
// pool that are free right now, so a long stretch costs a fraction of one
// thread's pass; with none free the caller reads every piece itself, and it
// never waits for a thread that is busy elsewhere. An error when the file
// cannot be read or holds fewer bytes than the stretch.
std::expected<FileStretchScan, QString> scanFileStretch(int descriptor, qint64 from, qint64 to,
                                                        const Utf8Validator& before = {},
                                                        qint64 pieceBytes = kFileStretchPieceBytes);

} // namespace tolva
