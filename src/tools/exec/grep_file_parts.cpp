#include "tools/exec/grep_file_parts.h"

#include <QFile>
#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <atomic>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tolva::GrepFileParts {

namespace {

// grep reads the entries of a larger folder sorted by inode, not in their order.
constexpr qsizetype kMostEntriesInOrder = 10000;

// Which names an include filter lets through, as grep tests a file it meets in a
// folder: the whole name against the pattern. Only the forms whose meaning is plain
// are taken; others leave the search to one grep.
class NameFilter {
public:
    static std::optional<NameFilter> from(const std::optional<QString>& include) {
        NameFilter filter;
        if (!include || include->isEmpty()) {
            return filter;
        }
        const bool leadingStar = include->startsWith(u'*');
        const QString rest = leadingStar ? include->mid(1) : *include;
        if (std::any_of(rest.cbegin(), rest.cend(),
                        [](QChar c) { return QStringView(u"*?[\\/").contains(c); })) {
            return std::nullopt;
        }
        filter.text_ = rest;
        filter.ending_ = leadingStar;
        filter.active_ = true;
        return filter;
    }

    bool passes(const QString& name) const {
        return !active_ || (ending_ ? name.endsWith(text_) : name == text_);
    }

private:
    QString text_;
    bool ending_ = false;
    bool active_ = false;
};

// One folder of the walk: its files and subfolders in the order the file system
// lists them. A subfolder is an index into the walk's folders, set once it is read.
struct Folder {
    struct Item {
        QString path;
        // The entry's name in the folder, as the file system gives it.
        QByteArray name;
        bool isFolder = false;
        qsizetype folder = -1;
        // When the walk holds what it finds: the subfolder, opened to be read next.
        FileDescriptor opened = {};
        // When the walk holds what it finds: the file's size.
        qint64 bytes = 0;
    };
    QString path;
    bool followLink = false;
    // Opened beneath its parent when the walk holds what it finds, and kept
    // open for the files in it; else the folder is opened by its path.
    FileDescriptor descriptor = {};
    std::vector<Item> items = {};
    bool readable = true;
};

// Reads one folder with the raw directory call: no stream, so no more system calls
// than opening, reading and closing it. With `holdable`, the folder's descriptor
// is kept, its subfolders are opened from it through no link, each taking one of
// `holdable`, and its files are looked at there without following a link; an
// entry that is no longer what it was listed as fails the reading.
void readFolder(Folder& folder, const NameFilter& filter, std::atomic<qsizetype>* holdable = nullptr) {
    if (!folder.descriptor.isValid()) {
        folder.descriptor =
            FileDescriptor(::open(QFile::encodeName(folder.path).constData(),
                                  O_RDONLY | O_DIRECTORY | O_CLOEXEC | (folder.followLink ? 0 : O_NOFOLLOW)));
    }
    const auto closing = qScopeGuard([&] {
        if (!holdable) {
            folder.descriptor.reset();
        }
    });
    const int descriptor = folder.descriptor.get();
    if (descriptor < 0) {
        folder.readable = false;
        return;
    }
    const auto look = [&](Folder::Item& item, const char* name) {
        if (item.isFolder) {
            if (holdable->fetch_sub(1) <= 0) {
                return false;
            }
            item.opened =
                FileDescriptor(::openat(descriptor, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_DIRECTORY));
        }
        struct stat status{};
        const bool seen = item.isFolder ? item.opened.isValid() && ::fstat(item.opened.get(), &status) == 0
                                        : ::fstatat(descriptor, name, &status, AT_SYMLINK_NOFOLLOW) == 0;
        item.bytes = status.st_size;
        return seen && (item.isFolder ? S_ISDIR(status.st_mode) : S_ISREG(status.st_mode));
    };
    const QString prefix = folder.path.endsWith(u'/') ? folder.path : folder.path + u'/';
    thread_local std::vector<char> buffer(64 * 1024);
    qsizetype entries = 0;
    for (;;) {
        const long got = ::syscall(SYS_getdents64, descriptor, buffer.data(), buffer.size());
        if (got < 0) {
            folder.readable = false;
            return;
        }
        if (got == 0) {
            break;
        }
        for (long at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer.data() + at);
            at += entry->d_reclen;
            const char* const name = entry->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
                continue;
            }
            if (++entries > kMostEntriesInOrder) {
                folder.readable = false;
                return;
            }
            const QString decoded = QFile::decodeName(name);
            if (QFile::encodeName(decoded) != name) {
                folder.readable = false; // the path handed to grep would name another file
                return;
            }
            unsigned char type = entry->d_type;
            if (type == DT_UNKNOWN) {
                struct stat status{};
                if (::fstatat(descriptor, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
                    folder.readable = false;
                    return;
                }
                type = S_ISREG(status.st_mode) ? DT_REG : S_ISDIR(status.st_mode) ? DT_DIR : DT_LNK;
            }
            // Links, devices, pipes and sockets inside the folder are passed over, as grep does.
            const bool kept = type == DT_DIR ? !skippedFolders().contains(decoded)
                                             : type == DT_REG && filter.passes(decoded);
            if (!kept) {
                continue;
            }
            Folder::Item item{.path = prefix + decoded, .isFolder = type == DT_DIR};
            if (holdable) {
                item.name = QByteArray(name);
                if (!look(item, name)) {
                    folder.readable = false;
                    return;
                }
            }
            folder.items.push_back(std::move(item));
        }
    }
}

