#include "tools/exec/protected_write_guard.h"

#include "os/paths.h"
#include "tools/exec/sorted_walk.h"
#include "tools/exec/tool_arguments.h"
#include "tools/exec/tool_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <array>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace tolva {

namespace {

// Past this many links a path is taken as it stands, as the system gives up with ELOOP.
constexpr int kMaxLinksFollowed = 40;

// The argument keys that name what each tool writes. Tools whose target depends
// on more than one argument are handled in writeTargets().
struct WritingTool {
    QStringView name;
    std::initializer_list<QStringView> keys;
};

const WritingTool kWritingTools[] = {
    {u"write_file", {u"path"}},
    {u"edit_file", {u"path"}},
    {u"create_file", {u"path"}},
    {u"delete_file", {u"path"}},
    {u"move_file", {u"source", u"destination"}},
    {u"copy_file", {u"destination"}},
    {u"find_and_replace", {u"directory"}},
    {u"append_file", {u"path"}},
    {u"compress_files", {u"output"}},
    {u"extract_archive", {u"destination"}},
    {u"browser_screenshot", {u"output_path"}},
    {u"tts_speak", {u"output_path"}},
    {u"qr_generate", {u"output_path"}},
    {u"download_file", {u"path"}},
    {u"run_format", {u"path"}},
    {u"git_checkout", {u"paths"}},
    {u"image_resize", {}},
    {u"image_convert", {u"output_path"}},
    {u"write_env_file", {u"path"}},
    {u"backup_file", {}},
    {u"regex_replace", {u"path"}},
    {u"xcrun_simctl", {u"output_path"}},
    {u"swift_format", {}},
    {u"swift_lint", {}},
};

// A string, or each string of an array.
void appendPaths(const QJsonValue& value, QStringList& paths) {
    if (value.isString()) {
        paths.append(value.toString());
    } else if (value.isArray()) {
        for (const QJsonValue& element : value.toArray()) {
            if (element.isString()) {
                paths.append(element.toString());
            }
        }
    }
}

bool lstatItem(const QString& path, struct stat& status) {
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

bool itemExists(const QString& path) {
    struct stat status {};
    return lstatItem(path, status);
}

// Compared as the protected names are: without regard to letter case.
bool liesBelowOrIs(const QString& path, const QString& folder) {
    if (folder == u'/') {
        return true;
    }
    return path.compare(folder, Qt::CaseInsensitive) == 0 ||
           path.startsWith(folder + u'/', Qt::CaseInsensitive);
}

// The agent's own identity and skill items, where they exist, as the system
// reaches them.
QStringList existingIdentityItems(const QString& workingDirectory) {
    QStringList folders{Paths::tolvaHome()};
    if (!workingDirectory.isEmpty()) {
        folders.append(workingDirectory + QStringLiteral("/.tolva"));
    }
    QStringList items;
    for (const QString& folder : folders) {
        for (const char16_t* name : {u"skills", u"SOUL.md", u"MIND.md"}) {
            const QString item = ProtectedWriteGuard::resolvingLinks(
                QDir::cleanPath(folder + u'/' + QString::fromUtf16(name)));
            if (itemExists(item)) {
                items.append(item);
            }
        }
    }
    return items;
}

// Whether the folder holds a protected item. Links inside it are not followed:
// removing or moving the folder leaves what they point to alone.
bool holdsProtectedItem(const QString& folder, const QString& workingDirectory) {
    const QStringList identity = existingIdentityItems(workingDirectory);
    for (const QString& item : identity) {
        if (item.compare(folder, Qt::CaseInsensitive) != 0 && liesBelowOrIs(item, folder)) {
            return true;
        }
    }
    if (!QFileInfo(folder).isDir()) {
        return false;
    }
    qsizetype seen = 0;
    bool found = false;
    SortedWalk::walk(folder, [&](const SortedWalk::Entry& entry) {
        using Step = SortedWalk::Step;
        if (++seen > ProtectedWriteGuard::kFolderEntryLimit) {
            found = true;
            return Step::stop;
        }
        const QString path = folder + u'/' + entry.relativePath;
        if (ProtectedWriteGuard::isProtectedPath(entry.isFolder ? path + u'/' : path)) {
            found = true;
            return Step::stop;
        }
        // Neither holds the agent's own files, and both can be very large.
        const QString name = QFileInfo(entry.relativePath).fileName();
        if (entry.isFolder && (name == u".git" || name == u"node_modules")) {
            return Step::skipContents;
        }
        return Step::descend;
    });
    return found;
}

} // namespace

const QStringList& ProtectedWriteGuard::writingTools() {
    static const QStringList names = [] {
        QStringList list;
        for (const WritingTool& tool : kWritingTools) {
            list.append(tool.name.toString());
        }
        return list;
    }();
    return names;
}

QStringList ProtectedWriteGuard::writeTargets(const QString& toolName, const QJsonObject& arguments) {
    QStringList paths;
    const ToolArguments read(arguments);
    if (toolName == u"image_resize") {
        // Without an output path the image is resized in place.
        if (const std::optional<QString> output = read.text(u"output_path")) {
            paths.append(*output);
        } else {
            appendPaths(arguments.value(u"path"), paths);
        }
    } else if (toolName == u"backup_file") {
        if (const std::optional<QString> path = read.text(u"path")) {
            paths.append(*path + read.text(u"suffix").value_or(QStringLiteral(".bak")));
        }
    } else if (toolName == u"swift_format" || toolName == u"swift_lint") {
        // They change files only when told to.
        if (read.flag(toolName == u"swift_format" ? u"in_place" : u"fix").value_or(false)) {
            appendPaths(arguments.value(u"path"), paths);
        }
    } else {
        for (const WritingTool& tool : kWritingTools) {
            if (tool.name == toolName) {
                for (const QStringView key : tool.keys) {
                    appendPaths(arguments.value(key), paths);
                }
                break;
            }
        }
    }
    return paths;
}

bool ProtectedWriteGuard::isProtectedPath(const QString& path) {
    const QString lowered = path.toLower();
    const QString asFolder = lowered + u'/';
    return lowered.endsWith(u"/soul.md") || lowered.endsWith(u"/mind.md") ||
           asFolder.contains(u"/.tolva/skills/") || lowered.contains(u"/skills/skill-");
}

QString ProtectedWriteGuard::resolvingLinks(const QString& path) {
    QStringList pending = path.split(u'/', Qt::SkipEmptyParts);
    // Empty while at the root.
    QString resolved;
    int followed = 0;
    while (!pending.isEmpty()) {
        const QString component = pending.takeFirst();
        if (component == u'.') {
            continue;
        }
        if (component == QStringLiteral("..")) {
            resolved.truncate(std::max<qsizetype>(0, resolved.lastIndexOf(u'/')));
            continue;
        }
        const QString candidate = resolved + u'/' + component;
        struct stat status {};
        if (followed < kMaxLinksFollowed && lstatItem(candidate, status) && S_ISLNK(status.st_mode)) {
            std::array<char, PATH_MAX> buffer{};
            const ssize_t length =
                ::readlink(QFile::encodeName(candidate).constData(), buffer.data(), buffer.size());
            if (length > 0 && std::size_t(length) < buffer.size()) {
                ++followed;
                const QString target = QFile::decodeName(QByteArray(buffer.data(), length));
                pending = target.split(u'/', Qt::SkipEmptyParts) + pending;
                if (target.startsWith(u'/')) {
                    resolved.clear();
                }
                continue;
            }
        }
        resolved = candidate;
    }
    return resolved.isEmpty() ? QStringLiteral("/") : resolved;
}

std::optional<QString> ProtectedWriteGuard::protectedWriteTarget(const QString& toolName,
                                                                 const QJsonObject& arguments,
                                                                 const QString& workingDirectory) const {
    for (const QString& target : writeTargets(toolName, arguments)) {
        // Resolved as the tools resolve their path arguments; an unknown "~user"
        // stays relative and so lands below the process's current folder.
        const QString absolute =
            QDir::current().absoluteFilePath(ToolPaths::resolvePath(target, workingDirectory));
        const QString standardized = QDir::cleanPath(absolute);
        if (isProtectedPath(standardized)) {
            return standardized;
        }
        // From the path as given: a ".." after a link leaves the link's target,
        // not the link's folder.
        const QString resolved = resolvingLinks(absolute);
        if (isProtectedPath(resolved) || holdsProtectedItem(resolved, workingDirectory)) {
            return resolved;
        }
    }
    return std::nullopt;
}

} // namespace tolva
