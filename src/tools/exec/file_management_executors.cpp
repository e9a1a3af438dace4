#include "tools/exec/file_management_executors.h"

#include "tools/exec/sorted_walk.h"
#include "tools/exec/text_file.h"
#include "tools/exec/tool_paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cerrno>
#include <expected>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tolva {

namespace {

using Outcome = std::expected<void, QString>;

QString systemError() {
    return qt_error_string(errno);
}

// The item itself, a link not followed; nothing when there is none.
std::optional<struct stat> itemStatus(const QString& path) {
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        return std::nullopt;
    }
    return status;
}

// `folder` with every link in it resolved where it exists; the part below the
// deepest existing ancestor cannot hold a link, so it is only cleaned.
QString physicalFolder(const QString& folder) {
    QString existing = folder;
    QStringList missing;
    while (true) {
        const QString canonical = QFileInfo(existing).canonicalFilePath();
        if (!canonical.isEmpty()) {
            return QDir::cleanPath(canonical + u'/' + missing.join(u'/'));
        }
        const qsizetype slash = existing.lastIndexOf(u'/');
        if (slash <= 0) {
            return QDir::cleanPath(folder);
        }
        missing.prepend(existing.mid(slash + 1));
        existing = existing.left(slash);
    }
}

// Where the item at `path` really lies: the links above it resolved, the item
// itself (a link too) not, since that is what a move or a removal acts on.
QString itemLocation(QString path) {
    while (path.size() > 1 && path.endsWith(u'/')) {
        path.chop(1);
    }
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString name = path.mid(slash + 1);
    if (slash < 0 || name == u"." || name == u"..") {
        return physicalFolder(path);
    }
    const QString parent = physicalFolder(slash == 0 ? QStringLiteral("/") : path.left(slash));
    return parent == u"/" ? u'/' + name : parent + u'/' + name;
}

bool atOrInside(const QString& inner, const QString& outer) {
    return inner == outer || inner.startsWith(outer.endsWith(u'/') ? outer : outer + u'/');
}

// Why `source` may not replace `destination`, if it may not: it must exist, and
// neither may lie at or inside the other, or removing the destination would
// remove the source, or the source would land inside itself.
std::optional<QString> overlapProblem(const QString& source, const QString& destination) {
    if (!itemStatus(source)) {
        return QStringLiteral("'%1' does not exist").arg(source);
    }
    const QString from = itemLocation(source);
    const QString to = itemLocation(destination);
    if (from == to) {
        return QStringLiteral("'%1' and '%2' are the same item").arg(source, destination);
    }
    if (atOrInside(to, from)) {
        return QStringLiteral("'%1' lies inside '%2'").arg(destination, source);
    }
    if (atOrInside(from, to)) {
        return QStringLiteral("'%1' lies inside '%2'").arg(source, destination);
    }
    return std::nullopt;
}

// A link or file goes as it is; a real folder with everything in it, the links
// inside it removed as links.
Outcome removeItem(const QString& path) {
    const std::optional<struct stat> status = itemStatus(path);
    if (!status) {
        return std::unexpected(systemError());
    }
    if (S_ISDIR(status->st_mode)) {
        if (!QDir(path).removeRecursively()) {
            return std::unexpected(QStringLiteral("could not remove everything in '%1'").arg(path));
        }
        return {};
    }
    if (::unlink(QFile::encodeName(path).constData()) != 0) {
        return std::unexpected(systemError());
    }
    return {};
}

Outcome copyLink(const QString& from, const QString& to) {
    const QByteArray link = QFile::encodeName(from);
    std::vector<char> target(PATH_MAX + 1);
    const ssize_t length = ::readlink(link.constData(), target.data(), target.size() - 1);
    if (length < 0) {
        return std::unexpected(systemError());
    }
    target[static_cast<std::size_t>(length)] = '\0';
    if (::symlink(target.data(), QFile::encodeName(to).constData()) != 0) {
        return std::unexpected(systemError());
    }
    return {};
}

// One entry that is not a folder: a link as a link, a regular file with its mode.
// Anything else (a pipe, a device) is refused: reading one could block forever.
Outcome copyLeaf(const QString& from, const QString& to, mode_t mode) {
    if (S_ISLNK(mode)) {
        return copyLink(from, to);
    }
    if (!S_ISREG(mode)) {
        return std::unexpected(QStringLiteral("'%1' is neither a file, a folder nor a link").arg(from));
    }
    if (!QFile::copy(from, to)) {
        return std::unexpected(QStringLiteral("could not copy '%1' to '%2'").arg(from, to));
    }
    return {};
}

