#include "os/background_scheduling.h"
#include "os/credential_places.h"
#include "os/git_work_tree.h"
#include "os/paths.h"
#include "os/program_paths.h"
#include "os/tolva_logger.h"
#include "os/user_defaults.h"
#include "sandbox/allowed_root.h"
#include "sandbox/confine_helper.h"
#include "sandbox/confined_start_report.h"
#include "sandbox/confinement_sandbox.h"
#include "sandbox/landlock_ruleset.h"
#include "sandbox/project_repositories.h"
#include "sandbox/repository_placeholders.h"
#include "sandbox/sandbox.h"
#include "sandbox/spare_sandbox.h"
#include "sandbox/toolchain_folders.h"

#include <QCoroFuture>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/close_range.h>
#include <mutex>
#include <poll.h>
#include <stop_token>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace tolva {

namespace {

std::atomic<CommandConfinement*> replacement{nullptr};

using ConfinementSandbox::realPath;

// A place granted to a confined child must not hold the home folder (`home`,
// by its real path): writes there are what confinement keeps from a program
// (start-up files, autostart entries, other repositories).
bool holdsHome(const QString& real, const QString& home) {
    return real == u"/" || real == home || (!home.isEmpty() && home.startsWith(real + u'/'));
}

QString absoluteVariable(const char* name) {
    const QString value = qEnvironmentVariable(name);
    return QDir::isAbsolutePath(value) ? QDir::cleanPath(value) : QString();
}

// The devices every program writes: the null device and its terminal. Those a
// program shares with others (the terminals, /dev/shm) are its own in the
// sandbox, and granted as they are only without one.
const QStringList& devices() {
    static const QStringList kDevices{QStringLiteral("/dev/null"), QStringLiteral("/dev/tty")};
    return kDevices;
}
const QStringList& sharedDevices() {
    static const QStringList kDevices{QStringLiteral("/dev/pts"), QStringLiteral("/dev/ptmx"),
                                      QStringLiteral("/dev/shm")};
    return kDevices;
}

// The variables that lead a program to the desktop's services: its display,
// buses, session manager, keyring and agents.
constexpr std::array<QStringView, 13> kDesktopAddresses{
    u"DISPLAY",
    u"WAYLAND_DISPLAY",
    u"WAYLAND_SOCKET",
    u"DBUS_SESSION_BUS_ADDRESS",
    u"DBUS_SYSTEM_BUS_ADDRESS",
    u"SSH_AUTH_SOCK",
    u"SSH_AGENT_PID",
    u"GPG_AGENT_INFO",
    u"XAUTHORITY",
    u"ICEAUTHORITY",
    u"SESSION_MANAGER",
    u"GNOME_KEYRING_CONTROL",
    u"AT_SPI_BUS_ADDRESS",
};

// The variables that say where the tools keep their caches, with the folder
// beneath the run's cache folder each is pointed at.
constexpr std::array<std::pair<QStringView, QStringView>, 4> kCacheVariables{{
    {u"XDG_CACHE_HOME", u"cache"},
    {u"npm_config_cache", u"npm"},
    {u"PIP_CACHE_DIR", u"pip"},
    {u"CARGO_HOME", u"cargo"},
}};

QString cacheHome() {
    const QString xdgCache = absoluteVariable("XDG_CACHE_HOME");
    return xdgCache.isEmpty() ? Paths::home() + QStringLiteral("/.cache") : xdgCache;
}

// What of ~/.ssh holds no secret and lets ssh reach a host with the user's agent.
bool isPublicSshFile(const QString& name) {
    return name == u"config" || name.startsWith(u"known_hosts") || name.endsWith(u".pub");
}

// A folder of the run's own, for a run without a sandbox: its temporary and
// runtime folders (private to the user, as a runtime folder must be).
std::expected<std::unique_ptr<QTemporaryDir>, QString> makeRunFolder() {
    const std::expected<QString, QString> temporary = Paths::privateTemporary();
    if (!temporary) {
        return std::unexpected(temporary.error());
    }
    auto folder = std::make_unique<QTemporaryDir>(*temporary + QStringLiteral("/confined-XXXXXX"));
    if (!folder->isValid()) {
        return std::unexpected(QStringLiteral("the run's temporary folder could not be made in ") +
                               *temporary);
    }
    for (const char* name : {"tmp", "runtime"}) {
        if (!QDir(folder->path()).mkdir(QString::fromLatin1(name))) {
            return std::unexpected(QStringLiteral("the run's temporary folder could not be made in ") +
                                   *temporary);
        }
    }
    QFile::setPermissions(folder->path() + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return folder;
}

// What a sandboxed run writes inside its sandbox: its /dev (with /dev/shm and
// its terminals), its temporary folder and its runtime folder.
QStringList insideWritable() {
    QStringList places{QStringLiteral("/dev"), ConfinementSandbox::kTemporaryFolder.toString()};
    if (const QString runtime = absoluteVariable("XDG_RUNTIME_DIR"); !runtime.isEmpty()) {
        places.append(runtime);
    }
    return places;
}

// The user-mode network's program, where it is installed; empty else.
QString userNetworkProgram() {
    return ProgramPaths::shared().resolve(QStringLiteral("slirp4netns")).value_or(QString());
}

using ConfinementSandbox::FileIdentity;
using ConfinementSandbox::identity;

// `place` and every folder above it, the root folder included.
QStringList withFoldersAbove(const QString& place) {
    QStringList folders;
    for (QString folder = place; folder != u"/" && !folder.isEmpty(); folder = QFileInfo(folder).path()) {
        folders.append(folder);
    }
    folders.append(QStringLiteral("/"));
    return folders;
}

} // namespace

using ConfinedStartReport::Kind;
using ConfinedStartReport::Record;

// Resolving a path costs a system call for each of its folders, for each
// folder of the search path at every start. A path's real one is kept with the
// file it named then, and taken again while the path and the real path both
// name that file: a real path that names another file now (a folder above it
// renamed since) is resolved afresh, so what is shown is what the path names.
// Resolved afresh at each start, a confined `true` took 0.1 to 0.3 ms more
// (median of what confinement adds: 2.48 ms instead of 2.36 and 2.20, in
// two runs of bench/command_confinement_bench.cpp,
// BM_StartTrueConfinedBesideUnconfined/network:0, release, machine loaded
// at once its cores).
class ProgramFolders {
public:
    QString realPathOf(const QString& path) {
        const std::optional<FileIdentity> file = identity(path);
        if (!file) {
            return QString();
        }
        {
            const QMutexLocker lock(&mutex_);
            if (const auto kept = known_.constFind(path);
                kept != known_.cend() && kept->file == *file && identity(kept->real) == file) {
                return kept->real;
            }
        }
        QString real = realPath(path);
        const QMutexLocker lock(&mutex_);
        if (known_.size() >= kMostKept) {
            known_.clear();
        }
        known_.insert(path, Known{.file = *file, .real = real});
        return real;
    }

private:
    static constexpr qsizetype kMostKept = 256;
    struct Known {
        FileIdentity file;
        QString real;
    };
    QMutex mutex_;
    QHash<QString, Known> known_;
};

ChildConfinement::ChildConfinement(std::shared_ptr<const LandlockRuleset> rules,
                                   std::unique_ptr<QTemporaryDir> runFolder, QList<Variable> environment,
                                   std::unique_ptr<const Sandbox> sandbox,
                                   std::function<void()> prepareNextRules, QStringList readable)
    : rules_(std::move(rules)), runFolder_(std::move(runFolder)), environment_(std::move(environment)),
      sandbox_(std::move(sandbox)), prepareNextRules_(std::move(prepareNextRules)),
      readable_(std::move(readable)) {}

// A start that never got as far as asking still leaves the next one its rules.
ChildConfinement::~ChildConfinement() {
    prepareNextRules();
}

void ChildConfinement::prepareNextRules() const {
    if (prepareNextRules_ && !nextRulesAsked_.test_and_set()) {
        prepareNextRules_();
    }
}

QString sandboxRealPath(const QString& path) {
    return ConfinementSandbox::realPath(path);
}

QString ChildConfinement::runFolder() const {
    return runFolder_ ? runFolder_->path() : QString();
}

// Made anew at each start: keeping the last environment adjusted showed no
// gain (bench/command_confinement_bench.cpp,
// BM_StartTrueConfinedBesideUnconfined, release, machine loaded at once its
// cores: within the run-to-run spread).
void ChildConfinement::adjust(QProcessEnvironment& environment) const {
    for (const QString& name : environment.keys()) {
        // npm reads its settings from the environment whatever their case.
        if (name.compare(u"npm_config_cache", Qt::CaseInsensitive) == 0) {
            environment.remove(name);
        }
    }
    for (const auto& [name, value] : environment_) {
        if (value) {
            environment.insert(name, *value);
        } else {
            environment.remove(name);
        }
    }
}

ChildConfinement::Start ChildConfinement::start(const QString& program, const QStringList& arguments,
                                                const QString& searchPath, const QString& realFolder,
                                                int report, bool detached) const {
    if (!sandbox_) {
        return {program, arguments};
    }
    QStringList vector = sandbox_->root;
    // The programs the start names must be there to be found, wherever they
    // lie outside what the root shows: the folders of the search path the
    // user's session sets, the program itself and a program handed to it (a
    // script runner's), each by itself and read-only. So must the folder it
    // works in and what else the gate judged the call to read: read-only, as
    // what it writes goes where the run may write, which the root shows
    // already.
    QStringList shown = sandbox_->shown;
    QStringList wanted;
    for (const QString& folder : searchPath.split(u':', Qt::SkipEmptyParts)) {
        // A relative entry names the working folder, shown by itself.
        if (QDir::isAbsolutePath(folder)) {
            wanted.append(folder);
        }
    }
    wanted.append(program);
    for (const QString& argument : arguments) {
        if (!QDir::isAbsolutePath(argument)) {
            continue;
        }
        const QFileInfo named(argument);
        if (named.isFile() && named.isExecutable()) {
            wanted.append(argument);
        }
    }
    wanted.removeDuplicates();
    QStringList reals;
    for (const QString& place : std::as_const(wanted)) {
        reals.append(sandbox_->programFolders ? sandbox_->programFolders->realPathOf(place)
                                              : realPath(place));
    }
    reals.append(realFolder);
    for (const QString& place : readable_) {
        reals.append(realPath(place));
    }
    QStringList bound;
    for (const QString& real : std::as_const(reals)) {
        // A folder that holds what is shown (the project's parent) covers it
        // read-only: what it covers is shown again over it.
        if (AllowedRoot::mayShow(real, sandbox_->places, shown, {.shown = true})) {
            const QStringList again = AllowedRoot::showAgainBeneath(vector, real);
            vector += {QStringLiteral("--ro-bind"), real, real};
            vector += again;
            shown.append(real);
            bound.append(real);
        }
    }
    vector += sandbox_->guarding;
    // Looked at now, at the hand-off: the folder it is mounted over stands on
    // the host while the run lives (heldWhileRunning()).
    QStringList placeholder;
    if (sandbox_->placeholder && GitWorkTree::lacksRepository(sandbox_->project)) {
        const QString place = RepositoryPlaceholders::placeOf(sandbox_->project);
        placeholder_ = sandbox_->placeholders ? sandbox_->placeholders->hold(sandbox_->project) : nullptr;
        if (sandbox_->maker.bwrap) {
            vector += {QStringLiteral("--perms"),      QStringLiteral("0555"),
                       QStringLiteral("--tmpfs"),      place,
                       QStringLiteral("--remount-ro"), place};
        } else {
            // After the sandbox made ahead was handed its run: it mounts no
            // folder that was not there when it was made.
            placeholder = {QStringLiteral("--placeholder"), place};
        }
    }
    // This computer's addresses as they are now: one that came since the last
    // start is unreachable too, and the sandbox made ahead no longer serves.
    if (sandbox_->userNetwork) {
        for (const QString& address : ConfinementSandbox::hostAddresses()) {
            vector += {QStringLiteral("--unreachable"), address};
        }
    }
    if (!detached) {
        // Ends the sandbox with the application, should it end first.
        vector.append(QStringLiteral("--die-with-parent"));
    }
    QStringList helper = placeholder;
    for (const auto& [places, rights] : {std::pair{&sandbox_->insideWritable, rules_->folderWriteRights()},
                                         std::pair{&sandbox_->insideReadable, rules_->readRights()}}) {
        // A ruleset that leaves reading as it was takes no rule for it.
        for (const QString& place : rights != 0 ? *places : QStringList()) {
            helper += {QString::number(rights), place};
        }
    }
    // A rule follows the path the run sees, and a folder bound into the
    // root has none of the rules of the folders above it outside: where reads
    // are bounded, each is readable by a rule of its own (none of them holds
    // a place the run may not read).
    if (const std::uint64_t reads = rules_->readRights(); reads != 0) {
        for (const QString& real : std::as_const(bound)) {
            helper += {QString::number(reads), real};
        }
    }
    helper.append(QStringLiteral("--"));
    helper.append(program);
    helper += arguments;
    const ConfinementSandbox::Start sandboxed = ConfinementSandbox::startIn(
        sandbox_->maker, vector,
        QStringList{QString::number(report), QString::number(rules_->descriptor())} + helper);
    return {.program = sandboxed.program,
            .arguments = sandboxed.arguments,
            .mounts = std::move(vector),
            .helperArguments = std::move(helper)};
}

std::optional<SandboxedProcess> ChildConfinement::startInSpare(const Start& start, int report,
                                                               const QString& realFolder,
                                                               const QProcessEnvironment& environment) const {
    if (!sandbox_ || !sandbox_->spares || start.mounts.isEmpty()) {
        return std::nullopt;
    }
    // The folder as a fresh sandbox's maker finds it, its links resolved; one
    // that is not there is left to a fresh start to say so.
    const QString& real = realFolder;
    if (real.isEmpty() || !QFileInfo(real).isDir()) {
        return std::nullopt;
    }
    std::unique_ptr<SpareSandbox> spare = sandbox_->spares->take(start.mounts);
    if (!spare) {
        return std::nullopt;
    }
    return SpareSandbox::hand(std::move(spare), {.report = report,
                                                 .ruleset = rules_->descriptor(),
                                                 .helperArguments = start.helperArguments,
                                                 .workingFolder = real,
                                                 .environment = sandbox_->spares->encoded(environment)});
}

void ChildConfinement::prepareSpare(const Start& start, void (*setUp)() noexcept) const {
    // After the hand-off: waking the thread that makes them is no part of the start.
    prepareNextRules();
    // A repository made in the project since the last walk is found for the
    // start after the next walk.
    if (sandbox_ && sandbox_->repositories && !sandbox_->project.isEmpty()) {
        sandbox_->repositories->refresh(sandbox_->project);
    }
    // Bubblewrap makes no sandbox that waits for its run.
    if (sandbox_ && sandbox_->spares && !sandbox_->maker.bwrap && !start.mounts.isEmpty()) {
        sandbox_->spares->prepare(sandbox_->maker, start.mounts, setUp);
    }
}

std::optional<QString> ChildConfinement::hiddenWorkingFolder(const QString& folder) const {
    return hiddenWorkingFolder(folder, realPath(folder));
}

std::optional<QString> ChildConfinement::hiddenWorkingFolder(const QString& folder,
                                                             const QString& real) const {
    // The root folder is the sandbox's own, and holds nothing of the user's.
    if (!sandbox_ || real.isEmpty() || real == u"/" || ConfinementSandbox::isBeneath(real, sandbox_->shown) ||
        AllowedRoot::mayShow(real, sandbox_->places, sandbox_->shown, {.shown = true})) {
        return std::nullopt;
    }
    return CommandConfinement::kFailurePrefix.toString() +
           QStringLiteral("the working folder '%1' is kept from confined programs (a folder of sockets, a "
                          "place of credentials, one that holds the home folder or one the sandbox has of "
                          "its own: /tmp, /dev); run it in the project")
               .arg(folder);
}

int ChildConfinement::applyInChild(int report, bool detached) const noexcept {
    // Only the standard streams reach the program: whatever else the
    // application holds open, its own or inherited, closes on exec.
    if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        return errno;
    }
    if (!sandbox_) {
        return rules_->restrictSelf();
    }
    // The sandbox's first process applies the rules and reports; it gets both.
    // Bare system calls: the child may run on the small stack of a vfork, where
    // the first call of a library function, which binds it, does not fit.
    if (::syscall(SYS_fcntl, rules_->descriptor(), F_SETFD, 0) != 0 ||
        ::syscall(SYS_fcntl, report, F_SETFD, 0) != 0) {
        return errno;
    }
    if (!detached) {
        // A stop request is for the program: the sandbox stays until the program
        // has ended, and the forced kill after the grace period ends the sandbox.
        ::signal(SIGTERM, SIG_IGN);
    }
    return 0;
}

