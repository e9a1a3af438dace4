/*
 * Answers three tools that look into folders, with text for failures as well as for results. The
 * built-in listing takes its names either from a sorted walk or from a single QDir read, and both
 * feed one formatter; that work runs on a worker thread with its own copy of the call's data. The
 * other two hand an argument list to the find program through a process runner, once the call's
 * fields are present and find is located. Relative paths are resolved against the call's working
 * directory first.
 */
#include "tools/exec/directory_executors.h"

#include "os/program_paths.h"
#include "tools/exec/program_script.h"
#include "tools/exec/sorted_walk.h"
#include "tools/exec/tool_arguments.h"
#include "tools/exec/tool_paths.h"
#include "tools/exec/worker_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace tolva {

namespace {

const QString kFolderSign = QStringLiteral("\U0001F4C1");
const QString kPageSign = QStringLiteral("\U0001F4C4");

// The item's own size; a link's, not its target's.
quint64 ownSize(const QString& path) {
    struct stat status{};
    // An item that vanished between being listed and being measured counts as 0 bytes, so one lost
    // entry does not fail the listing.
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        return 0;
    }
    return static_cast<quint64>(status.st_size);
}

// Looks at each component, not just the last: "a/.cache/b" is hidden because of its middle part.
bool hasHiddenComponent(const QString& relativePath) {
    const QStringList components = relativePath.split(u'/', Qt::SkipEmptyParts);
    return std::any_of(components.cbegin(), components.cend(),
                       [](const QString& component) { return component.startsWith(u'.'); });
}

// The slash in the patterns matters: "a/node_modules" itself does not match, while
// "a/node_modules/x" does. recursiveEntries uses this to list the folder but nothing in it.
bool liesInSkippedFolder(const QString& relativePath) {
    return relativePath.contains(QStringLiteral("node_modules/")) ||
           relativePath.contains(QStringLiteral(".git/"));
}

// Gives paths relative to `folder`, or none when the walk reports failure; an empty folder gives
// an empty list instead.
std::optional<QStringList> recursiveEntries(const QString& folder, bool showHidden, qsizetype cap) {
    QStringList kept;
    const bool walked = SortedWalk::walk(folder, [&](const SortedWalk::Entry& entry) {
        using Step = SortedWalk::Step;
        const QString& path = entry.relativePath;
        // Whatever a skipped folder holds is skipped too, so the walk need not go in.
        if (!showHidden && hasHiddenComponent(path)) {
            return Step::skipContents;
        }
        if (liesInSkippedFolder(path)) {
            return Step::skipContents;
        }
        kept.append(path);
        // Tested after the append, so a cap of 500 keeps exactly 500 entries and the walk ends at
        // the 500th.
        if (kept.size() >= cap) {
            return Step::stop;
        }
        // With the slash added, "a/node_modules" now matches: it has just been kept, and the walk
        // does not enter it.
        return liesInSkippedFolder(path + u'/') ? Step::skipContents : Step::descend;
    });
    if (!walked) {
        return std::nullopt;
    }
    return kept;
}

// The checks come first because entryList gives an empty list for a missing or unreadable folder
// too, which would read as "0 items". Their order picks the most exact message.
std::expected<QStringList, QString> directEntries(const QString& folder, bool showHidden) {
    const QFileInfo info(folder);
    if (!info.exists()) {
        return std::unexpected(qt_error_string(ENOENT));
    }
    if (!info.isDir()) {
        return std::unexpected(qt_error_string(ENOTDIR));
    }
    if (!info.isReadable()) {
        return std::unexpected(qt_error_string(EACCES));
    }
    // Hidden and System are asked for in either case, so that dot files, sockets and broken links
    // are not lost here; the name test below alone decides what is hidden. Sorting is left to
    // listing().
    QStringList names = QDir(folder).entryList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Unsorted);
    if (!showHidden) {
        names.removeIf([](const QString& name) { return name.startsWith(u'.'); });
    }
    return names;
}

// Entries may be plain names or relative paths, since each is joined to `folder` before it is
// examined. The list is taken by value because it is sorted here.
QString listing(const QString& folder, QStringList entries) {
    sortInStandardOrder(entries);
    // Both values go into one arg() call, so a "%2" within the folder's name is not replaced by
    // the count.
    QStringList lines{
        QStringLiteral("Directory: %1 (%2 items)").arg(folder, QString::number(entries.size()))};
    for (const QString& entry : entries) {
        const QString path = folder + u'/' + entry;
        // isDir() follows links: a link to a folder gets the folder sign and no size, while a link
        // to a file shows the length of the link itself.
        if (QFileInfo(path).isDir()) {
            lines.append(kFolderSign + u' ' + entry);
        } else {
            lines.append(kPageSign + u' ' + entry + QStringLiteral(" (") +
                         ToolPaths::formatFileSize(ownSize(path)) + u')');
        }
    }
    return lines.join(u'\n');
}

