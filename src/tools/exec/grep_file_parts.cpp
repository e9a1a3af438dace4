#include "tools/exec/grep_file_parts.h"

#include <QFile>

#include <algorithm>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
        if (std::any_of(rest.cbegin(), rest.cend(), [](QChar c) { return QStringView(u"*?[\\/").contains(c); })) {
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

// Closes the folder stream (and so its descriptor) when the walk leaves it.
struct FolderStream {
    explicit FolderStream(int descriptor) : stream(::fdopendir(descriptor)) {
        if (!stream) {
            ::close(descriptor);
        }
    }
    ~FolderStream() {
        if (stream) {
            ::closedir(stream);
        }
    }
    FolderStream(const FolderStream&) = delete;
    FolderStream& operator=(const FolderStream&) = delete;
    DIR* stream;
};

class Walk {
public:
    explicit Walk(const NameFilter& filter) : filter_(filter) {}

    // False when the files found might not be grep's.
    bool folder(int descriptor, const QString& path) {
        const FolderStream folder(descriptor);
        if (!folder.stream) {
            return false;
        }
        struct Entry {
            QByteArray name;
            unsigned char type;
        };
        std::vector<Entry> entries;
        while (const dirent* entry = ::readdir(folder.stream)) {
            const char* const name = entry->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
                continue;
            }
            entries.push_back({QByteArray(name), entry->d_type});
        }
        if (static_cast<qsizetype>(entries.size()) > kMostEntriesInOrder) {
            return false;
        }
        const int at = ::dirfd(folder.stream);
        const QString prefix = path.endsWith(u'/') ? path : path + u'/';
        for (const Entry& entry : entries) {
            const QString name = QFile::decodeName(entry.name);
            if (QFile::encodeName(name) != entry.name) {
                return false; // the path handed to grep would name another file
            }
            unsigned char type = entry.type;
            if (type == DT_UNKNOWN) {
                struct stat status {};
                if (::fstatat(at, entry.name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
                    return false;
                }
                type = S_ISREG(status.st_mode) ? DT_REG : S_ISDIR(status.st_mode) ? DT_DIR : DT_LNK;
            }
            if (type == DT_DIR) {
                if (skippedFolders().contains(name)) {
                    continue;
                }
                const int inner = ::openat(at, entry.name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (inner < 0 || !this->folder(inner, prefix + name)) {
                    return false;
                }
            } else if (type == DT_REG && filter_.passes(name)) {
                files_.append(prefix + name);
            }
            // Links, devices, pipes and sockets inside the folder are passed over, as grep does.
        }
        return true;
    }

    QStringList take() { return std::move(files_); }

private:
    const NameFilter& filter_;
    QStringList files_;
};

QString withoutExtraTrailingSlashes(QString root) {
    // grep keeps one trailing slash of a folder it is given, and adds none after it.
    while (root.size() > 2 && root.endsWith(QStringLiteral("//"))) {
        root.chop(1);
    }
    return root;
}

} // namespace

const QStringList& skippedFolders() {
    static const QStringList names{QStringLiteral(".git"), QStringLiteral("node_modules"), QStringLiteral(".build"),
                                   QStringLiteral("__pycache__")};
    return names;
}

std::optional<QList<QStringList>> plan(const QString& root, const std::optional<QString>& include,
                                       const Limits& limits) {
    const std::optional<NameFilter> filter = NameFilter::from(include);
    const QString start = withoutExtraTrailingSlashes(root);
    QStringView trimmed = start;
    while (trimmed.endsWith(u'/')) {
        trimmed.chop(1);
    }
    const QString lastName = trimmed.mid(trimmed.lastIndexOf(u'/') + 1).toString();
    if (!filter || start.isEmpty() || skippedFolders().contains(lastName)) {
        return std::nullopt; // grep skips a skipped folder even when it is the one given
    }
    const int descriptor = ::open(QFile::encodeName(start).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        return std::nullopt;
    }
    Walk walk(*filter);
    if (!walk.folder(descriptor, start)) {
        return std::nullopt;
    }
    const QStringList files = walk.take();
    if (files.size() < 2 * limits.minimumPartFiles) {
        return std::nullopt;
    }
    // Sizes would balance the parts better, but a stat of every file costs more
    // than the imbalance of parts of equal counts.
    const qsizetype parts =
        std::clamp<qsizetype>(files.size() / limits.minimumPartFiles, 2, std::max(limits.maximumParts, 2));
    const qsizetype share = (files.size() + parts - 1) / parts;
    QList<QStringList> planned{QStringList()};
    qsizetype operandBytes = 0;
    for (const QString& file : files) {
        const qsizetype bytes = file.size() + 1;
        if (!planned.last().isEmpty() &&
            (planned.last().size() >= share || operandBytes + bytes > limits.maximumOperandBytes)) {
            planned.append(QStringList());
            operandBytes = 0;
        }
        planned.last().append(file);
        operandBytes += bytes;
    }
    return planned;
}

} // namespace tolva::GrepFileParts