ConfinementReport::ConfinementReport() {
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        reading_ = ends[0];
        writing_ = ends[1];
    }
}

ConfinementReport::~ConfinementReport() {
    for (const int end : {reading_, writing_}) {
        if (end >= 0) {
            ::close(end);
        }
    }
}

void ConfinementReport::applyInChild(const ChildConfinement& confinement, bool detached) const noexcept {
    const int error = writing_ < 0 ? EMFILE : confinement.applyInChild(writing_, detached);
    if (error == 0) {
        return;
    }
    if (writing_ >= 0) {
        const Record record{Kind::confinementFailed, error};
        [[maybe_unused]] const ssize_t written = ::write(writing_, &record, sizeof record);
    }
    ::_exit(127);
}

void ConfinementReport::closeWritingEnd() {
    if (writing_ >= 0) {
        ::close(writing_);
        writing_ = -1;
    }
}

bool ConfinementReport::read() const {
    bool any = false;
    Record record{};
    while (!ended_) {
        const ssize_t got = ::read(reading_, &record, sizeof record);
        if (got == 0) {
            ended_ = true;
            break;
        }
        if (got != ssize_t(sizeof record)) {
            if (got < 0 && errno == EINTR) {
                continue;
            }
            break;
        }
        any = true;
        switch (record.kind) {
        case Kind::confinementFailed:
            heard_.failure = CommandConfinement::kFailurePrefix.toString() +
                             QString::fromLocal8Bit(std::strerror(record.value));
            break;
        case Kind::startFailed:
            heard_.startFailed = true;
            break;
        case Kind::started:
            heard_.started = true;
            break;
        case Kind::ended:
            heard_.endStatus = record.value;
            break;
        }
    }
    return any;
}

