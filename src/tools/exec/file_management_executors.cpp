#include "tools/exec/file_management_executors.h"

#include "os/held_items.h"
#include "tools/exec/judged_places.h"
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
    struct stat status{};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        return std::nullopt;
    }
    return status;
}

bool atOrInside(const QString& inner, const QString& outer) {
    return inner == outer || inner.startsWith(outer.endsWith(u'/') ? outer : outer + u'/');
}

// An item a move or a copy acts on: the place the call holds for it, and the
// path the answer names it by.
struct Item {
    QString path;
    OpenedPlace place;

    std::expected<JudgedPlaces::Parent, int> parent(bool make) const {
        return JudgedPlaces::parent(place, make);
    }
    std::optional<struct stat> status() const {
        const auto folder = parent(false);
        if (!folder) {
            return std::nullopt;
        }
        const auto found = HeldItems::status(folder->folder, folder->name);
        return found ? std::optional(*found) : std::nullopt;
    }
};

// Why `source` may not replace `destination`, if it may not: it must exist, and
// neither may lie at or inside the other, or removing the destination would
// remove the source, or the source would land inside itself. Both are compared
// where they really lie, the links above them resolved, the items themselves not.
std::optional<QString> overlapProblem(const Item& source, const Item& destination) {
    if (!source.status()) {
        return QStringLiteral("'%1' does not exist").arg(source.path);
    }
    const QString& from = source.place.real;
    const QString& to = destination.place.real;
    if (from == to) {
        return QStringLiteral("'%1' and '%2' are the same item").arg(source.path, destination.path);
    }
    if (atOrInside(to, from)) {
        return QStringLiteral("'%1' lies inside '%2'").arg(destination.path, source.path);
    }
    if (atOrInside(from, to)) {
        return QStringLiteral("'%1' lies inside '%2'").arg(source.path, destination.path);
    }
    return std::nullopt;
}

// A link or file goes as it is; a real folder with everything in it, the links
// inside it removed as links.
Outcome removeItem(const Item& item) {
    const auto folder = item.parent(false);
    if (!folder) {
        return std::unexpected(qt_error_string(folder.error()));
    }
    const bool isFolder = item.status() && S_ISDIR(item.status()->st_mode);
    if (const auto removed = HeldItems::remove(folder->folder, folder->name, HeldItems::Removal::wholeTree);
        !removed) {
        return std::unexpected(isFolder ? QStringLiteral("could not remove everything in '%1'").arg(item.path)
                                        : qt_error_string(removed.error()));
    }
    return {};
}

// The folders both items lie in, for what acts on the two at once.
struct Folders {
    JudgedPlaces::Parent source;
    JudgedPlaces::Parent target;
};
std::expected<Folders, QString> foldersOf(const Item& from, const Item& to) {
    auto source = from.parent(false);
    if (!source) {
        return std::unexpected(qt_error_string(source.error()));
    }
    auto target = to.parent(false);
    if (!target) {
        return std::unexpected(qt_error_string(target.error()));
    }
    return Folders{*std::move(source), *std::move(target)};
}

Outcome copyItem(const Item& from, const Item& to) {
    const auto folders = foldersOf(from, to);
    if (!folders) {
        return std::unexpected(folders.error());
    }
    const auto& [source, target] = *folders;
    const auto copied = HeldItems::copy(source.folder, source.name, target.folder, target.name);
    if (copied) {
        return {};
    }
    const HeldItems::CopyFailure& failure = copied.error();
    const auto within = [&failure](const QString& path) {
        return failure.item.isEmpty() ? path : path + u'/' + failure.item;
    };
    if (failure.kind == HeldItems::CopyFailure::notCopied) {
        return std::unexpected(
            QStringLiteral("'%1' is neither a file, a folder nor a link").arg(within(from.path)));
    }
    return std::unexpected(QStringLiteral("could not copy '%1' to '%2': %3")
                               .arg(within(from.path), within(to.path), qt_error_string(failure.error)));
}

