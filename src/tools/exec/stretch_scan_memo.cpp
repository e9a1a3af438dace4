/*
 * Remembers finished scans in a mutex-guarded deque, oldest first, each under a key made of the
 * file's stat data and the scanned range. find() looks a key up; keep() adds one, unless the file
 * changed too shortly before the scan for its times to prove it unchanged.
 */
#include "tools/exec/stretch_scan_memo.h"

#include <QMutexLocker>
#include <algorithm>

namespace tolva {

namespace {

// Well over the coarse clock's tick, by which the kernel stamps a change.
constexpr qint64 kSettledNanoseconds = 100'000'000;

qint64 nanoseconds(const struct timespec& time) {
    return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

bool sameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

bool StretchScanMemo::Key::operator==(const Key& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           sameTime(modified, other.modified) && sameTime(changed, other.changed) && from == other.from &&
           to == other.to;
}

StretchScanMemo::Key StretchScanMemo::keyOf(const struct stat& file, qint64 from, qint64 to) {
    return {.device = file.st_dev,
            .inode = file.st_ino,
            .size = file.st_size,
            .modified = file.st_mtim,
            .changed = file.st_ctim,
            .from = from,
            .to = to};
}

std::optional<FileStretchScan> StretchScanMemo::find(const struct stat& file, qint64 from, qint64 to) const {
    const Key key = keyOf(file, from, to);
    const QMutexLocker lock(&mutex_);
    const auto known = std::ranges::find(kept_, key, &std::pair<Key, FileStretchScan>::first);
    if (known == kept_.end()) {
        return std::nullopt;
    }
    return known->second;
}

void StretchScanMemo::keep(const struct stat& file, qint64 from, qint64 to, const FileStretchScan& scan,
                           const struct timespec& now) {
    // With `now` at 5.00 s, a file stamped 4.90 s or later is refused and one stamped 4.89 s is
    // kept.
    const qint64 settled = nanoseconds(now) - kSettledNanoseconds;
    if (nanoseconds(file.st_mtim) >= settled || nanoseconds(file.st_ctim) >= settled) {
        return;
    }
    const Key key = keyOf(file, from, to);
    const QMutexLocker lock(&mutex_);
    // Two threads may miss in find() and scan the same stretch; the first result stays, so each
    // key occurs once.
    if (std::ranges::find(kept_, key, &std::pair<Key, FileStretchScan>::first) != kept_.end()) {
        return;
    }
    // Eviction goes by age of insertion; a hit in find() does not prolong an entry's stay.
    if (kept_.size() >= kMostKept) {
        kept_.pop_front();
    }
    kept_.emplace_back(key, scan);
}

} // namespace tolva