ConfinementReport::Heard ConfinementReport::heard() const {
    if (reading_ < 0) {
        heard_.failure = CommandConfinement::kFailurePrefix.toString() +
                         QStringLiteral("no pipe could be opened to hear from the child");
        return heard_;
    }
    read();
    return heard_;
}

std::optional<QString>
ConfinementReport::failureToStart(bool isolated, const std::function<QString()>& launchFailure) const {
    if (reading_ < 0) {
        return heard().failure;
    }
    // Under Landlock alone the exec closes the pipe; a sandbox says when its
    // program runs, and keeps the pipe open while it does.
    constexpr int kBoundMs = 10000;
    pollfd waiting{.fd = reading_, .events = POLLIN, .revents = 0};
    while (!ended_ && !heard_.failure && !heard_.startFailed && !heard_.started) {
        const int ready = ::poll(&waiting, 1, kBoundMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0 || (!read() && !ended_)) {
            break;
        }
    }
    if (heard_.failure) {
        return heard_.failure;
    }
    if (heard_.startFailed) {
        return launchFailure();
    }
    if (isolated && !heard_.started) {
        return CommandConfinement::kFailurePrefix.toString() + QStringLiteral("the sandbox did not start");
    }
    return std::nullopt;
}

struct CommandConfinement::Isolation {
    std::once_flag probed;
    std::expected<void, QString> answer;
    ConfinementSandbox::Maker maker;
};

