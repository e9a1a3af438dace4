#include "sandbox/confinement_sandbox.h"

#include "os/git_work_tree.h"
#include "os/paths.h"
#include "os/program_paths.h"
#include "sandbox/confine_helper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QSaveFile>
#include <QUrl>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tolva::ConfinementSandbox {

namespace {

// How deep module names with slashes and modules of modules are followed.
constexpr int kModuleDepth = 8;
// A sandbox that does not start in this time will not start.
constexpr int kProbeBoundMs = 10000;

QString absoluteVariable(const char* name, FileSightings* seen = nullptr) {
    const QString value = qEnvironmentVariable(name);
    return QDir::isAbsolutePath(value) ? realPath(value, seen) : QString();
}

// The real path of `name` in the folder whose real path is `folder`: the
// path itself unless it names a link; none where nothing is there.
QString realEntry(const QString& folder, const QString& name, FileSightings* seen) {
    const QString path = folder + u'/' + name;
    if (seen) {
        seen->saw(path);
    }
    struct stat status{};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0) {
        return QString();
    }
    return S_ISLNK(status.st_mode) ? realPath(path, seen) : path;
}

bool isSocket(const QString& real) {
    struct stat status{};
    return !real.isEmpty() && ::stat(QFile::encodeName(real).constData(), &status) == 0 &&
           S_ISSOCK(status.st_mode);
}

// The folders the user's session and the system keep their sockets in, beside
// /tmp and /dev/shm, which the run has of its own: the whole of /run (the
// session's bus and runtime folder, the system bus, screen's sessions, the
// databases' and daemons' sockets), and /var/run where it is a folder of its
// own. A read-only folder would not do: connect() to a socket needs no write.
QStringList socketFolders(FileSightings* seen) {
    QStringList folders;
    for (const QString& folder : {QStringLiteral("/run"), QStringLiteral("/var/run")}) {
        const QString real = realPath(folder, seen);
        if (QFileInfo(real).isDir() && real != u"/" && !isBeneath(real, folders)) {
            folders.append(real);
        }
    }
    return folders;
}

// The unix socket paths of a bus address list ("unix:path=/run/...,guid=...;...").
QStringList busSocketPaths(const QString& addresses) {
    QStringList paths;
    for (const QString& address : addresses.split(u';', Qt::SkipEmptyParts)) {
        if (!address.startsWith(u"unix:")) {
            continue;
        }
        for (const QString& pair : address.mid(5).split(u',', Qt::SkipEmptyParts)) {
            if (pair.startsWith(u"path=")) {
                paths.append(QUrl::fromPercentEncoding(pair.mid(5).toUtf8()));
            }
        }
    }
    return paths;
}

// The entries of `folder` that are or may lead to a socket: sockets, links,
// and those the file system does not say the kind of.
QStringList socketCandidates(const QString& folder, FileSightings* seen) {
    QStringList candidates;
    if (seen) {
        seen->listed(folder);
    }
    DIR* const listing = ::opendir(QFile::encodeName(folder).constData());
    if (listing == nullptr) {
        return candidates;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const bool dots = std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0;
        if (!dots && (entry->d_type == DT_SOCK || entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN)) {
            candidates.append(folder + u'/' + QFile::decodeName(entry->d_name));
        }
    }
    ::closedir(listing);
    return candidates;
}