// Every file below `root` that grep would read, in its order, each with the
// index of its folder among `folders`, which are held; empty when the walk might
// not find grep's files or would hold more than `mostHeld` folders. The folders
// of each depth are read side by side.
struct FoundFile {
    qsizetype folder = 0;
    Folder::Item item;
};

std::optional<std::vector<FoundFile>> filesBelow(const QString& root, const NameFilter& filter,
                                                 qsizetype mostHeld, std::deque<Folder>& folders) {
    std::atomic<qsizetype> holdable = mostHeld;
    folders.push_back({.path = root, .followLink = true});
    std::vector<Folder*> depth{&folders.front()};
    while (!depth.empty()) {
        QtConcurrent::blockingMap(depth, [&](Folder* folder) { readFolder(*folder, filter, &holdable); });
        std::vector<Folder*> next;
        for (Folder* folder : depth) {
            if (!folder->readable) {
                return std::nullopt;
            }
            for (Folder::Item& item : folder->items) {
                if (item.isFolder) {
                    item.folder = static_cast<qsizetype>(folders.size());
                    folders.push_back({.path = item.path, .descriptor = std::move(item.opened)});
                    next.push_back(&folders.back());
                }
            }
        }
        depth = std::move(next);
    }
    std::vector<FoundFile> files;
    const auto collect = [&](const auto& self, qsizetype index) -> void {
        for (Folder::Item& item : folders[index].items) {
            if (item.isFolder) {
                self(self, item.folder);
            } else {
                files.push_back({index, std::move(item)});
            }
        }
    };
    collect(collect, 0);
    return files;
}

// Descriptors a search may take: three quarters of those this process may
// open, so that the rest of it goes on working meanwhile.
qsizetype mostHeldFiles(const Limits& limits) {
    struct rlimit descriptors{};
    if (::getrlimit(RLIMIT_NOFILE, &descriptors) != 0) {
        return 0;
    }
    if (descriptors.rlim_cur == RLIM_INFINITY) {
        return limits.mostHeldFiles;
    }
    return std::min<qsizetype>(limits.mostHeldFiles, qsizetype(descriptors.rlim_cur / 4 * 3));
}

// Grows this process's table of descriptors at once to hold numbers up to
// `count`: in a process with threads each doubling of the table waits for every
// thread to pass a quiescent point, eight waits (a quarter of a second) on the
// way to a tree's worth of descriptors where one does. The table never shrinks,
// so only a process's first large search pays even that.
void reserveDescriptors(qsizetype count) {
    const FileDescriptor any(::open("/", O_PATH | O_CLOEXEC));
    if (any.isValid() && count > 0) {
        const FileDescriptor highest(::fcntl(any.get(), F_DUPFD_CLOEXEC, int(count)));
    }
}