// The network probe's answers, one for each ConfinedNetwork.
struct CommandConfinement::NetworkIsolation {
    std::array<std::once_flag, 2> probed;
    std::array<std::expected<void, QString>, 2> answer;
};

namespace {

// The folders whose entries readablePlaces() lists for `hidden`.
QStringList foldersAbove(const QStringList& hidden) {
    QStringList above;
    for (const QString& place : hidden) {
        above += withFoldersAbove(QFileInfo(place).path());
    }
    above.removeDuplicates();
    return above;
}

} // namespace

// The last list of readablePlaces(), kept while no folder it listed has changed
// (FileSightings, which tells a listing taken right after a change, used once and
// not kept). Each listing made has a generation of its own: rules made from a
// kept listing stand while it does. Listed afresh at each start, confinement
// adds 5.1 ms to a start of `true` instead of 2.8 (median 4.1 instead of 2.4;
// bench/command_confinement_bench.cpp, BM_StartTrueConfinedBesideUnconfined/
// network:0, release, machine loaded at once its cores).
struct CommandConfinement::Readable {
    QMutex mutex;
    QStringList hidden;
    std::optional<FileSightings> listed;
    QStringList places;
    std::uint64_t generation = 0;

    QStringList placesFor(const QStringList& hiddenNow, std::uint64_t& listing) {
        const QMutexLocker lock(&mutex);
        if (hidden == hiddenNow && listed && listed->stand()) {
            listing = generation;
            return places;
        }
        listing = ++generation;
        FileSightings seen;
        for (const QString& folder : foldersAbove(hiddenNow)) {
            seen.listed(folder);
        }
        QStringList made = readablePlaces(hiddenNow);
        hidden = hiddenNow;
        listed.reset();
        if (seen.settled()) {
            listed = std::move(seen);
        }
        places = made;
        return made;
    }
};

namespace {

// A ruleset that lets a run write in `writable` and read in `readable`.
std::expected<std::shared_ptr<const LandlockRuleset>, QString>
makeRules(int abi, bool boundsReads, const QStringList& writable, const QStringList& readable) {
    std::expected<LandlockRuleset, QString> rules = LandlockRuleset::create(abi, boundsReads);
    if (!rules) {
        return std::unexpected(rules.error());
    }
    for (const QString& place : writable) {
        if (const std::expected<void, QString> added = rules->allowWrites(place); !added) {
            return std::unexpected(added.error());
        }
    }
    for (const QString& place : readable) {
        // An entry gone since it was listed, or one the kernel takes no rule
        // for, stays unreadable: a loss of reading, never of confinement.
        if (const std::expected<void, QString> added = rules->allowReads(place); !added) {
            qCDebug(TolvaLogger::general).noquote()
                << "A confined program cannot read" << place << added.error();
        }
    }
    return std::make_shared<const LandlockRuleset>(*std::move(rules));
}

} // namespace

// A sandboxed run's ruleset costs a rule, an open and a system call for each
// readable place, and serves one start only: the helper adds to it the rules
// of that sandbox's own mounts, which name files of that sandbox alone. (A
// ruleset handed on from start to start would gather the rules of every
// sandbox before, and the kernel copies all of them into each run it
// confines.) The ruleset for the next start of the same places is made
// beforehand, off the caller's thread. A rule holds the file its path named
// when it was added: a ruleset made beforehand is taken while each writable
// place names the same file (a folder replaced since is granted anew, and the
// old one is not) and the readable places are the same listing of Readable,
// which a change of any folder it listed makes anew. Made at each start
// instead, confinement adds 3.7 ms to a start of `true` instead of 2.8
// (median 2.7 instead of 2.4; bench/command_confinement_bench.cpp,
// BM_StartTrueConfinedBesideUnconfined/network:0, release, machine loaded at
// once its cores).
struct CommandConfinement::SpareRules {
    struct Places {
        QStringList writable;
        QList<FileIdentity> identities;
        std::uint64_t listing = 0;
        bool boundsReads = false;
        bool operator==(const Places&) const = default;
    };

    // The identities of `places`, or none when one of them names no file.
    static std::optional<QList<FileIdentity>> identitiesOf(const QStringList& places) {
        QList<FileIdentity> found;
        for (const QString& place : places) {
            const std::optional<FileIdentity> named = identity(place);
            if (!named) {
                return std::nullopt;
            }
            found.append(*named);
        }
        return found;
    }

    // The ruleset made beforehand for `now`, which no other start gets; none
    // when there is none for these places.
    std::shared_ptr<const LandlockRuleset> take(const Places& now) {
        const std::lock_guard lock(mutex);
        if (spare && spareFor == now) {
            return std::exchange(spare, nullptr);
        }
        return nullptr;
    }