// The sockets the session's variables name, and those the agents keep in the
// home folder; each a real path.
QStringList sessionSockets(FileSightings* seen) {
    QStringList named{qEnvironmentVariable("SSH_AUTH_SOCK"),
                      qEnvironmentVariable("GPG_AGENT_INFO").section(u':', 0, 0)};
    named += busSocketPaths(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
    named += busSocketPaths(qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS"));
    for (const QString& folder :
         {Paths::home() + QStringLiteral("/.gnupg"), Paths::home() + QStringLiteral("/.ssh")}) {
        named += socketCandidates(folder, seen);
    }
    QStringList sockets;
    for (const QString& path : std::as_const(named)) {
        const QString real = QDir::isAbsolutePath(path) ? realPath(path, seen) : QString();
        if (isSocket(real) && !sockets.contains(real)) {
            sockets.append(real);
        }
    }
    return sockets;
}

struct Guard {
    QString path;
    bool readOnly;
};

void guardModules(const QString& folder, int depth, QList<Guard>& guards, FileSightings* seen);

// Made where absent, so that the program finds it read-only and cannot make
// one that git would honour: an empty hooks folder and info folder, an empty
// config.worktree (read only once the setting is on) and a commondir holding
// "." (taken against the git folder, so it names the folder itself). Made in
// the user's git folder and left there: a read-only bind needs a file to
// cover. Neither worktrees/ nor modules/ is made: git would then refuse to add
// the first linked work tree or submodule in a run, while a present one stays
// writable for them.
void makePlaceholders(const QString& gitDir) {
    for (const QString& folder : {QStringLiteral("hooks"), QStringLiteral("info")}) {
        const QString path = gitDir + u'/' + folder;
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
            QDir().mkdir(path);
        }
    }
    for (const auto& [name, content] : {std::pair{QStringLiteral("config.worktree"), QByteArray()},
                                        std::pair{QStringLiteral("commondir"), QByteArrayLiteral(".\n")}}) {
        QFile made(gitDir + u'/' + name);
        if (!QFileInfo::exists(made.fileName()) && !QFileInfo(made.fileName()).isSymLink() &&
            made.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            made.write(content);
        }
    }
}

// A git folder: itself bound onto itself, so it can be neither renamed nor
// replaced, and what git runs or reads its settings or its common folder from
// read-only, placeholders and all. `gitDir` is a real path.
void guardGitFolder(const QString& gitDir, int depth, QList<Guard>& guards, FileSightings* seen) {
    if (seen) {
        seen->saw(gitDir);
    }
    guards.append({gitDir, false});
    makePlaceholders(gitDir);
    for (const QString& entry :
         {QStringLiteral("hooks"), QStringLiteral("config"), QStringLiteral("config.worktree"),
          QStringLiteral("info"), QStringLiteral("commondir")}) {
        if (const QString real = realEntry(gitDir, entry, seen); !real.isEmpty()) {
            guards.append({real, true});
        }
    }
    if (seen) {
        seen->listed(gitDir + QStringLiteral("/worktrees"));
    }
    const QStringList worktrees = QDir(gitDir + QStringLiteral("/worktrees"))
                                      .entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    // A linked work tree's own folder: bound onto itself, so that it can be
    // neither renamed nor replaced, its settings and the files that say where
    // its work tree and its clone are read-only (pointed elsewhere, the user's
    // git there would take another folder's hooks). Its HEAD, index and logs
    // stay writable, as git writes them while it works.
    for (const QString& worktree : worktrees) {
        const QString folder = gitDir + QStringLiteral("/worktrees/") + worktree;
        if (const QString real = realEntry(gitDir + QStringLiteral("/worktrees"), worktree, seen);
            real == folder) {
            guards.append({folder, false});
        }
        for (const QString& entry :
             {QStringLiteral("config.worktree"), QStringLiteral("gitdir"), QStringLiteral("commondir")}) {
            if (const QString real = realPath(folder + u'/' + entry, seen); !real.isEmpty()) {
                guards.append({real, true});
            }
        }
    }
    guardModules(gitDir + QStringLiteral("/modules"), depth + 1, guards, seen);
}

// The git folders of submodules: each folder holding HEAD is one; any other
// is part of a module name with slashes.
void guardModules(const QString& folder, int depth, QList<Guard>& guards, FileSightings* seen) {
    if (depth > kModuleDepth) {
        return;
    }
    if (seen) {
        seen->listed(folder);
    }
    const QStringList entries =
        QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
    for (const QString& entry : entries) {
        const QString inner = folder + u'/' + entry;
        if (seen) {
            seen->saw(inner + QStringLiteral("/HEAD"));
        }
        if (QFileInfo(inner + QStringLiteral("/HEAD")).isFile()) {
            guardGitFolder(inner, depth, guards, seen);
        } else {
            guardModules(inner, depth + 1, guards, seen);
        }
    }
}

// What decides what git runs when the user next works in the work tree
// `project` (a real path): the hooks and settings of its repository and its
// submodules. Missing ones are made where the program could otherwise make them.
void guardRepository(const QString& project, QList<Guard>& guards, FileSightings* seen) {
    const QString gitPath = project + QStringLiteral("/.git");
    if (seen) {
        seen->saw(gitPath);
    }
    const QFileInfo git(gitPath);
    if (git.isDir() && !git.isSymLink()) {
        // Emptiness is what is looked at: a repository made in it since
        // makes the answer anew.
        if (seen) {
            seen->listed(gitPath);
        }
        // No repository (git takes an empty folder for none): the run's
        // placeholder goes over it, and nothing is made in it.
        if (GitWorkTree::lacksRepository(project)) {
            return;
        }
    }
    if (git.isDir()) {
        guardGitFolder(realPath(gitPath, seen), 0, guards, seen);
    } else if (git.isFile()) {
        // "gitdir: ..." names the repository's folder: pointed elsewhere, git
        // would take hooks from there.
        guards.append({realPath(gitPath, seen), true});
        // A linked work tree writes into the clone's git folder (the run may):
        // what decides what runs there is guarded as in the clone's own.
        if (const std::optional<GitWorkTree> tree = GitWorkTree::at(project); tree && tree->isLinked()) {
            if (const QString common = realPath(tree->commonDir, seen); !common.isEmpty()) {
                guardGitFolder(common, 0, guards, seen);
            }
        }
    }
}

// What decides what runs when the user next works in the project: the git
// guards of its repository and of those `inside` it (real paths), and Tolva's
// own .tolva, made where missing.
QList<Guard> projectGuards(const QString& project, const QStringList& inside, FileSightings* seen) {
    QList<Guard> guards;
    // The repositories found inside the project too: the user's own git run
    // there would take their hooks and settings as it takes the project's.
    for (const QString& tree : QStringList{project} + inside) {
        guardRepository(tree, guards, seen);
    }
    const QString tolva = project + QStringLiteral("/.tolva");
    if (!QFileInfo::exists(tolva) && !QFileInfo(tolva).isSymLink()) {
        QDir().mkdir(tolva);
    }
    if (const QString real = realEntry(project, QStringLiteral(".tolva"), seen); !real.isEmpty()) {
        guards.append({real, true});
    }
    return guards;
}

// The file system as it is, with a /dev and a /proc of the sandbox's own, in
// PID and IPC namespaces of its own.
QStringList namespaces() {
    return {QStringLiteral("--dev"), QStringLiteral("/dev"),          QStringLiteral("--proc"),
            QStringLiteral("/proc"), QStringLiteral("--unshare-pid"), QStringLiteral("--unshare-ipc")};
}

// Why the sandbox could not be made, from what its maker printed.
QString sandboxRefusal(const QString& printed) {
    const QString line = printed.trimmed().section(u'\n', 0, 0);
    if (line.contains(QStringLiteral("namespace"), Qt::CaseInsensitive) ||
        line.contains(QStringLiteral("uid map"), Qt::CaseInsensitive) ||
        line.contains(QStringLiteral("setgroups"), Qt::CaseInsensitive)) {
        return QStringLiteral("user namespaces are disabled (%1)").arg(line);
    }
    return QStringLiteral("the sandbox could not be made (%1)")
        .arg(line.isEmpty() ? QStringLiteral("no reason given") : line);
}

} // namespace