// Runs on the worker thread, so it works only from its two parameters. Both flags count as false
// when absent.
QString listDirectory(const ToolArguments& arguments, const QString& workingDirectory) {
    const std::optional<QString> path = arguments.text(u"path");
    if (!path) {
        return QStringLiteral("Error: missing path");
    }
    const QString folder = ToolPaths::resolvePath(*path, workingDirectory);
    const bool showHidden = arguments.flag(u"show_hidden").value_or(false);
    if (arguments.flag(u"recursive").value_or(false)) {
        const auto entries = recursiveEntries(folder, showHidden, ListDirectoryExecutor::kRecursiveCap);
        if (!entries) {
            return QStringLiteral("Error: cannot enumerate directory");
        }
        return listing(folder, *entries);
    }
    const auto entries = directEntries(folder, showHidden);
    if (!entries) {
        return QStringLiteral("Error listing directory: ") + entries.error();
    }
    return listing(folder, *entries);
}

std::optional<QString> programPath(const QString& name) {
    return ProgramPaths::shared().resolve(name);
}

} // namespace

QCoro::Task<QString> ListDirectoryExecutor::execute(QJsonObject arguments, ToolContext context) {
    // The lambda owns the parsed arguments and the directory text, so the worker does not reach
    // into this coroutine's parameters.
    auto work = [arguments = ToolArguments(std::move(arguments)),
                 workingDirectory = context.workingDirectory] {
        return listDirectory(arguments, workingDirectory);
    };
    QCoro::Task<QString> listed = runOnWorker(std::move(work));
    co_return co_await listed;
}

// The -path tests hide what lies below the four folders, not the folders themselves, and they only
// filter the output: find still descends into them. Depth 0 is the starting folder, so a max_depth
// of 1 gives it and its direct entries.
QCoro::Task<QString> TreeViewExecutor::execute(QJsonObject arguments, ToolContext context) {
    const ToolArguments read(std::move(arguments));
    const std::optional<QString> path = read.text(u"path");
    if (!path) {
        co_return QStringLiteral("Error: missing path");
    }
    const std::optional<QString> find = programPath(QStringLiteral("find"));
    if (!find) {
        co_return ProgramScript::notInstalledText(QStringLiteral("find"));
    }
    // The resolved path is absolute, so find cannot take it for an expression.
    const QStringList vector{
        ToolPaths::resolvePath(*path, context.workingDirectory),
        QStringLiteral("-maxdepth"),
        QString::number(read.wholeNumber(u"max_depth").value_or(4)),
        QStringLiteral("-not"),
        QStringLiteral("-path"),
        QStringLiteral("*/.git/*"),
        QStringLiteral("-not"),
        QStringLiteral("-path"),
        QStringLiteral("*/node_modules/*"),
        QStringLiteral("-not"),
        QStringLiteral("-path"),
        QStringLiteral("*/__pycache__/*"),
        QStringLiteral("-not"),
        QStringLiteral("-path"),
        QStringLiteral("*/.build/*"),
        QStringLiteral("-not"),
        QStringLiteral("-name"),
        QStringLiteral(".DS_Store"),
    };
    QCoro::Task<QString> found =
        runner_->runProcess(*find, vector, std::nullopt, kLineCap, context.cancellation);
    co_return co_await found;
}

QCoro::Task<QString> SearchFilesExecutor::execute(QJsonObject arguments, ToolContext context) {
    const ToolArguments read(std::move(arguments));
    const std::optional<QString> directory = read.text(u"directory");
    const std::optional<QString> pattern = read.text(u"pattern");
    if (!directory || !pattern) {
        co_return QStringLiteral("Error: missing directory or pattern");
    }
    const std::optional<QString> find = programPath(QStringLiteral("find"));
    if (!find) {
        co_return ProgramScript::notInstalledText(QStringLiteral("find"));
    }
    // The pattern is the value of -name whatever it looks like; the folder is absolute.
    const QStringList vector{
        ToolPaths::resolvePath(*directory, context.workingDirectory),
        QStringLiteral("-name"),
        *pattern,
        QStringLiteral("-not"),
        QStringLiteral("-path"),
        QStringLiteral("*/.git/*"),
        QStringLiteral("-not"),
        QStringLiteral("-path"),
        QStringLiteral("*/node_modules/*"),
    };
    QCoro::Task<QString> found =
        runner_->runProcess(*find, vector, std::nullopt, kLineCap, context.cancellation);
    co_return co_await found;
}

} // namespace tolva