    // Makes the ruleset for the next start of `places`, unless one is being made.
    void prepareNext(int abi, Places places, QStringList readable) {
        {
            const std::lock_guard lock(mutex);
            if (wanted) {
                return;
            }
            wanted = Wanted{.abi = abi, .places = std::move(places), .readable = std::move(readable)};
            if (!worker.joinable()) {
                worker = std::jthread([this](const std::stop_token& stop) { work(stop); });
            }
        }
        ready.notify_one();
    }

private:
    struct Wanted {
        int abi = 0;
        Places places;
        QStringList readable;
    };

    void work(const std::stop_token& stop) {
        BackgroundScheduling::markThisThread();
        while (true) {
            std::unique_lock lock(mutex);
            ready.wait(lock, stop, [this] { return wanted.has_value(); });
            if (stop.stop_requested()) {
                return;
            }
            const Wanted next = *wanted;
            lock.unlock();
            std::expected<std::shared_ptr<const LandlockRuleset>, QString> made =
                makeRules(next.abi, next.places.boundsReads, next.places.writable, next.readable);
            lock.lock();
            // Made after the places were looked at: kept only where each write
            // rule holds the very file its place named then, or a folder swapped
            // in between would be granted at the next start.
            if (made && std::ranges::equal((*made)->writeTargets(), next.places.identities)) {
                spare = *std::move(made);
                spareFor = next.places;
            }
            wanted.reset();
        }
    }

    std::mutex mutex;
    std::condition_variable_any ready;
    std::optional<Wanted> wanted;
    Places spareFor;
    std::shared_ptr<const LandlockRuleset> spare;
    // Last: stopped and joined before the rest goes.
    std::jthread worker;
};

namespace {

// The variables (and the user) what a run may reach is worked out from.
QList<QByteArray> confinementInputs() {
    static constexpr std::array kNames{"HOME",
                                       "TMPDIR",
                                       "XDG_CACHE_HOME",
                                       "XDG_DATA_HOME",
                                       "XDG_RUNTIME_DIR",
                                       "XAUTHORITY",
                                       "ICEAUTHORITY",
                                       "SSH_AUTH_SOCK",
                                       "GPG_AGENT_INFO",
                                       "DBUS_SESSION_BUS_ADDRESS",
                                       "DBUS_SYSTEM_BUS_ADDRESS",
                                       "GNOME_KEYRING_CONTROL"};
    QList<QByteArray> inputs;
    inputs.reserve(qsizetype(kNames.size()) + 1);
    for (const char* name : kNames) {
        inputs.append(qgetenv(name));
    }
    inputs.append(QByteArray::number(::geteuid()));
    return inputs;
}

} // namespace

// What a run's confinement is worked out from the file system and the
// environment: where it may write, what it may not read, its variables and its
// sandbox. Resolving and listing all of it costs more than starting a small
// program, and the answer of a sandboxed run is the same from start to start
// of a project: it is kept with what it was worked out from (FileSightings: each
// place looked at, each folder listed) and the variables it read, and taken
// by a start only while all of them stand as they stood. A key made in ~/.ssh,
// a keyring's folder made, a hooks folder gone or a project folder that is a
// link now make it anew. Worked out at each start, confinement adds 8.0 ms to
// a start of `true` instead of 2.8 (median 6.8 instead of 2.4;
// bench/command_confinement_bench.cpp, BM_StartTrueConfinedBesideUnconfined/
// network:0, release, machine loaded at once its cores).
struct CommandConfinement::Worked {
    QStringList writable;
    QStringList hidden;
    QList<ChildConfinement::Variable> environment;
    std::optional<ChildConfinement::Sandbox> sandbox;
    std::unique_ptr<QTemporaryDir> runFolder;
};

struct CommandConfinement::Kept {
    struct Made {
        QString projectFolder;
        QStringList alsoWritable;
        QList<QByteArray> inputs;
        FileSightings seen;
        QStringList writable;
        QStringList hidden;
        QList<ChildConfinement::Variable> environment;
        ChildConfinement::Sandbox sandbox;
    };
    QMutex mutex;
    std::optional<Made> made;

    std::optional<Worked> take(const ConfinementScope& scope, const QList<QByteArray>& inputs) {
        const QMutexLocker lock(&mutex);
        if (!made || made->projectFolder != scope.projectFolder || made->alsoWritable != scope.alsoWritable ||
            made->inputs != inputs || !made->seen.stand()) {
            return std::nullopt;
        }
        return Worked{.writable = made->writable,
                      .hidden = made->hidden,
                      .environment = made->environment,
                      .sandbox = made->sandbox,
                      .runFolder = nullptr};
    }

    void keep(const ConfinementScope& scope, QList<QByteArray> inputs, FileSightings seen,
              const Worked& worked) {
        const QMutexLocker lock(&mutex);
        made.reset();
        if (seen.settled() && worked.sandbox) {
            made = Made{.projectFolder = scope.projectFolder,
                        .alsoWritable = scope.alsoWritable,
                        .inputs = std::move(inputs),
                        .seen = std::move(seen),
                        .writable = worked.writable,
                        .hidden = worked.hidden,
                        .environment = worked.environment,
                        .sandbox = *worked.sandbox};
        }
    }
};