namespace {

// The helper started in a sandbox of `more` besides its namespaces, told to end
// at once (told so first where it makes the sandbox itself).
std::expected<void, QString> probeWith(const Maker& maker, const QStringList& more) {
    const QStringList mounts =
        namespaces() + QStringList{QStringLiteral("--tmpfs"), QStringLiteral("/tmp")} + more;
    Start start =
        startIn(maker, mounts, maker.bwrap ? QStringList{QStringLiteral("--probe")} : QStringList());
    if (!maker.bwrap) {
        start.arguments.prepend(QStringLiteral("--probe"));
    }
    QProcess sandbox;
    sandbox.setProcessChannelMode(QProcess::MergedChannels);
    sandbox.setStandardInputFile(QProcess::nullDevice());
    // The question is whether a sandbox can be made, not whether the folder
    // the application was started in is seen from one: a run enters its own
    // folder, and a folder under /tmp is hidden in every sandbox.
    sandbox.setWorkingDirectory(QStringLiteral("/"));
    sandbox.start(start.program, start.arguments);
    if (!sandbox.waitForFinished(kProbeBoundMs)) {
        sandbox.kill();
        sandbox.waitForFinished(kProbeBoundMs);
        return std::unexpected(QStringLiteral("the sandbox did not start"));
    }
    if (sandbox.exitStatus() != QProcess::NormalExit || sandbox.exitCode() != 0) {
        return std::unexpected(sandboxRefusal(QString::fromLocal8Bit(sandbox.readAll())));
    }
    return {};
}

// The address slirp4netns answers name lookups at, in its network.
constexpr QStringView kUserNetworkResolver = u"10.0.2.3";

// A resolver's configuration that names the user-mode network's resolver,
// with the system's search domains and options: written once per process in
// Tolva's private temporary folder, and again where it has gone. None where
// it cannot be.
QString userNetworkResolverFile() {
    static QMutex mutex;
    static QString made;
    const QMutexLocker lock(&mutex);
    if (!made.isEmpty() && QFileInfo(made).isFile()) {
        return made;
    }
    const std::expected<QString, QString> temporary = Paths::privateTemporary();
    if (!temporary) {
        return QString();
    }
    QByteArray text = "nameserver " + kUserNetworkResolver.toLatin1() + '\n';
    QFile system(QStringLiteral("/etc/resolv.conf"));
    if (system.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : system.readAll().split('\n')) {
            const QByteArray kept = line.trimmed();
            if (kept.startsWith("search") || kept.startsWith("domain") || kept.startsWith("options")) {
                text += kept + '\n';
            }
        }
    }
    QSaveFile file(*temporary + QStringLiteral("/resolv.conf"));
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        return QString();
    }
    made = file.fileName();
    return made;
}

} // namespace