// `opened` moved, where need be, to a number above every one `highest` has
// seen, which then holds it. A number is taken only once it is above all
// those taken before: one taken by another thread meanwhile is still open,
// so the kernel gives no other thread the same.
FileDescriptor numberedAbove(FileDescriptor opened, std::atomic<int>& highest) {
    for (;;) {
        int seen = highest.load();
        if (opened.get() > seen) {
            if (highest.compare_exchange_strong(seen, opened.get())) {
                return opened;
            }
            continue;
        }
        opened = FileDescriptor(::fcntl(opened.get(), F_DUPFD_CLOEXEC, seen + 1));
        if (!opened.isValid()) {
            return opened;
        }
    }
}

QString withoutExtraTrailingSlashes(QString root) {
    // grep keeps one trailing slash of a folder it is given, and adds none after it.
    while (root.size() > 2 && root.endsWith(QStringLiteral("//"))) {
        root.chop(1);
    }
    return root;
}

// The matching files below one folder, by the names on their way to them.
struct MatchFolder {
    // Name to the lines grep prints of the file.
    QHash<QString, qsizetype> files;
    // Name to the folder's index in the tree.
    QHash<QString, qsizetype> folders;
};

// Tree of the matches, its root first; empty when a path has an empty name in it.
std::optional<std::vector<MatchFolder>> matchTree(const QHash<QString, qsizetype>& matches) {
    std::vector<MatchFolder> tree(1);
    for (auto match = matches.cbegin(); match != matches.cend(); ++match) {
        const QStringList names = match.key().split(u'/');
        qsizetype node = 0;
        for (qsizetype i = 0; i < names.size(); ++i) {
            if (names[i].isEmpty()) {
                return std::nullopt;
            }
            if (i + 1 == names.size()) {
                tree[node].files.insert(names[i], match.value());
                break;
            }
            const auto known = tree[node].folders.constFind(names[i]);
            if (known != tree[node].folders.cend()) {
                node = *known;
                continue;
            }
            tree.emplace_back();
            const qsizetype added = qsizetype(tree.size()) - 1;
            tree[node].folders.insert(names[i], added);
            node = added;
        }
    }
    return tree;
}

// Walks the folders of `tree` from `node` (at `path`) as grep does, putting the
// matching files in `first` in grep's order until it holds `wanted` lines. False
// when a folder cannot be read in grep's order, or one read to its end lacks a
// match among the files grep would read.
bool visitInOrder(const std::vector<MatchFolder>& tree, qsizetype node, const QString& path, bool followLink,
                  const NameFilter& filter, qsizetype wanted, FirstFiles& first) {
    Folder folder{.path = path, .followLink = followLink};
    readFolder(folder, filter);
    if (!folder.readable) {
        return false;
    }
    const MatchFolder& here = tree[node];
    const qsizetype nameStart = path.endsWith(u'/') ? path.size() : path.size() + 1;
    qsizetype found = 0;
    for (const Folder::Item& item : folder.items) {
        const QString name = item.path.mid(nameStart);
        if (item.isFolder) {
            const auto below = here.folders.constFind(name);
            if (below == here.folders.cend()) {
                continue;
            }
            ++found;
            if (!visitInOrder(tree, *below, item.path, false, filter, wanted, first)) {
                return false;
            }
        } else if (const auto file = here.files.constFind(name); file != here.files.cend()) {
            ++found;
            first.paths.append(item.path);
            first.lines += *file;
        } else {
            continue;
        }
        if (first.lines >= wanted) {
            return true;
        }
    }
    return found == here.files.size() + here.folders.size();
}

} // namespace

const QStringList& skippedFolders() {
    static const QStringList names{QStringLiteral(".git"), QStringLiteral("node_modules"),
                                   QStringLiteral(".build"), QStringLiteral("__pycache__")};
    return names;
}

std::optional<QString> searchRoot(const QString& root) {
    QString start = withoutExtraTrailingSlashes(root);
    QStringView trimmed = start;
    while (trimmed.endsWith(u'/')) {
        trimmed.chop(1);
    }
    const QString lastName = trimmed.mid(trimmed.lastIndexOf(u'/') + 1).toString();
    if (start.isEmpty() || skippedFolders().contains(lastName)) {
        return std::nullopt; // grep skips a skipped folder even when it is the one given
    }
    return start;
}