std::expected<CommandConfinement::Worked, QString>
CommandConfinement::work(const ConfinementScope& scope, bool isolated, FileSightings* seen) const {
    Worked worked;
    std::expected<QStringList, QString> places = writablePlaces(scope, seen);
    if (!places) {
        return std::unexpected(places.error());
    }
    // In the sandbox the run's folders are mounts of its own, in memory, which
    // the helper names; without one they are a folder of the run's.
    QString run;
    if (!isolated) {
        std::expected<std::unique_ptr<QTemporaryDir>, QString> made = makeRunFolder();
        if (!made) {
            return std::unexpected(made.error());
        }
        worked.runFolder = *std::move(made);
        run = realPath(worked.runFolder->path());
        places->append(run);
        for (const QString& device : sharedDevices()) {
            places->append(realPath(device));
        }
    }
    places->removeAll(QString());
    worked.writable = *std::move(places);
    worked.hidden = hiddenPlaces(seen);

    const QString project = realPath(scope.projectFolder, seen);
    const QString temporary =
        isolated ? ConfinementSandbox::kTemporaryFolder.toString() : run + QStringLiteral("/tmp");
    // Without a project the caches are the run's, in its temporary folder.
    const QString caches = project.isEmpty() ? temporary + QStringLiteral("/.caches") : cacheFolder(project);
    for (const QStringView name : kDesktopAddresses) {
        worked.environment.append({name.toString(), std::nullopt});
    }
    for (const auto& [name, folder] : kCacheVariables) {
        worked.environment.append({name.toString(), caches + u'/' + folder.toString()});
    }
    worked.environment.append({QStringLiteral("TMPDIR"), temporary});
    if (!isolated) {
        worked.environment.append({QStringLiteral("XDG_RUNTIME_DIR"), run + QStringLiteral("/runtime")});
        return worked;
    }
    ConfinementSandbox::Layout layout{.project = project, .shown = {}, .inside = {}};
    const ConfinedNetwork network = scope.offline ? ConfinedNetwork::none : this->network();
    const bool ownNetwork = networkIsolation(network).has_value();
    const ConfinementSandbox::Hidden sandboxHides = ConfinementSandbox::hidden(seen);
    AllowedRoot::Places rootPlaces{.home = Paths::home(),
                                   .realHome = realPath(Paths::home(), seen),
                                   .homes = {},
                                   .writable = {},
                                   .toolchain = ToolchainFolders::present(settings_, seen),
                                   .credentials = worked.hidden,
                                   .closed = ConfinementSandbox::closedPlaces(sandboxHides),
                                   .runtime = sandboxHides.runtime,
                                   .network = {}};
    for (const QString& home : ToolchainFolders::homes()) {
        if (const QString real = realPath(home, seen); !real.isEmpty()) {
            rootPlaces.homes.append(real);
        }
    }
    rootPlaces.credentials = AllowedRoot::inEveryHome(worked.hidden, rootPlaces.realHome, rootPlaces.homes);
    // The devices are the sandbox's own.
    for (const QString& place : std::as_const(worked.writable)) {
        if (!ConfinementSandbox::isBeneath(place, {QStringLiteral("/dev")})) {
            rootPlaces.writable.append(place);
        }
    }
    if (ownNetwork) {
        rootPlaces.network =
            ConfinementSandbox::networkOptions(isolation_->maker, network, userNetworkProgram(), seen);
    }
    if (!project.isEmpty()) {
        for (const QString& tree : repositories_->of(project)) {
            // As the walk found it: a folder swapped for a link since leads elsewhere.
            if (const QString real = realPath(tree, seen); ConfinementSandbox::isBeneath(real, {project})) {
                layout.inside.append(real);
            }
        }
    }
    const AllowedRoot::Root root = AllowedRoot::make(rootPlaces, seen);
    layout.shown = root.shown;
    worked.sandbox = ChildConfinement::Sandbox{
        .maker = isolation_->maker,
        .root = root.mounts,
        .guarding = ConfinementSandbox::guardingMounts(layout, seen),
        .insideWritable = insideWritable(),
        .insideReadable = QStringList{QStringLiteral("/proc")} + root.readOnly,
        .places = rootPlaces,
        .shown = root.shown,
        .userNetwork = rootPlaces.network.contains(QStringLiteral("--user-network")),
        .programFolders = programFolders_,
        .spares = spares_,
        .repositories = repositories_,
        .project = project,
        .placeholder = false,
        .placeholders = placeholders_,
    };
    return worked;
}

CommandConfinement::CommandConfinement(UserDefaults& settings, Probe probe, IsolationProbe isolation,
                                       NetworkProbe network)
    : settings_(settings), probe_(std::move(probe)), support_(probe_()),
      isolationProbe_(std::move(isolation)), isolation_(std::make_unique<Isolation>()),
      networkProbe_(std::move(network)), networkIsolation_(std::make_unique<NetworkIsolation>()),
      readable_(std::make_unique<Readable>()), spareRules_(std::make_shared<SpareRules>()),
      kept_(std::make_unique<Kept>()), programFolders_(std::make_shared<ProgramFolders>()),
      spares_(std::make_shared<SpareSandboxes>()), repositories_(std::make_shared<ProjectRepositories>()),
      placeholders_(std::make_shared<RepositoryPlaceholders>()) {}

CommandConfinement::~CommandConfinement() = default;

CommandConfinement& CommandConfinement::shared() {
    if (CommandConfinement* const replaced = replacement.load()) {
        return *replaced;
    }
    static CommandConfinement standard(UserDefaults::standard());
    return standard;
}

void CommandConfinement::replaceShared(CommandConfinement* confinement) {
    replacement.store(confinement);
}

std::optional<QString> CommandConfinement::unavailableReason() const {
    if (support_) {
        return std::nullopt;
    }
    return support_.error();
}

bool CommandConfinement::isRequired() const {
    return settings_.boolean(kSettingKey.toString()).value_or(support_.has_value());
}

std::expected<int, QString> CommandConfinement::probeLandlock() {
    return LandlockRuleset::abiVersion();
}

std::expected<void, QString> CommandConfinement::probeIsolation() {
    const std::expected<ConfinementSandbox::Maker, QString>& maker = ConfinementSandbox::maker();
    if (!maker) {
        return std::unexpected(maker.error());
    }
    return {};
}

const std::expected<void, QString>& CommandConfinement::isolation() const {
    std::call_once(isolation_->probed, [this] {
        Isolation& isolation = *isolation_;
        isolation.answer = isolationProbe_();
        if (isolation.answer) {
            // A test may say a sandbox can be made where none can.
            const std::expected<ConfinementSandbox::Maker, QString>& maker = ConfinementSandbox::maker();
            if (maker) {
                isolation.maker = *maker;
            } else {
                isolation.answer = std::unexpected(maker.error());
            }
        }
        // Found out on first need, not at the start: said in the log then.
        if (!isolation.answer) {
            qCWarning(TolvaLogger::general).noquote()
                << QStringLiteral("Programs the tools start run without desktop isolation: ") +
                       isolation.answer.error();
        }
    });
    return isolation_->answer;
}

bool CommandConfinement::isolates() const {
    return confines() && isolation().has_value();
}

ConfinedNetwork CommandConfinement::network() const {
    return settings_.string(kNetworkSettingKey.toString()) == networkValue(ConfinedNetwork::none)
               ? ConfinedNetwork::none
               : ConfinedNetwork::internet;
}