Outcome makeOneFolder(const QString& path) {
    if (::mkdir(QFile::encodeName(path).constData(), 0777) != 0) {
        return std::unexpected(systemError());
    }
    return {};
}

Outcome copyItem(const QString& from, const QString& to) {
    const std::optional<struct stat> status = itemStatus(from);
    if (!status) {
        return std::unexpected(systemError());
    }
    if (!S_ISDIR(status->st_mode)) {
        return copyLeaf(from, to, status->st_mode);
    }
    if (Outcome made = makeOneFolder(to); !made) {
        return made;
    }
    Outcome outcome;
    SortedWalk::walk(from, [&](const SortedWalk::Entry& entry) {
        const QString source = from + u'/' + entry.relativePath;
        const QString target = to + u'/' + entry.relativePath;
        if (entry.isFolder) {
            outcome = makeOneFolder(target);
        } else if (const std::optional<struct stat> leaf = itemStatus(source)) {
            outcome = copyLeaf(source, target, leaf->st_mode);
        } else {
            outcome = std::unexpected(systemError());
        }
        return outcome ? SortedWalk::Step::descend : SortedWalk::Step::stop;
    });
    return outcome;
}

// A rename on one volume; across volumes a copy, then the source removed.
Outcome moveItem(const QString& from, const QString& to) {
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0) {
        return {};
    }
    if (errno != EXDEV) {
        return std::unexpected(systemError());
    }
    if (Outcome copied = copyItem(from, to); !copied) {
        return copied;
    }
    return removeItem(from);
}

Outcome makeParentFolder(const QString& path) {
    return TextFile::makeFolder(QFileInfo(path).absolutePath());
}

struct SourceAndDestination {
    QString source;
    QString destination;
};

std::optional<SourceAndDestination> sourceAndDestination(const ToolArguments& arguments, const ToolContext& context) {
    const std::optional<QString> source = arguments.text(u"source");
    const std::optional<QString> destination = arguments.text(u"destination");
    if (!source || !destination) {
        return std::nullopt;
    }
    return SourceAndDestination{ToolPaths::resolvePath(*source, context.workingDirectory),
                                ToolPaths::resolvePath(*destination, context.workingDirectory)};
}

QString boolText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

bool isLineEnd(QChar c) {
    const char16_t unit = c.unicode();
    return (unit >= 0x000A && unit <= 0x000D) || unit == 0x0085 || unit == 0x2028 || unit == 0x2029;
}

} // namespace

QString CreateDirectoryExecutor::run(const ToolArguments& arguments, const ToolContext& context) const {
    const std::optional<QString> path = arguments.text(u"path");
    if (!path) {
        return QStringLiteral("Error: missing path");
    }
    const QString resolved = ToolPaths::resolvePath(*path, context.workingDirectory);
    if (const Outcome made = TextFile::makeFolder(resolved); !made) {
        return QStringLiteral("Error creating directory: ") + made.error();
    }
    return QStringLiteral("Created directory: ") + resolved;
}

QString MoveFileExecutor::run(const ToolArguments& arguments, const ToolContext& context) const {
    const std::optional<SourceAndDestination> paths = sourceAndDestination(arguments, context);
    if (!paths) {
        return QStringLiteral("Error: missing source or destination");
    }
    const auto& [source, destination] = *paths;
    const QString failure = QStringLiteral("Error moving: ");
    if (const std::optional<QString> problem = overlapProblem(source, destination)) {
        return failure + *problem;
    }
    if (const Outcome made = makeParentFolder(destination); !made) {
        return failure + made.error();
    }
    if (itemStatus(destination)) {
        if (const Outcome removed = removeItem(destination); !removed) {
            return failure + removed.error();
        }
    }
    if (const Outcome moved = moveItem(source, destination); !moved) {
        return failure + moved.error();
    }
    return QStringLiteral("Moved: %1 \u2192 %2").arg(source, destination);
}