// A rename on one volume; across volumes a copy, then the source removed.
Outcome moveItem(const Item& from, const Item& to) {
    const auto folders = foldersOf(from, to);
    if (!folders) {
        return std::unexpected(folders.error());
    }
    const auto& [source, target] = *folders;
    const auto renamed = HeldItems::rename(source.folder, source.name, target.folder, target.name);
    if (renamed) {
        return {};
    }
    if (renamed.error() != EXDEV) {
        return std::unexpected(qt_error_string(renamed.error()));
    }
    if (Outcome copied = copyItem(from, to); !copied) {
        return copied;
    }
    return removeItem(from);
}

Outcome makeParentFolder(const Item& item) {
    if (!item.parent(true)) {
        return std::unexpected(
            QStringLiteral("cannot create the folder '%1'").arg(QFileInfo(item.path).absolutePath()));
    }
    return {};
}

struct SourceAndDestination {
    Item source;
    Item destination;
};

std::expected<SourceAndDestination, QString> sourceAndDestination(const ToolArguments& arguments,
                                                                  const ToolContext& context) {
    const std::optional<QString> source = arguments.text(u"source");
    const std::optional<QString> destination = arguments.text(u"destination");
    if (!source || !destination) {
        return std::unexpected(QStringLiteral("Error: missing source or destination"));
    }
    SourceAndDestination items;
    for (auto [given, item] :
         {std::pair(*source, &items.source), std::pair(*destination, &items.destination)}) {
        item->path = ToolPaths::resolvePath(given, context.workingDirectory);
        auto place = JudgedPlaces::find(context, item->path, OpenedPlace::Reach::item);
        if (!place) {
            return std::unexpected(place.error());
        }
        item->place = *std::move(place);
    }
    return items;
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
    const auto place = JudgedPlaces::find(context, resolved);
    if (!place) {
        return place.error();
    }
    if (const Outcome made = TextFile::makeFolder(*place); !made) {
        return QStringLiteral("Error creating directory: ") + made.error();
    }
    return QStringLiteral("Created directory: ") + resolved;
}

QString MoveFileExecutor::run(const ToolArguments& arguments, const ToolContext& context) const {
    const auto paths = sourceAndDestination(arguments, context);
    if (!paths) {
        return paths.error();
    }
    const auto& [source, destination] = *paths;
    const QString failure = QStringLiteral("Error moving: ");
    if (const std::optional<QString> problem = overlapProblem(source, destination)) {
        return failure + *problem;
    }
    if (const Outcome made = makeParentFolder(destination); !made) {
        return failure + made.error();
    }
    if (destination.status()) {
        if (const Outcome removed = removeItem(destination); !removed) {
            return failure + removed.error();
        }
    }
    if (const Outcome moved = moveItem(source, destination); !moved) {
        return failure + moved.error();
    }
    return QStringLiteral("Moved: %1 \u2192 %2").arg(source.path, destination.path);
}

QString CopyFileExecutor::run(const ToolArguments& arguments, const ToolContext& context) const {
    const auto paths = sourceAndDestination(arguments, context);
    if (!paths) {
        return paths.error();
    }
    const auto& [source, destination] = *paths;
    const bool destinationExists = destination.status().has_value();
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
    return QStringLiteral("Copied: %1 \u2192 %2").arg(source.path, destination.path);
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
        QStringLiteral("size: ") +
            ToolPaths::formatFileSize(static_cast<quint64>(std::max<off_t>(status->st_size, 0))),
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
    return QStringLiteral("exists: %1\nis_directory: %2")
        .arg(boolText(info.exists()), boolText(info.isDir()));
}

QString CountLinesExecutor::run(const ToolArguments& arguments, const ToolContext& context) const {
    const std::optional<QString> path = arguments.text(u"path");
    if (!path) {
        return QStringLiteral("Error: missing path");
    }
    const QString resolved = ToolPaths::resolvePath(*path, context.workingDirectory);
    const auto place = JudgedPlaces::find(context, resolved);
    if (!place) {
        return place.error();
    }
    const std::expected<QString, QString> text = TextFile::read(*place);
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
