#pragma once

#include "tools/exec/file_stretch_scan.h"

#include <QMutex>
#include <deque>
#include <optional>
#include <sys/stat.h>
#include <utility>

namespace tolva {

// The scans of long stretches of files, kept for files that have not changed
// since: reading the first lines of the same large log again then reads its
// window only, and its line count is the one the scan found. A file is known
// by its device, inode, size and both its times; a scan of a file changed less
// than a clock tick before is not kept, since a change right after it could
// leave all of those as they were. Safe to use from several threads.
class StretchScanMemo {
public:
    static constexpr std::size_t kMostKept = 16;

    std::optional<FileStretchScan> find(const struct stat& file, qint64 from, qint64 to) const;
    // `now`: the real time when the scan began.
    void keep(const struct stat& file, qint64 from, qint64 to, const FileStretchScan& scan,
              const struct timespec& now);

private:
    struct Key {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        struct timespec modified{};
        struct timespec changed{};
        qint64 from = 0;
        qint64 to = 0;

        bool operator==(const Key& other) const;
    };
    static Key keyOf(const struct stat& file, qint64 from, qint64 to);

    mutable QMutex mutex_;
    std::deque<std::pair<Key, FileStretchScan>> kept_;
};

} // namespace tolva
