/*
 * Reads a folder tree from disk into nested nodes, within limits on depth and node count.
 * buildFileTree() makes a walk for a single run: list() reads, sorts and caps one folder, then
 * calls descend() for its subfolders, which checks and opens each one and hands the descriptor
 * back to list(). The node count, the set of visited folders and the snapshot are shared by the
 * whole recursion. Folders that cannot be opened simply come out without children, and an
 * unreadable root gives an empty snapshot.
 */
#include "ui/panels/file_tree_build.h"

#include "os/native_file_name.h"

#include <QCollator>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tolva {

namespace FileTreeNames {

// The match is exact and case-sensitive: "Pods" is ignored, "pods" is listed.
bool isIgnored(QStringView name) {
    static constexpr std::u16string_view kIgnored[] = {
        u".git",   u".build",      u".swiftpm", u"node_modules", u".DS_Store", u"DerivedData", u"Pods",
        u".Trash", u"__pycache__", u".venv",    u"venv",         u".env",      u"xcuserdata",  u".gradle",
    };
    return std::ranges::any_of(kIgnored, [name](std::u16string_view ignored) {
        return name == QStringView(ignored.data(), static_cast<qsizetype>(ignored.size()));
    });
}

} // namespace FileTreeNames

namespace {

struct Entry {
    QString name;
    // As listed: the entry is opened by these, whatever `name` shows.
    QByteArray raw;
    // Computed once per entry, so sorting compares ready-made keys instead of collating the names
    // at each comparison.
    QCollatorSortKey key;
    bool isDirectory;
    bool isLink;
};

class FileTreeWalk {
public:
    FileTreeWalk(const QString& root, FileTreeLimits limits, const std::atomic_bool* stop)
        : limits_(limits), stop_(stop) {
        collator_.setCaseSensitivity(Qt::CaseInsensitive);
        collator_.setNumericMode(false);
        // The resolved root is used only to judge where links lead; node paths are built from the
        // root as given. If it cannot be resolved, realRoot_ stays empty and run() returns at
        // once.
        if (char* real = ::realpath(QFile::encodeName(root).constData(), nullptr)) {
            realRoot_ = QFile::decodeName(real);
            std::free(real);
        }
    }

    FileTreeSnapshot run(const QString& root) {
        if (realRoot_.isEmpty()) {
            return std::move(snapshot_);
        }
        const int fd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            return std::move(snapshot_);
        }
        struct stat status{};
        if (::fstat(fd, &status) == 0) {
            // Marks the root as visited, so a link further down that leads back to it is not
            // listed again.
            visited_.insert({status.st_dev, status.st_ino});
        }
        snapshot_.nodes = list(fd, root, QFile::encodeName(root), 0);
        // Moves the result out of the member, so a walk is good for one run only.
        return std::move(snapshot_);
    }

private:
    bool full() const { return nodeCount_ >= limits_.maxNodes; }
    // The flag carries no other data between threads, so relaxed order is enough. It is looked at
    // before each subfolder is opened, so a folder already being read is finished first.
    bool stopped() const { return stop_ && stop_->load(std::memory_order_relaxed); }