std::expected<void, QString> probe(const Maker& maker) {
    return probeWith(maker, {});
}

std::expected<void, QString> probeNetwork(const Maker& maker, ConfinedNetwork network,
                                          const QString& userNetwork) {
    if (network == ConfinedNetwork::internet && maker.bwrap) {
        return std::unexpected(
            QStringLiteral("bubblewrap makes the sandbox here, and runs no user-mode network"));
    }
    if (network == ConfinedNetwork::internet && userNetwork.isEmpty()) {
        return std::unexpected(QStringLiteral("slirp4netns is not installed"));
    }
    QStringList options{QStringLiteral("--unshare-net")};
    if (network == ConfinedNetwork::internet) {
        options += {QStringLiteral("--user-network"), userNetwork};
    }
    return probeWith(maker, options);
}

QStringList networkOptions(const Maker& maker, ConfinedNetwork network, const QString& userNetwork,
                           FileSightings* seen) {
    QStringList options{QStringLiteral("--unshare-net")};
    if (network == ConfinedNetwork::none || maker.bwrap) {
        return options;
    }
    options += {QStringLiteral("--user-network"), userNetwork};
    const QString resolver = userNetworkResolverFile();
    const QString systemResolver = realPath(QStringLiteral("/etc/resolv.conf"), seen);
    if (!resolver.isEmpty() && !systemResolver.isEmpty()) {
        if (seen) {
            seen->saw(resolver);
        }
        options += {QStringLiteral("--ro-bind"), resolver, systemResolver};
    }
    return options;
}

QStringList hostAddresses() {
    QStringList addresses;
    ifaddrs* interfaces = nullptr;
    if (::getifaddrs(&interfaces) != 0) {
        return addresses;
    }
    for (const ifaddrs* entry = interfaces; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr) {
            continue;
        }
        QByteArray bytes;
        if (entry->ifa_addr->sa_family == AF_INET) {
            const auto* const address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
            bytes = QByteArray(reinterpret_cast<const char*>(&address->sin_addr), 4);
            if (static_cast<unsigned char>(bytes[0]) == 127) {
                continue;
            }
        } else if (entry->ifa_addr->sa_family == AF_INET6) {
            const auto* const address = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
            if (IN6_IS_ADDR_LOOPBACK(&address->sin6_addr)) {
                continue;
            }
            bytes = QByteArray(reinterpret_cast<const char*>(&address->sin6_addr), 16);
        } else {
            continue;
        }
        const QString hex = QString::fromLatin1(bytes.toHex());
        if (!addresses.contains(hex)) {
            addresses.append(hex);
        }
    }
    ::freeifaddrs(interfaces);
    return addresses;
}

namespace {

// Tolva's own temporary folder, where it lies outside /tmp: it holds what other
// runs and Tolva itself keep there (a run's folder is shown again).
QString tolvaTemporary(FileSightings* seen) {
    const std::expected<QString, QString> temporary = Paths::privateTemporary();
    const QString real = temporary ? realPath(*temporary, seen) : QString();
    return real == u"/tmp" || real.startsWith(u"/tmp/") ? QString() : real;
}

} // namespace

QString realPath(const QString& path) {
    if (path.isEmpty()) {
        return QString();
    }
    const QByteArray encoded = QFile::encodeName(path);
    // The kernel resolves the whole path in one lookup and names what it found:
    // realpath() asks it about each folder of the path in turn.
    if (const int opened = ::open(encoded.constData(), O_PATH | O_CLOEXEC); opened >= 0) {
        char link[32];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", opened);
        char resolved[PATH_MAX];
        const ssize_t length = ::readlink(link, resolved, sizeof resolved);
        ::close(opened);
        // What is no path of the file (a /proc that is not mounted, a file
        // unlinked since it was opened) is left to realpath().
        const QByteArrayView name(resolved, length > 0 ? length : 0);
        if (length > 0 && length < ssize_t(sizeof resolved) && resolved[0] == '/' &&
            !name.endsWith(" (deleted)")) {
            return QFile::decodeName(name.toByteArray());
        }
    } else if (errno == ENOENT || errno == ENOTDIR) {
        return QString();
    }
    char* const resolved = ::realpath(encoded.constData(), nullptr);
    if (resolved == nullptr) {
        return QString();
    }
    QString real = QFile::decodeName(resolved);
    std::free(resolved);
    return real;
}