QString CommandConfinement::networkName(ConfinedNetwork network) {
    return network == ConfinedNetwork::none ? QStringLiteral("none")
                                            : QStringLiteral("internet, not this computer's services");
}

QString CommandConfinement::networkValue(ConfinedNetwork network) {
    return network == ConfinedNetwork::none ? QStringLiteral("none") : QStringLiteral("internet");
}

std::expected<void, QString> CommandConfinement::probeNetwork(ConfinedNetwork network) {
    const std::expected<ConfinementSandbox::Maker, QString>& maker = ConfinementSandbox::maker();
    if (!maker) {
        return std::unexpected(maker.error());
    }
    return ConfinementSandbox::probeNetwork(*maker, network, userNetworkProgram());
}

const std::expected<void, QString>& CommandConfinement::networkIsolation(ConfinedNetwork network) const {
    const auto which = std::size_t(network == ConfinedNetwork::none);
    std::call_once(networkIsolation_->probed[which], [this, network, which] {
        std::expected<void, QString>& answer = networkIsolation_->answer[which];
        const std::expected<void, QString>& isolated = isolation();
        answer = isolated ? networkProbe_(network) : std::unexpected(isolated.error());
        if (!answer) {
            qCWarning(TolvaLogger::general).noquote()
                << QStringLiteral("Programs the tools start run without network isolation: ") +
                       answer.error();
        }
    });
    return networkIsolation_->answer[which];
}

QStringList CommandConfinement::gaps() const {
    if (!support_) {
        return {};
    }
    QStringList gaps;
    if (const std::expected<void, QString>& isolated = isolation(); !isolated) {
        gaps.append(kWithoutIsolation.toString() + isolated.error());
        return gaps;
    }
    if (const std::expected<void, QString>& own = networkIsolation(network()); !own) {
        gaps.append(kWithoutNetworkIsolation.toString() + own.error());
    }
    if (!LandlockRuleset::scopes(*support_)) {
        gaps.append(QStringLiteral("can reach abstract sockets, the X server's among them: this kernel's "
                                   "Landlock (version %1) is older than version 6")
                        .arg(*support_));
    }
    return gaps;
}

QString CommandConfinement::approvalNote() const {
    if (!confines()) {
        return QStringLiteral("\nIt %1: %2.")
            .arg(kRunsUnconfined, unavailableReason() ? kUnavailableTitle.toString().toLower()
                                                      : QStringLiteral("the setting ConfineCommands is off"));
    }
    const QStringList missing = gaps();
    return missing.isEmpty() ? QString()
                             : QStringLiteral("\nIt %1.").arg(missing.join(QStringLiteral("; it ")));
}

QStringList CommandConfinement::standardToolchainFolders() {
    return ToolchainFolders::standard();
}

QStringList CommandConfinement::addedToolchainFolders() const {
    return ToolchainFolders::added(settings_);
}

void CommandConfinement::setAddedToolchainFolders(const QStringList& folders) {
    ToolchainFolders::setAdded(settings_, folders);
}

QString CommandConfinement::cacheFolder(const QString& realProject) {
    const QByteArray key =
        QCryptographicHash::hash(QFile::encodeName(realProject), QCryptographicHash::Sha256).toHex().left(16);
    return cacheHome() + QStringLiteral("/Tolva/Confined/") + QFileInfo(realProject).fileName() + u'-' +
           QString::fromLatin1(key);
}

std::expected<QStringList, QString> CommandConfinement::writablePlaces(const ConfinementScope& scope,
                                                                       FileSightings* seen) {
    const QString home = realPath(Paths::home(), seen);
    QStringList places;
    if (!scope.projectFolder.isEmpty()) {
        const QString project = realPath(scope.projectFolder, seen);
        if (project.isEmpty()) {
            return std::unexpected(
                QStringLiteral("the project folder '%1' does not exist").arg(scope.projectFolder));
        }
        if (holdsHome(project, home)) {
            return std::unexpected(
                QStringLiteral(
                    "the project folder '%1' holds the home folder, so a command confined to it could "
                    "write anywhere there; open the project's own folder")
                    .arg(scope.projectFolder));
        }
        places.append(project);
        // A linked work tree's commits and refs go into the clone's git folder.
        if (seen) {
            seen->saw(project + QStringLiteral("/.git"));
        }
        if (const std::optional<GitWorkTree> tree = GitWorkTree::at(project); tree && tree->isLinked()) {
            const QString common = realPath(tree->commonDir, seen);
            if (!common.isEmpty() && !holdsHome(common, home)) {
                places.append(common);
            }
        }
        for (const QString& folder : scope.alsoWritable) {
            const QString real = realPath(folder, seen);
            if (real.isEmpty() || !QFileInfo(real).isDir()) {
                return std::unexpected(QStringLiteral("the folder '%1' does not exist").arg(folder));
            }
            if (holdsHome(real, home)) {
                return std::unexpected(QStringLiteral("the folder '%1' holds the home folder").arg(folder));
            }
            places.append(real);
        }
        const QString caches = cacheFolder(project);
        QString realCaches = realPath(caches, seen);
        if (realCaches.isEmpty() || !QFileInfo(realCaches).isDir()) {
            if (!QDir().mkpath(caches)) {
                return std::unexpected(
                    QStringLiteral("the project's cache folder '%1' could not be made").arg(caches));
            }
            realCaches = realPath(caches, seen);
        }
        places.append(realCaches);
    }
    for (const QString& place : devices()) {
        const QString real = realPath(place, seen);
        if (!real.isEmpty() && !holdsHome(real, home)) {
            places.append(real);
        }
    }
    places.removeAll(QString());
    places.removeDuplicates();
    return places;
}