    // The folder open at `fd` (taken over and closed), listed at `depth`.
    QList<FileNode> list(int fd, const QString& path, const QByteArray& nativePath, int depth) {
        // On success the stream owns the descriptor and closedir() closes it; on failure it is
        // still ours and must be closed by hand.
        DIR* directory = ::fdopendir(fd);
        if (!directory) {
            ::close(fd);
            return {};
        }
        snapshot_.listedFolders.append(path);
        std::vector<Entry> entries;
        while (const dirent* item = ::readdir(directory)) {
            const char* raw = item->d_name;
            if (raw[0] == '.') {
                continue; // hidden, and "." and ".."
            }
            QString name = NativeFileName::shown(raw);
            if (FileTreeNames::isIgnored(name)) {
                continue;
            }
            bool isDirectory = false;
            bool isLink = false;
            unsigned char type = item->d_type;
            struct stat status{};
            // Some file systems do not report the type in the listing, so it is looked up without
            // following links. Whatever is neither link nor folder counts as a file.
            if (type == DT_UNKNOWN) {
                if (::fstatat(::dirfd(directory), raw, &status, AT_SYMLINK_NOFOLLOW) != 0) {
                    continue;
                }
                type = S_ISLNK(status.st_mode) ? DT_LNK : S_ISDIR(status.st_mode) ? DT_DIR : DT_REG;
            }
            if (type == DT_LNK) {
                // Follows the link this time, so that a link to a folder is shown as a folder.
                if (::fstatat(::dirfd(directory), raw, &status, 0) != 0) {
                    continue; // dangling, or gone meanwhile
                }
                isLink = true;
                isDirectory = S_ISDIR(status.st_mode);
            } else {
                isDirectory = type == DT_DIR;
            }
            // Folded first: a collator of the C locale would otherwise put every
            // capital before every small letter.
            QCollatorSortKey key = collator_.sortKey(name.toCaseFolded());
            entries.push_back(Entry{std::move(name), QByteArray(raw), std::move(key), isDirectory, isLink});
        }
        // Stable, so names with equal keys, such as "A" and "a" after folding, keep the order in
        // which they were read.
        std::ranges::stable_sort(entries,
                                 [](const Entry& a, const Entry& b) { return a.key.compare(b.key) < 0; });

        // Folders first, then files, each in sorted order, up to the cap.
        std::vector<const Entry*> kept;
        // Nodes are counted for the whole tree, and a folder's own entries are counted before any
        // subfolder is opened. With room for 3 more, a folder of 2 subfolders and 4 files keeps
        // both subfolders and 1 file, and the snapshot is marked truncated.
        for (bool folders : {true, false}) {
            for (const Entry& entry : entries) {
                if (entry.isDirectory == folders && !full()) {
                    kept.push_back(&entry);
                    ++nodeCount_;
                }
            }
        }
        snapshot_.truncated = snapshot_.truncated || kept.size() < entries.size();

        QList<FileNode> nodes;
        nodes.reserve(static_cast<qsizetype>(kept.size()));
        const QString prefix = path.endsWith(u'/') ? path : path + u'/';
        const QByteArray nativePrefix = nativePath.endsWith('/') ? nativePath : nativePath + '/';
        for (const Entry* entry : kept) {
            nodes.append(FileNode::make(prefix + entry->name, entry->name, entry->isDirectory, {},
                                        nativePrefix + entry->raw));
        }
        // A real folder is listed before a link to it in the same folder, so
        // the link is the one shown without entries.
        for (bool links : {false, true}) {
            for (std::size_t i = 0; i < kept.size(); ++i) {
                // The root's entries are listed at depth 0, so with a maxDepth of 8 the last
                // listing is at depth 7, where 7 + 1 < 8 fails and folders stay childless.
                if (kept[i]->isDirectory && kept[i]->isLink == links && depth + 1 < limits_.maxDepth) {
                    FileNode& node = nodes[static_cast<qsizetype>(i)];
                    // Subfolders are opened relative to this directory's descriptor, so the stream
                    // must stay open until the loops end.
                    node.children =
                        descend(::dirfd(directory), *kept[i], node.path, node.nativePath, depth + 1);
                }
            }
        }
        ::closedir(directory);
        return nodes;
    }

    QList<FileNode> descend(int parentFd, const Entry& entry, const QString& path,
                            const QByteArray& nativePath, int depth) {
        if (stopped() || full()) {
            return {};
        }
        if (entry.isLink && !resolvesInsideRoot(nativePath)) {
            return {};
        }
        const int fd = ::openat(parentFd, entry.raw.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            return {};
        }
        struct stat status{};
        // The identity is taken from the opened descriptor, so it belongs to the very folder that
        // would be read. A failed insert means that folder was already listed.
        if (::fstat(fd, &status) != 0 || !visited_.insert({status.st_dev, status.st_ino}).second) {
            ::close(fd);
            return {};
        }
        return list(fd, path, nativePath, depth);
    }

    bool resolvesInsideRoot(const QByteArray& nativePath) const {
        char* real = ::realpath(nativePath.constData(), nullptr);
        if (!real) {
            return false;
        }
        const QString resolved = QFile::decodeName(real);
        std::free(real);
        // The slash stops a sibling with a longer name from passing: for root "/a/b", the target
        // "/a/bc" does not start with "/a/b/".
        const QString prefix = realRoot_.endsWith(u'/') ? realRoot_ : realRoot_ + u'/';
        return resolved == realRoot_ || resolved.startsWith(prefix);
    }

    FileTreeLimits limits_;
    const std::atomic_bool* stop_;
    QCollator collator_;
    QString realRoot_;
    // Device and inode together, since inode numbers are unique only within one file system.
    std::set<std::pair<dev_t, ino_t>> visited_;
    qsizetype nodeCount_ = 0;
    FileTreeSnapshot snapshot_;
};

} // namespace

FileTreeSnapshot buildFileTree(const QString& root, FileTreeLimits limits, const std::atomic_bool* stop) {
    FileTreeWalk walk(root, limits, stop);
    return walk.run(root);
}

} // namespace tolva