std::optional<FirstFiles> firstInOrder(const QString& root, const std::optional<QString>& include,
                                       const QHash<QString, qsizetype>& matches, qsizetype lines) {
    const std::optional<NameFilter> filter = NameFilter::from(include);
    const std::optional<QString> start = searchRoot(root);
    const std::optional<std::vector<MatchFolder>> tree = matchTree(matches);
    if (!filter || !start || !tree) {
        return std::nullopt;
    }
    FirstFiles first;
    if (!visitInOrder(*tree, 0, *start, true, *filter, lines, first)) {
        return std::nullopt;
    }
    return first;
}

std::vector<int> HandedFiles::descriptors() const {
    std::vector<int> numbers;
    numbers.reserve(files.size());
    for (const FileDescriptor& file : files) {
        numbers.push_back(file.get());
    }
    return numbers;
}

std::optional<HandedFiles> Plan::open(qsizetype part) const {
    const qsizetype begin = partStarts.at(part);
    const qsizetype end = part + 1 < partCount() ? partStarts.at(part + 1) : qsizetype(files.size());
    HandedFiles handed;
    handed.names.reserve(end - begin);
    handed.paths.reserve(end - begin);
    handed.files.reserve(end - begin);
    for (qsizetype i = begin; i < end; ++i) {
        const File& file = files[i];
        // A pipe put at a file's name must not hold the search up.
        FileDescriptor opened(::openat(folders[file.folder].get(), file.name.constData(),
                                       O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
        struct stat status{};
        if (!opened.isValid() || ::fstat(opened.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
            return std::nullopt;
        }
        opened = numberedAbove(std::move(opened), *highestHanded_);
        if (!opened.isValid()) {
            return std::nullopt;
        }
        const QString name = QStringLiteral("/proc/self/fd/") + QString::number(opened.get());
        handed.names.append(name);
        handed.paths.append({name, file.path});
        handed.files.push_back(std::move(opened));
    }
    return handed;
}

std::optional<Plan> plan(const QString& root, const std::optional<QString>& include, const Limits& limits) {
    const std::optional<NameFilter> filter = NameFilter::from(include);
    const std::optional<QString> searched = searchRoot(root);
    if (!filter || !searched) {
        return std::nullopt;
    }
    const qsizetype mostHeld = mostHeldFiles(limits);
    reserveDescriptors(mostHeld);
    std::deque<Folder> folders;
    std::optional<std::vector<FoundFile>> found = filesBelow(*searched, *filter, mostHeld, folders);
    // Each file is given a number of its own, above those the folders hold.
    if (!found || qsizetype(found->size()) < 2 * limits.minimumPartFiles ||
        qsizetype(folders.size() + found->size()) > mostHeld) {
        return std::nullopt;
    }
    const qsizetype count = qsizetype(found->size());
    const qsizetype parts =
        std::clamp<qsizetype>(count / limits.minimumPartFiles, 2, std::max(limits.maximumParts, 2));
    // A file costs its grep about what reading a few kilobytes does, whatever its size.
    constexpr qint64 kBytesPerFile = 4096;
    qint64 totalBytes = 0;
    for (const FoundFile& file : *found) {
        totalBytes += file.item.bytes + kBytesPerFile;
    }
    const qint64 share = (totalBytes + parts - 1) / parts;
    std::optional<Plan> planned(std::in_place);
    planned->files.reserve(found->size());
    planned->partStarts.push_back(0);
    qint64 partBytes = 0;
    qsizetype operandCharacters = 0;
    for (FoundFile& file : *found) {
        // The longest name a file can be handed by.
        constexpr qsizetype kNameCharacters = 24;
        const qint64 bytes = file.item.bytes + kBytesPerFile;
        const qsizetype start = planned->partStarts.back();
        if (qsizetype(planned->files.size()) > start &&
            (partBytes >= share || operandCharacters + kNameCharacters > limits.maximumOperandCharacters)) {
            planned->partStarts.push_back(qsizetype(planned->files.size()));
            partBytes = 0;
            operandCharacters = 0;
        }
        partBytes += bytes;
        operandCharacters += kNameCharacters;
        planned->files.push_back(
            {.folder = file.folder, .name = std::move(file.item.name), .path = std::move(file.item.path)});
    }
    planned->folders.reserve(folders.size());
    for (Folder& folder : folders) {
        planned->folders.push_back(std::move(folder.descriptor));
    }
    return planned;
}

} // namespace tolva::GrepFileParts
