#include "tools/exec/protected_write_guard.h"

#include "core/exec_approvals.h"
#include "os/paths.h"
#include "tools/exec/path_change_watch.h"
#include "tools/exec/sorted_walk.h"
#include "tools/exec/tool_arguments.h"
#include "tools/exec/tool_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <array>
#include <climits>
#include <fcntl.h>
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

// Tools that write exactly the file they name: a folder there makes them fail, so
// what a folder holds need not be searched for them.
constexpr QStringView kFileOnlyTools[] = {u"write_file", u"edit_file", u"create_file", u"append_file"};

// The shell start-up files in the home folder that a login or interactive shell
// of the user reads.
constexpr QStringView kShellStartupFiles[] = {u".zshenv",  u".zprofile", u".zshrc",  u".zlogin",
                                              u".zlogout", u".profile",  u".bashrc", u".bash_profile"};

bool lstatItem(const QString& path, struct stat& status) {
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

bool itemExists(const QString& path) {
    struct stat status {};
    return lstatItem(path, status);
}

// Both sides lower-cased: the protected names compare without regard to letter
// case, and so does everything else, which only errs on the side of asking.
bool liesBelowOrIs(QStringView path, QStringView folder) {
    if (folder == u"/") {
        return true;
    }
    return path.startsWith(folder) && (path.size() == folder.size() || path.at(folder.size()) == u'/');
}

bool liesBelow(QStringView path, QStringView folder) {
    return path != folder && liesBelowOrIs(path, folder);
}

bool isProtectedName(const QString& lowered) {
    return lowered.endsWith(u"/soul.md") || lowered.endsWith(u"/mind.md") || lowered.endsWith(u"/.tolva/skills") ||
           lowered.contains(u"/.tolva/skills/") || lowered.contains(u"/skills/skill-");
}

struct Location {
    QString path;
    bool exists = false;
    // The path lower-cased, as it is compared.
    QString lowered = path.toLower();
    bool operator==(const Location&) const = default;
};

// `path` with every link along it followed, as the system follows them; each
// path looked at on the way goes to `visited` when given. Components past the
// first missing one are taken as they stand.
QString followLinks(const QString& path, QStringList* visited) {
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
        if (visited) {
            visited->append(candidate);
        }
        struct stat status {};
        if (followed < kMaxLinksFollowed && lstatItem(candidate, status) && S_ISLNK(status.st_mode)) {
            std::array<char, PATH_MAX> buffer{};
            const ssize_t length = ::readlink(QFile::encodeName(candidate).constData(), buffer.data(), buffer.size());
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

// The system's own answer for a path that exists: it walks the links in one call
// and names the result. Nothing when the path is not there or cannot be named so.
std::optional<QString> systemResolved(const QString& path) {
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_PATH | O_CLOEXEC);
    if (descriptor < 0) {
        return std::nullopt;
    }
    std::array<char, PATH_MAX> buffer{};
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(descriptor);
    const ssize_t length = ::readlink(self.constData(), buffer.data(), buffer.size());
    ::close(descriptor);
    if (length <= 0 || std::size_t(length) >= buffer.size() || buffer[0] != '/') {
        return std::nullopt;
    }
    return QFile::decodeName(QByteArray(buffer.data(), length));
}

Location locate(const QString& absolute) {
    if (std::optional<QString> resolved = systemResolved(absolute)) {
        return {*std::move(resolved), true};
    }
    QString resolved = followLinks(absolute, nullptr);
    const bool exists = itemExists(resolved);
    return {std::move(resolved), exists};
}

// Whether the folder's tree holds an item protected by its name. Links inside it
// are not followed: removing or moving the folder leaves what they point to alone.
bool treeHoldsProtectedName(const QString& folder) {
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

// The protected items of one environment and working directory, each as written
// and where it really is, kept while nothing on the way to them changes.
class ProtectedWriteGuard::ResolvedItems {
public:
    QList<Location> current(const QString& workingDirectory) {
        const QByteArrayList key{qgetenv("HOME"), qgetenv("XDG_DATA_HOME"), qgetenv("ZDOTDIR"),
                                 workingDirectory.toUtf8()};
        const QMutexLocker lock(&mutex_);
        if (!built_ || key != key_ || watch_.changed()) {
            built_ = rebuild(workingDirectory);
            key_ = key;
        }
        return locations_;
    }

private:
    struct Resolution {
        QList<Location> locations;
        // Every path looked at on the way, and where each item leads.
        QStringList paths;
        bool operator==(const Resolution&) const = default;
    };

    static Resolution resolve(const QString& workingDirectory) {
        Resolution resolution;
        for (const QString& item : protectedItems(workingDirectory)) {
            const QString written = QDir::cleanPath(item);
            resolution.paths.append(written);
            const QString real = followLinks(written, &resolution.paths);
            const bool exists = itemExists(real);
            resolution.locations.append({written, exists});
            if (real != written) {
                resolution.locations.append({real, exists});
            }
            resolution.paths.append(real);
        }
        return resolution;
    }

    // Whether what was learnt may be kept: resolved again once the watch is set, so
    // a change made before the watch saw it cannot go unnoticed.
    bool rebuild(const QString& workingDirectory) {
        const Resolution first = resolve(workingDirectory);
        watch_.watch(first.paths);
        const Resolution second = resolve(workingDirectory);
        locations_ = second.locations;
        return second == first;
    }

    QMutex mutex_;
    bool built_ = false;
    QByteArrayList key_;
    QList<Location> locations_;
    PathChangeWatch watch_;
};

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
    return isProtectedName(path.toLower());
}

QStringList ProtectedWriteGuard::protectedItems(const QString& workingDirectory) {
    const QString home = Paths::home();
    QStringList items;
    const auto identityOf = [&items](const QString& tolvaFolder) {
        items.append(tolvaFolder + QStringLiteral("/skills"));
        items.append(tolvaFolder + QStringLiteral("/SOUL.md"));
        items.append(tolvaFolder + QStringLiteral("/MIND.md"));
    };
    identityOf(Paths::tolvaHome());
    if (!workingDirectory.isEmpty()) {
        identityOf(QDir::cleanPath(ToolPaths::resolvePath(QStringLiteral(".tolva"), workingDirectory)));
    }
    items.append(Paths::tolvaHome() + QStringLiteral("/mcp-servers.json"));
    items.append(Paths::applicationSupport());
    items.append(ExecApprovalsStorage::fileURL());
    for (const QStringView name : kShellStartupFiles) {
        items.append(home + u'/' + name.toString());
    }
    // Without ZDOTDIR zsh reads its files from the home folder, listed above.
    const QString zdotdir = qEnvironmentVariable("ZDOTDIR");
    if (QDir::isAbsolutePath(zdotdir) && QDir::cleanPath(zdotdir) != home) {
        items.append(QDir::cleanPath(zdotdir));
    }
    return items;
}

QString ProtectedWriteGuard::resolvingLinks(const QString& path) {
    return followLinks(path, nullptr);
}

ProtectedWriteGuard::ProtectedWriteGuard() : resolved_(std::make_unique<ResolvedItems>()) {}

ProtectedWriteGuard::~ProtectedWriteGuard() = default;

std::optional<QString> ProtectedWriteGuard::protectedWriteTarget(const QString& toolName,
                                                                 const QJsonObject& arguments,
                                                                 const QString& workingDirectory) const {
    const QStringList targets = writeTargets(toolName, arguments);
    if (targets.isEmpty()) {
        return std::nullopt;
    }
    const QList<Location> items = resolved_->current(workingDirectory);
    const bool fileOnly = std::ranges::find(kFileOnlyTools, QStringView(toolName)) != std::end(kFileOnlyTools);
    for (const QString& target : targets) {
        // Resolved as the tools resolve their path arguments; an unknown "~user"
        // stays relative and so lands below the process's current folder.
        QString absolute = ToolPaths::resolvePath(target, workingDirectory);
        if (!absolute.startsWith(u'/')) {
            absolute = QDir::currentPath() + u'/' + absolute;
        }
        const QString standardized = QDir::cleanPath(absolute);
        const QString loweredStandardized = standardized.toLower();
        if (isProtectedName(loweredStandardized)) {
            return standardized;
        }
        // From the path as given: a ".." after a link leaves the link's target,
        // not the link's folder.
        const Location real = locate(absolute);
        if (isProtectedName(real.lowered)) {
            return real.path;
        }
        for (const Location& item : items) {
            // In or at an item; a folder that holds one; or a place not there yet
            // where whatever is put would hold one.
            if (liesBelowOrIs(real.lowered, item.lowered) || liesBelowOrIs(loweredStandardized, item.lowered) ||
                ((item.exists || !real.exists) && liesBelow(item.lowered, real.lowered))) {
                return real.path;
            }
        }
        if (!fileOnly && real.exists && treeHoldsProtectedName(real.path)) {
            return real.path;
        }
    }
    return std::nullopt;
}

} // namespace tolva