QStringList CommandConfinement::hiddenPlaces(FileSightings* seen) {
    const QString home = Paths::home();
    const QString sshFolder = home + QStringLiteral("/.ssh");
    // Every place of the user's credentials (CredentialPlaces), Tolva's data,
    // the keyrings and what lets a program draw on the display or join the
    // session among them; of ~/.ssh, what follows.
    QStringList hidden;
    for (const QString& place : CredentialPlaces::named()) {
        if (place != sshFolder) {
            hidden.append(realPath(place, seen));
        }
    }
    const QString ssh = realPath(home + QStringLiteral("/.ssh"), seen);
    if (!ssh.isEmpty()) {
        if (seen) {
            seen->listed(ssh);
        }
        const QStringList entries =
            QDir(ssh).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& entry : entries) {
            if (!isPublicSshFile(entry)) {
                hidden.append(ssh + u'/' + entry);
            }
        }
    }
    hidden.removeAll(QString());
    hidden.removeDuplicates();
    return hidden;
}

QStringList CommandConfinement::readablePlaces(const QStringList& hidden) {
    const QStringList above = foldersAbove(hidden);
    QStringList readable;
    for (const QString& folder : std::as_const(above)) {
        const QStringList entries =
            QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& entry : entries) {
            const QString place = folder == u"/" ? u'/' + entry : folder + u'/' + entry;
            if (!hidden.contains(place) && !above.contains(place)) {
                readable.append(place);
            }
        }
    }
    return readable;
}

std::expected<std::shared_ptr<const ChildConfinement>, QString>
CommandConfinement::prepare(const ConfinementScope& scope) const {
    if (!isRequired()) {
        return nullptr;
    }
    if (!support_) {
        return std::unexpected(support_.error());
    }
    const bool isolated = isolation().has_value();
    // Only a sandboxed run's answer is the same from start to start: without
    // a sandbox each run has a folder of its own in it.
    std::optional<Worked> worked;
    QList<QByteArray> inputs;
    if (isolated) {
        inputs = confinementInputs();
        // The network is the setting's: a change of it makes the answer anew,
        // and so does a walk that found other repositories in a project (last).
        inputs.append(networkValue(network()).toLatin1());
        // So does a folder added to the toolchain's.
        inputs.append(ToolchainFolders::added(settings_).join(u'\n').toUtf8());
        inputs.append(QByteArray::number(repositories_->generation()));
        worked = kept_->take(scope, inputs);
    }
    if (!worked) {
        FileSightings seen;
        std::expected<Worked, QString> made = work(scope, isolated, isolated ? &seen : nullptr);
        if (!made) {
            return std::unexpected(made.error());
        }
        if (isolated) {
            // The first walk of the project was part of the work.
            inputs.last() = QByteArray::number(repositories_->generation());
            kept_->keep(scope, std::move(inputs), std::move(seen), *made);
        }
        worked = *std::move(made);
    }
    if (worked->sandbox) {
        // The scope's own, not kept with the rest: a call the user let make
        // the project's repository gets no placeholder for it.
        worked->sandbox->placeholder = !scope.repositoryMayBeMade && !worked->sandbox->project.isEmpty();
    }
    const QStringList& places = worked->writable;
    const bool boundsReads = !worked->hidden.isEmpty();
    std::uint64_t listing = 0;
    const QStringList readable = readable_->placesFor(worked->hidden, listing);
    // Only a sandboxed run's rules can be made before the run: without a
    // sandbox each run has a folder of its own in them.
    std::optional<SpareRules::Places> reusable;
    if (isolated) {
        if (std::optional<QList<FileIdentity>> identities = SpareRules::identitiesOf(places)) {
            reusable = SpareRules::Places{.writable = places,
                                          .identities = *std::move(identities),
                                          .listing = listing,
                                          .boundsReads = boundsReads};
        }
    }
    std::shared_ptr<const LandlockRuleset> rules = reusable ? spareRules_->take(*reusable) : nullptr;
    if (!rules) {
        std::expected<std::shared_ptr<const LandlockRuleset>, QString> made =
            makeRules(*support_, boundsReads, places, readable);
        if (!made) {
            return std::unexpected(made.error());
        }
        rules = *std::move(made);
    }
    std::function<void()> prepareNextRules;
    if (reusable) {
        prepareNextRules = [spares = std::weak_ptr(spareRules_), abi = *support_,
                            places = *std::move(reusable), readable] {
            if (const std::shared_ptr<SpareRules> rules = spares.lock()) {
                rules->prepareNext(abi, places, readable);
            }
        };
    }
    std::unique_ptr<const ChildConfinement::Sandbox> sandbox =
        worked->sandbox ? std::make_unique<const ChildConfinement::Sandbox>(*std::move(worked->sandbox))
                        : nullptr;
    return std::make_shared<const ChildConfinement>(std::move(rules), std::move(worked->runFolder),
                                                    std::move(worked->environment), std::move(sandbox),
                                                    std::move(prepareNextRules), scope.alsoReadable);
}

QCoro::Task<> CommandConfinement::ready(ConfinementScope scope) const {
    if (scope.unconfinedOnce || scope.projectFolder.isEmpty() || !isRequired() || !isolates()) {
        co_return;
    }
    const QString project = realPath(scope.projectFolder);
    if (project.isEmpty() || repositories_->known(project)) {
        co_return;
    }
    co_await QtConcurrent::run([repositories = repositories_, project] { (void)repositories->of(project); });
}

QString CommandConfinement::noted(QString text, RunConfinement run) {
    switch (run) {
    case RunConfinement::none:
        break;
    case RunConfinement::confined:
        text += u'\n' + kConfinedNote.toString();
        break;
    case RunConfinement::unconfinedOnce:
        text += u'\n' + kUnconfinedOnceNote.toString();
        break;
    }
    return text;
}

bool CommandConfinement::takeNote(QString& text) {
    const QString note = u'\n' + kConfinedNote.toString();
    if (!text.endsWith(note)) {
        return false;
    }
    text.chop(note.size());
    return true;
}

void CommandConfinement::logOnce() const {
    static std::once_flag logged;
    std::call_once(logged, [this] {
        if (const std::optional<QString> reason = unavailableReason()) {
            qCWarning(TolvaLogger::general).noquote()
                << kUnavailableTitle.toString() + QStringLiteral(": ") + *reason +
                       (isRequired()
                            ? QStringLiteral("; while ConfineCommands is on, no program a tool starts runs.")
                            : QStringLiteral("; programs the tools start run unconfined."));
        } else if (!isRequired()) {
            qCWarning(TolvaLogger::general).noquote()
                << "Programs the tools start run unconfined: the setting ConfineCommands is off.";
        }
    });
}

} // namespace tolva