QString CopyFileExecutor::run(const ToolArguments& arguments, const ToolContext& context) const {
    const std::optional<SourceAndDestination> paths = sourceAndDestination(arguments, context);
    if (!paths) {
        return QStringLiteral("Error: missing source or destination");
    }
    const auto& [source, destination] = *paths;
    const bool destinationExists = itemStatus(destination).has_value();
    if (destinationExists && !arguments.flag(u"overwrite").value_or(false)) {
        return QStringLiteral("Error: destination exists. Set overwrite: true to replace.");
    }
    const QString failure = QStringLiteral("Error copying: ");
    if (const std::optional<QString> problem = overlapProblem(source, destination)) {
        return failure + *problem;
    }
    if (destinationExists) {
        if (const Outcome removed = removeItem(destination); !removed) {
            return failure + removed.error();
        }
    }
    if (const Outcome made = makeParentFolder(destination); !made) {
        return failure + made.error();
    }
    if (const Outcome copied = copyItem(source, destination); !copied) {
        return failure + copied.error();
    }
    return QStringLiteral("Copied: %1 \u2192 %2").arg(source, destination);
}

QString FileInfoExecutor::run(const ToolArguments& arguments, const ToolContext& context) const {
    const std::optional<QString> path = arguments.text(u"path");
    if (!path) {
        return QStringLiteral("Error: missing path");
    }
    const QString resolved = ToolPaths::resolvePath(*path, context.workingDirectory);
    const QFileInfo followed(resolved);
    if (!followed.exists()) {
        return QStringLiteral("Path does not exist: ") + resolved;
    }
    const std::optional<struct stat> status = itemStatus(resolved);
    if (!status) {
        return QStringLiteral("Error reading attributes: ") + systemError();
    }
    QStringList lines{
        QStringLiteral("path: ") + resolved,
        QStringLiteral("is_directory: ") + boolText(followed.isDir()),
        QStringLiteral("size: ") + ToolPaths::formatFileSize(static_cast<quint64>(std::max<off_t>(status->st_size, 0))),
    };
    const qint64 modified = qint64(status->st_mtim.tv_sec) * 1000 + status->st_mtim.tv_nsec / 1000000;
    lines.append(QStringLiteral("modified: ") +
                 QLocale().toString(QDateTime::fromMSecsSinceEpoch(modified), QLocale::ShortFormat));
    if (const QString extension = followed.suffix(); !extension.isEmpty()) {
        lines.append(QStringLiteral("extension: ") + extension);
    }
    return lines.join(u'\n');
}

QString PathExistsExecutor::run(const ToolArguments& arguments, const ToolContext& context) const {
    const std::optional<QString> path = arguments.text(u"path");
    if (!path) {
        return QStringLiteral("Error: missing path");
    }
    const QFileInfo info(ToolPaths::resolvePath(*path, context.workingDirectory));
    return QStringLiteral("exists: %1\nis_directory: %2").arg(boolText(info.exists()), boolText(info.isDir()));
}

QString CountLinesExecutor::run(const ToolArguments& arguments, const ToolContext& context) const {
    const std::optional<QString> path = arguments.text(u"path");
    if (!path) {
        return QStringLiteral("Error: missing path");
    }
    const QString resolved = ToolPaths::resolvePath(*path, context.workingDirectory);
    const std::expected<QString, QString> text = TextFile::read(resolved);
    if (!text) {
        return QStringLiteral("Error: ") + text.error();
    }
    const qsizetype lines = std::ranges::count_if(*text, isLineEnd) + 1;
    const bool trailing = text->isEmpty() || isLineEnd(text->back());
    return QStringLiteral("%1: %2 lines (including trailing newline: %3)")
        .arg(resolved, QString::number(lines), boolText(trailing));
}

QStringList registerFileManagementTools(ToolRoutingTable& table) {
    return table.addAll({
        {QStringLiteral("create_directory"), std::make_shared<CreateDirectoryExecutor>()},
        {QStringLiteral("move_file"), std::make_shared<MoveFileExecutor>()},
        {QStringLiteral("copy_file"), std::make_shared<CopyFileExecutor>()},
        {QStringLiteral("file_info"), std::make_shared<FileInfoExecutor>()},
        {QStringLiteral("path_exists"), std::make_shared<PathExistsExecutor>()},
        {QStringLiteral("count_lines"), std::make_shared<CountLinesExecutor>()},
    });
}

} // namespace tolva