QString realPath(const QString& path, FileSightings* seen) {
    if (seen == nullptr || path.isEmpty()) {
        return realPath(path);
    }
    seen->saw(path);
    QString real = realPath(path);
    if (!real.isEmpty() && real != path) {
        seen->saw(real);
    }
    return real;
}

Hidden hidden(FileSightings* seen) {
    return Hidden{.socketFolders = socketFolders(seen),
                  .temporary = tolvaTemporary(seen),
                  .runtime = absoluteVariable("XDG_RUNTIME_DIR", seen)};
}

QStringList closedPlaces(const Hidden& hidden) {
    QStringList closed = hidden.socketFolders;
    // The display's and the session manager's sockets, where the system keeps
    // them in /tmp.
    closed += {QStringLiteral("/tmp/.X11-unix"), QStringLiteral("/tmp/.ICE-unix")};
    for (const QString& folder : {hidden.temporary, hidden.runtime}) {
        if (!folder.isEmpty()) {
            closed.append(folder);
        }
    }
    closed.removeDuplicates();
    return closed;
}

bool isBeneath(const QString& real, const QStringList& roots) {
    return std::ranges::any_of(roots, [&real](const QString& root) {
        return real == root || real.startsWith(root == u"/" ? root : root + u'/');
    });
}

std::optional<FileIdentity> identity(const QString& path) {
    struct stat status{};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        return std::nullopt;
    }
    return FileIdentity{status.st_dev, status.st_ino};
}

QStringList guardingMounts(const Layout& layout, FileSightings* seen) {
    QStringList mounts;
    // Only what the root shows is there: a socket of the session's that lies
    // in a folder shown is covered.
    for (const QString& socket : sessionSockets(seen)) {
        if (isBeneath(socket, layout.shown)) {
            mounts += {QStringLiteral("--ro-bind"), QStringLiteral("/dev/null"), socket};
        }
    }
    if (const QString keyring = absoluteVariable("GNOME_KEYRING_CONTROL", seen);
        QFileInfo(keyring).isDir() && isBeneath(keyring, layout.shown)) {
        mounts += {QStringLiteral("--tmpfs"), keyring};
    }
    if (!layout.project.isEmpty()) {
        for (const Guard& guard : projectGuards(layout.project, layout.inside, seen)) {
            mounts += {guard.readOnly ? QStringLiteral("--ro-bind") : QStringLiteral("--bind"), guard.path,
                       guard.path};
        }
    }
    return mounts;
}

const std::expected<Maker, QString>& maker() {
    static const std::expected<Maker, QString> found = []() -> std::expected<Maker, QString> {
        const std::optional<QString> helper = ConfineHelper::locate();
        if (!helper) {
            return std::unexpected(
                QStringLiteral("its helper %1 is not installed beside Tolva").arg(ConfineHelper::kName));
        }
        const Maker own{.helper = *helper, .bwrap = std::nullopt};
        const std::expected<void, QString> itself = probe(own);
        if (itself) {
            return own;
        }
        // A system may grant namespaces to bubblewrap alone.
        if (const std::optional<QString> bwrap = ProgramPaths::shared().resolve(QStringLiteral("bwrap"))) {
            const Maker around{.helper = *helper, .bwrap = *bwrap};
            if (probe(around)) {
                return around;
            }
        }
        return std::unexpected(itself.error());
    }();
    return found;
}

Start startIn(const Maker& maker, const QStringList& mounts, const QStringList& helperArguments) {
    if (maker.bwrap) {
        // Bubblewrap starts the helper inside the root it made: the helper is
        // shown there, read-only, beside what the run is allowed.
        return {*maker.bwrap,
                mounts +
                    QStringList{QStringLiteral("--ro-bind"), maker.helper, maker.helper,
                                QStringLiteral("--as-pid-1"), QStringLiteral("--"), maker.helper} +
                    helperArguments};
    }
    return {maker.helper, QStringList{QStringLiteral("--namespaces")} + mounts +
                              QStringList{QStringLiteral("--as-pid-1")} + helperArguments};
}

} // namespace tolva::ConfinementSandbox
