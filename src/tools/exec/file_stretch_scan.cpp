#include "tools/exec/file_stretch_scan.h"

#include "os/positioned_read.h"
#include "tools/exec/line_feeds.h"

#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace tolva {

namespace {

// A character is at most four bytes: at most three continue it.
constexpr qint64 kMostContinuationBytes = 3;

bool isContinuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The continuation bytes `bytes` starts with, at most three: a piece's check
// begins after them, and the piece before checks them with its last character.
qint64 leadingContinuations(const char* bytes, qint64 length) {
    qint64 count = 0;
    while (count < std::min(length, kMostContinuationBytes) && isContinuation(bytes[count])) {
        ++count;
    }
    return count;
}

struct PieceScan {
    qsizetype lineFeeds = 0;
    Utf8Validator utf8;
    // Whether any byte was left for this piece to check: a piece shorter than
    // a character may lie wholly in one the piece before checks.
    bool checked = false;
    std::optional<QString> error;
};

class StretchScan {
public:
    StretchScan(int descriptor, qint64 from, qint64 to, const Utf8Validator& before, qint64 pieceBytes)
        : descriptor_(descriptor), from_(from), to_(to), before_(before), pieceBytes_(pieceBytes),
          pieces_(qsizetype((to - from + pieceBytes - 1) / pieceBytes)), results_(size_t(pieces_)) {}

    qsizetype pieces() const { return pieces_; }

    // Scans pieces until none is left.
    void work() {
        std::unique_ptr<char[]> buffer;
        for (qsizetype piece = next_.fetch_add(1); piece < pieces_; piece = next_.fetch_add(1)) {
            if (!buffer) {
                buffer.reset(new char[size_t(pieceBytes_ + kMostContinuationBytes)]);
            }
            results_[size_t(piece)] = scan(piece, buffer.get());
            const std::lock_guard lock(mutex_);
            if (++finished_ == pieces_) {
                allFinished_.notify_all();
            }
        }
    }

    std::expected<FileStretchScan, QString> result() {
        std::unique_lock lock(mutex_);
        allFinished_.wait(lock, [this] { return finished_ == pieces_; });
        // The last piece that checked a byte holds the stretch's last character,
        // which may go on after it; every character before it ends in its piece.
        qsizetype last = 0;
        for (qsizetype piece = 0; piece < pieces_; ++piece) {
            if (results_[size_t(piece)].error) {
                return std::unexpected(*results_[size_t(piece)].error);
            }
            if (results_[size_t(piece)].checked) {
                last = piece;
            }
        }
        FileStretchScan scanned;
        for (qsizetype piece = 0; piece < pieces_; ++piece) {
            PieceScan& result = results_[size_t(piece)];
            scanned.lineFeeds += result.lineFeeds;
            if (piece < last) {
                result.utf8.finish();
            }
            scanned.utf8 = scanned.utf8 && result.utf8.isValid();
        }
        scanned.tail = results_[size_t(last)].utf8;
        return scanned;
    }

private:
    // The piece's own bytes, and the continuation bytes after them that finish
    // its last character.
    PieceScan scan(qsizetype piece, char* buffer) const {
        const qint64 start = from_ + qint64(piece) * pieceBytes_;
        const qint64 end = std::min(start + pieceBytes_, to_);
        const qint64 wanted = std::min(end + kMostContinuationBytes, to_) - start;
        if (const auto read = readExactlyAt(descriptor_, buffer, start, wanted); !read) {
            return {.error = read.error() != 0 ? qt_error_string(read.error())
                                               : QStringLiteral("the file was cut short while it was read")};
        }
        PieceScan scanned;
        if (piece == 0) {
            scanned.utf8 = before_;
        }
        scanned.lineFeeds = countLineFeeds(QByteArrayView(buffer, end - start));
        // Each piece checks from the first character that starts in it (or from
        // the fourth of a run of continuation bytes, which no character holds)
        // to where the next piece's check begins.
        const qint64 checkFrom = piece == 0 ? 0 : leadingContinuations(buffer, wanted);
        const qint64 checkTo = std::max(
            checkFrom, (end - start) + leadingContinuations(buffer + (end - start), wanted - (end - start)));
        scanned.checked = checkTo > checkFrom;
        scanned.utf8.feed(QByteArrayView(buffer + checkFrom, checkTo - checkFrom));
        return scanned;
    }

    const int descriptor_;
    const qint64 from_;
    const qint64 to_;
    const Utf8Validator before_;
    const qint64 pieceBytes_;
    const qsizetype pieces_;
    std::vector<PieceScan> results_;
    std::atomic<qsizetype> next_{0};
    std::mutex mutex_;
    std::condition_variable allFinished_;
    qsizetype finished_ = 0;
};

} // namespace

std::expected<FileStretchScan, QString> scanFileStretch(int descriptor, qint64 from, qint64 to,
                                                        const Utf8Validator& before, qint64 pieceBytes) {
    if (to <= from) {
        return FileStretchScan{.utf8 = before.isValid(), .tail = before};
    }
    const auto stretch =
        std::make_shared<StretchScan>(descriptor, from, to, before, std::max<qint64>(pieceBytes, 1));
    // Only threads free now: one queued behind busy work would make the caller
    // wait for it, and the caller may itself be the pool's last free thread.
    const qsizetype helpers =
        std::min<qsizetype>(stretch->pieces() - 1, qsizetype(QThread::idealThreadCount()) - 1);
    for (qsizetype helper = 0; helper < helpers; ++helper) {
        if (!QThreadPool::globalInstance()->tryStart([stretch] { stretch->work(); })) {
            break;
        }
    }
    stretch->work();
    return stretch->result();
}

} // namespace tolva
