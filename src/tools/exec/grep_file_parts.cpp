#include "tools/exec/grep_file_parts.h"

#include <QFile>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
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

// A descriptor closed when it goes.
struct Descriptor {
    explicit Descriptor(int value) : value(value) {}
    ~Descriptor() {
        if (value >= 0) {
            ::close(value);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int value;
};

// One folder of the walk: its files and subfolders in the order the file system
// lists them. A subfolder is an index into the walk's folders, set once it is read.
struct Folder {
    struct Item {
        QString path;
        bool isFolder = false;
        qsizetype folder = -1;
    };
    QString path;
    bool followLink = false;
    std::vector<Item> items;
    bool readable = true;
};

// Reads one folder with the raw directory call: no stream, so no more system calls
// than opening, reading and closing it.
void readFolder(Folder& folder, const NameFilter& filter) {
    const Descriptor descriptor(
        ::open(QFile::encodeName(folder.path).constData(),
               O_RDONLY | O_DIRECTORY | O_CLOEXEC | (folder.followLink ? 0 : O_NOFOLLOW)));
    if (descriptor.value < 0) {
        folder.readable = false;
        return;
    }
    const QString prefix = folder.path.endsWith(u'/') ? folder.path : folder.path + u'/';
    thread_local std::vector<char> buffer(64 * 1024);
    qsizetype entries = 0;
    for (;;) {
        const long got = ::syscall(SYS_getdents64, descriptor.value, buffer.data(), buffer.size());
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
                if (::fstatat(descriptor.value, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
                    folder.readable = false;
                    return;
                }
                type = S_ISREG(status.st_mode) ? DT_REG : S_ISDIR(status.st_mode) ? DT_DIR : DT_LNK;
            }
            if (type == DT_DIR && !skippedFolders().contains(decoded)) {
                folder.items.push_back({prefix + decoded, true});
            } else if (type == DT_REG && filter.passes(decoded)) {
                folder.items.push_back({prefix + decoded, false});
            }
            // Links, devices, pipes and sockets inside the folder are passed over, as grep does.
        }
    }
}

// Every file below `root` that grep would read, in its order; empty when the walk
// might not find grep's files. The folders of each depth are read side by side.
std::optional<QStringList> filesBelow(const QString& root, const NameFilter& filter) {
    std::deque<Folder> folders;
    folders.push_back({.path = root, .followLink = true});
    std::vector<Folder*> depth{&folders.front()};
    while (!depth.empty()) {
        QtConcurrent::blockingMap(depth, [&filter](Folder* folder) { readFolder(*folder, filter); });
        std::vector<Folder*> next;
        for (Folder* folder : depth) {
            if (!folder->readable) {
                return std::nullopt;
            }
            for (Folder::Item& item : folder->items) {
                if (item.isFolder) {
                    item.folder = static_cast<qsizetype>(folders.size());
                    folders.push_back({.path = item.path});
                    next.push_back(&folders.back());
                }
            }
        }
        depth = std::move(next);
    }
    QStringList files;
    const auto collect = [&](const auto& self, const Folder& folder) -> void {
        for (const Folder::Item& item : folder.items) {
            if (item.isFolder) {
                self(self, folders[item.folder]);
            } else {
                files.append(item.path);
            }
        }
    };
    collect(collect, folders.front());
    return files;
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

std::optional<QList<QStringList>> plan(const QString& root, const std::optional<QString>& include,
                                       const Limits& limits) {
    const std::optional<NameFilter> filter = NameFilter::from(include);
    const std::optional<QString> searched = searchRoot(root);
    if (!filter || !searched) {
        return std::nullopt;
    }
    const QString& start = *searched;
    const std::optional<QStringList> found = filesBelow(start, *filter);
    if (!found) {
        return std::nullopt;
    }
    const QStringList& files = *found;
    if (files.size() < 2 * limits.minimumPartFiles) {
        return std::nullopt;
    }
    // Sizes would balance the parts better, but a stat of every file costs more
    // than the imbalance of parts of equal counts.
    const qsizetype parts =
        std::clamp<qsizetype>(files.size() / limits.minimumPartFiles, 2, std::max(limits.maximumParts, 2));
    const qsizetype share = (files.size() + parts - 1) / parts;
    QList<QStringList> planned{QStringList()};
    qsizetype operandCharacters = 0;
    for (const QString& file : files) {
        const qsizetype characters = file.size() + 1;
        if (!planned.last().isEmpty() && (planned.last().size() >= share ||
                                          operandCharacters + characters > limits.maximumOperandCharacters)) {
            planned.append(QStringList());
            operandCharacters = 0;
        }
        planned.last().append(file);
        operandCharacters += characters;
    }
    return planned;
}

} // namespace tolva::GrepFileParts
