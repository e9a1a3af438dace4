#pragma once

// The confinement of the programs the tools start, as the process runner, the
// tools, the gate and the settings see it: whom a run works for, the
// confinement made for one start, the report of how it went, and the policy.
// The one header of src/sandbox that is included outside it.

#include <QCoroTask>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QProcess;
class QTemporaryDir;

namespace tolva {

class UserDefaults;
class LandlockRuleset;
class FileSightings;
class SpareSandboxes;
class ProgramFolders;
class ProjectRepositories;
class RepositoryPlaceholders;

// What runs a confined program handed to a sandbox made ahead: the process,
// and a descriptor, held as long as the process is, that turns readable once
// the program's end is in the run's report. Watching it, not the report, the
// application is woken by the end alone, not also by the record of the
// program's start.
struct SandboxedProcess {
    std::unique_ptr<QProcess> process;
    int endWatch = -1;
};

// `path` with every link and relative step resolved (none where nothing is
// there), for a fraction of QFileInfo's cost: the places of a run are resolved
// at each start.
QString sandboxRealPath(const QString& path);

// Whom a confined child works for: it may write in this project's folder (none
// when empty) and, where the project is a linked git work tree, in the git
// folder of the clone it shares (git keeps its objects and refs there), but
// their git hooks, their git configuration and .tolva, in a
// temporary folder of its own, the null and terminal devices and caches of the
// project's own, and nowhere else. In its sandbox it sees those, the system's
// folders, the toolchain folders of the home, the programs it starts and the
// folder it works in, and nothing else of the user's; without one it may read
// every file but the places of the user's credentials.
struct ConfinementScope {
    QString projectFolder;
    // The user let the one start of the call run unconfined, this once: the
    // child is made without confinement, and its answer says so.
    bool unconfinedOnce = false;
    // Folders beside the project the child may write in, each named by the
    // caller that needs it (the daemon's own work tree while git makes it).
    QStringList alsoWritable;
    // The gate judged the call to need no network: the child's sandbox has its
    // loopback alone, whatever the setting gives other runs.
    bool offline = false;
    // Files and folders outside the project the gate judged the call to read:
    // its sandbox shows them read-only.
    QStringList alsoReadable;
    // The gate judged the call to make the project's repository (`git init`
    // in a project that holds none), and the user let it: its sandbox gets
    // no read-only placeholder at the project's ".git".
    bool repositoryMayBeMade = false;

    bool operator==(const ConfinementScope&) const = default;
};

// The network a confined run has, under the setting "ConfinedNetwork": the
// internet but nothing of this computer's (its loopback and its addresses),
// or none at all. Either way its loopback is its own: what it binds stays in it.
enum class ConfinedNetwork { internet, none };

// How a tool's child ran, which the last line of its answer tells.
enum class RunConfinement {
    // As the user's own: the setting is off, or it was not made for a tool call.
    none,
    confined,
    // Without confinement because the user answered "run unconfined once".
    unconfinedOnce,
};

// The confinement made for one start of a program, applied by the child to
// itself between fork and exec; whatever it starts inherits it. Landlock bounds
// what it may write; where the desktop is isolated too, the program starts in
// a sandbox of its own namespaces whose first process applies the
// Landlock rules and ends the run's every process with the program.
class ChildConfinement {
public:
    // The sandbox around the program (confinement_sandbox.h).
    struct Sandbox;
    // An environment variable set to a value, or removed (none).
    using Variable = std::pair<QString, std::optional<QString>>;

    // In the sandbox the rules are this start's alone: its helper adds the
    // rules of the sandbox's own mounts to them. `prepareNextRules` makes the
    // rules of the next start of the same places ahead; it is done once the
    // program is on its way (prepareSpare), or when this object goes.
    // `readable`: what the sandbox shows each start beside its root
    // (ConfinementScope::alsoReadable).
    ChildConfinement(std::shared_ptr<const LandlockRuleset> rules, std::unique_ptr<QTemporaryDir> runFolder,
                     QList<Variable> environment, std::unique_ptr<const Sandbox> sandbox,
                     std::function<void()> prepareNextRules = {}, QStringList readable = {});
    ~ChildConfinement();

    // Whether the program starts in the sandbox, or under Landlock alone.
    bool isolated() const { return sandbox_ != nullptr; }

    // What the child execs to start `program` with `arguments` and
    // `searchPath` (its PATH) in the folder whose real path is `realFolder`
    // (empty where none is there): the program itself, or the sandbox around
    // it, which shows the program, its search path and the folder.
    // `report` is the writing end of the run's ConfinementReport. A detached
    // start outlives its caller and ends on its own, or on a signal to the
    // process given.
    struct Start {
        QString program;
        QStringList arguments;
        // In the sandbox: its options, and the helper's arguments after the
        // report and the ruleset (the rules of its own mounts, the program's
        // vector).
        QStringList mounts;
        QStringList helperArguments;
    };
    Start start(const QString& program, const QStringList& arguments, const QString& searchPath,
                const QString& realFolder, int report, bool detached) const;

    // Starts the program of `start` (not a detached one) in the sandbox made
    // ahead for its mounts, where one is kept and serves it (SpareSandbox),
    // with the run's report, the environment given and its working folder,
    // whose real path is `realFolder` (empty where none is there): what runs
    // it, or none (the start is made afresh).
    std::optional<SandboxedProcess> startInSpare(const Start& start, int report, const QString& realFolder,
                                                 const QProcessEnvironment& environment) const;
    // Makes the sandbox and the rules for the next start of `start`'s mounts
    // ahead; the sandbox's child does `setUp` first, as a fresh start's does.
    void prepareSpare(const Start& start, void (*setUp)() noexcept) const;

    // Why the program cannot start in `folder`: the sandbox cannot show it (a
    // folder of sockets, a place of credentials, one that holds the home
    // folder, /tmp or /dev itself); nothing when it can.
    std::optional<QString> hiddenWorkingFolder(const QString& folder) const;
    // The same for the folder whose real path is `real`.
    std::optional<QString> hiddenWorkingFolder(const QString& folder, const QString& real) const;

    // `environment` as the confined program is to see it: without the
    // addresses of the desktop's services, with a temporary folder, a runtime
    // folder and tool caches of its own.
    void adjust(QProcessEnvironment& environment) const;

    // Zero, or the errno of the step that failed. Async-signal-safe. The
    // program inherits descriptors 0, 1 and 2 only (in the sandbox, the helper
    // closes the ruleset and the report for it).
    int applyInChild(int report, bool detached) const noexcept;

    // The run's own folder, which holds its temporary and runtime folders
    // where it has no sandbox (whose are its own mounts); removed with this
    // object. Empty in the sandbox.
    QString runFolder() const;

    // What the run needs on the host until it has ended, once start() made
    // it (the placeholder's mount point in a project without a repository):
    // whoever lets this object go before the run's end holds it meanwhile.
    std::shared_ptr<const void> heldWhileRunning() const { return placeholder_; }

private:
    void prepareNextRules() const;

    std::shared_ptr<const LandlockRuleset> rules_;
    std::unique_ptr<QTemporaryDir> runFolder_;
    QList<Variable> environment_;
    std::unique_ptr<const Sandbox> sandbox_;
    std::function<void()> prepareNextRules_;
    QStringList readable_;
    mutable std::atomic_flag nextRulesAsked_;
    mutable std::shared_ptr<const void> placeholder_;
};

// The pipe through which a confined child tells its parent how its start went
// (ConfinedStartReport's records): the child that could not apply its
// confinement, and the sandbox's first process on everything it saw. The
// parent closes its writing end once the child is made; both ends close on exec.
class ConfinementReport {
public:
    ConfinementReport();
    ~ConfinementReport();
    ConfinementReport(const ConfinementReport&) = delete;
    ConfinementReport& operator=(const ConfinementReport&) = delete;

    // In the child between fork and exec: applies `confinement`, and when that
    // fails reports why and ends the child. Async-signal-safe.
    void applyInChild(const ChildConfinement& confinement, bool detached) const noexcept;
    int writingEnd() const { return writing_; }
    void closeWritingEnd();

    // What the child reported so far.
    struct Heard {
        // Why it did not run, in the runners' words.
        std::optional<QString> failure;
        // The program could not be started (what is missing says
        // describeLaunchFailure()).
        bool startFailed = false;
        bool started = false;
        // The program's wait status, from the sandbox that ran it.
        std::optional<int> endStatus;
    };
    Heard heard() const;
    // The end the report is read from, and whether the child closed it.
    int readingEnd() const { return reading_; }
    bool closed() const { return ended_; }
    // For a detached start: waits (up to ten seconds) until the child execs
    // the program (or the sandbox has started it), then says what went wrong,
    // if anything; `isolated` says which of the two to wait for.
    // `launchFailure` says why a program could not be started.
    std::optional<QString> failureToStart(bool isolated, const std::function<QString()>& launchFailure) const;

private:
    int reading_ = -1;
    int writing_ = -1;
    mutable Heard heard_;
    mutable bool ended_ = false;
    bool read() const;
};

// Whether and how the programs the tools start are confined: Landlock, where the
// kernel offers it, under the setting "ConfineCommands" (on by default where
// confinement is available), and a sandbox of their own namespaces that keeps
// them from the desktop where user namespaces allow one. While the setting is on, a
// child that cannot be confined is not started; it never runs unconfined in its
// place. What cannot be enforced on the system is named (gaps()), never left out
// silently.
class CommandConfinement {
public:
    static constexpr QStringView kSettingKey = u"ConfineCommands";
    static constexpr QStringView kConfinedNote =
        u"Ran confined: writes outside the project and the temporary folder are refused.";
    static constexpr QStringView kUnconfinedOnceNote =
        u"Ran unconfined at the user's request: writes outside the project and the temporary folder were "
        u"not refused this once.";
    static constexpr QStringView kUnavailableTitle = u"Confinement is not available on this system";
    static constexpr QStringView kRunsUnconfined = u"runs unconfined";
    static constexpr QStringView kFailurePrefix = u"could not confine the command: ";
    static constexpr QStringView kWithoutIsolation = u"runs without desktop isolation: ";
    static constexpr QStringView kNetworkSettingKey = u"ConfinedNetwork";
    static constexpr QStringView kWithoutNetworkIsolation = u"runs without network isolation: ";

    // The Landlock interface version the kernel offers, or why there is none.
    using Probe = std::function<std::expected<int, QString>()>;
    // Whether a sandbox of its own namespaces can be made for a program, or
    // why not ("user namespaces are disabled").
    using IsolationProbe = std::function<std::expected<void, QString>()>;
    // Whether such a sandbox can have the network given, or why not.
    using NetworkProbe = std::function<std::expected<void, QString>(ConfinedNetwork)>;

    // `settings` must outlive the object; the Landlock probe is asked at once,
    // the isolation and network probes (which start a sandbox once) on first need.
    explicit CommandConfinement(UserDefaults& settings, Probe probe = &CommandConfinement::probeLandlock,
                                IsolationProbe isolation = &CommandConfinement::probeIsolation,
                                NetworkProbe network = &CommandConfinement::probeNetwork);
    ~CommandConfinement();

    // The application's: Landlock as the kernel offers it, the standard settings.
    static CommandConfinement& shared();
    // Makes `confinement` what shared() gives from now on (the application's own
    // again for none); for test executables. It must outlive every user.
    static void replaceShared(CommandConfinement* confinement);

    // The store the setting is read from and written to.
    UserDefaults& settings() const { return settings_; }

    // Why nothing can be confined on this system; nothing when Landlock is there.
    std::optional<QString> unavailableReason() const;
    // Whether the setting asks for confinement.
    bool isRequired() const;
    // Whether children are confined: required and available.
    bool confines() const { return isRequired() && !unavailableReason(); }

    // Whether confined programs start in a sandbox of their own namespaces.
    bool isolates() const;

    // The network the setting gives a confined run (internet when unset).
    ConfinedNetwork network() const;
    // How the Security tab names `network`.
    static QString networkName(ConfinedNetwork network);
    // The stored value of `network`.
    static QString networkValue(ConfinedNetwork network);

    // The folders of the home a confined run is shown, read-only, to build
    // with: the standard ones ("~/.cargo/bin" ...; the last name of one may
    // be a pattern), and those the user added (the setting
    // "ConfinedToolchainFolders"), as the Security tab names them.
    static QStringList standardToolchainFolders();
    QStringList addedToolchainFolders() const;
    // Stores `folders` as the ones the user added, each once, a folder of the
    // home named with "~/".
    void setAddedToolchainFolders(const QStringList& folders);

    // What confinement does not enforce on this system, each as the rest of a
    // sentence about a confined program ("runs without desktop isolation: user
    // namespaces are disabled"); empty where all of it holds, and where nothing
    // is confined at all (unavailableReason() tells).
    QStringList gaps() const;
    // The line the approval of a start ends with: that it runs unconfined and
    // why, or what of confinement does not hold; empty when all of it does.
    QString approvalNote() const;

    // The Landlock interface version the kernel offers, or why there is none.
    static std::expected<int, QString> probeLandlock();
    // The sandbox's own probe: starts the helper in it once.
    static std::expected<void, QString> probeIsolation();
    // The same with `network`'s namespace and user-mode network.
    static std::expected<void, QString> probeNetwork(ConfinedNetwork network);

    // What a child working for `scope` needs to be confined: nothing when it runs
    // unconfined (the setting is off), the reason when it cannot be confined
    // while the setting is on.
    std::expected<std::shared_ptr<const ChildConfinement>, QString>
    prepare(const ConfinementScope& scope) const;
    // Does, off the caller's thread, what the first prepare() for `scope`
    // would otherwise do on it and what grows with the project: looking for
    // the repositories inside it. Done at once where nothing is to be done.
    QCoro::Task<> ready(ConfinementScope scope) const;

    // Where a confined child working for `scope` may write besides its run's
    // own folder, by real paths: the project, the clone's git folder of a
    // project that is a linked work tree, the scope's other folders, the
    // project's caches and the devices every program writes, each once. A
    // project or other folder that is the root folder, the home folder or a
    // folder above it is refused.
    // `seen`, where given, records what the answer was worked out from.
    static std::expected<QStringList, QString> writablePlaces(const ConfinementScope& scope,
                                                              FileSightings* seen = nullptr);
    // The caches a confined child working for a project keeps instead of the
    // user's, so nothing it puts there is run by a later start of the user's
    // own (npm's, npx's, pip's, cargo's and the XDG cache): one folder per
    // project under Tolva's cache folder.
    static QString cacheFolder(const QString& realProject);

    // What a confined child may not read, by real paths: every place of the
    // user's credentials (CredentialPlaces: keys, tokens, logins, cookies,
    // keyrings, Tolva's data with its MCP token and the policy) but ~/.ssh, of
    // which it is what ~/.ssh holds but the public keys, the known hosts and
    // the configuration, which ssh needs to reach a host.
    static QStringList hiddenPlaces(FileSightings* seen = nullptr);
    // Where a confined child may read so that it reads everything but
    // `hidden`: each entry of each folder above a hidden place, itself neither
    // hidden nor above one.
    static QStringList readablePlaces(const QStringList& hidden);

    // `text` with the note of how its child ran on a line of its own: the
    // confined run's, the note of a run the user let out, none for `none`.
    static QString noted(QString text, RunConfinement run);
    static QString noted(QString text, bool confined) {
        return noted(std::move(text), confined ? RunConfinement::confined : RunConfinement::none);
    }
    // Takes the confined run's note off the end of `text`; whether it was there.
    static bool takeNote(QString& text);

    // Says in the log, once per process, when children run unconfined.
    void logOnce() const;

private:
    // The isolation probe's answer, asked once.
    const std::expected<void, QString>& isolation() const;
    // The network probe's answer for `network`, asked once each.
    const std::expected<void, QString>& networkIsolation(ConfinedNetwork network) const;

    UserDefaults& settings_;
    Probe probe_;
    std::expected<int, QString> support_;
    IsolationProbe isolationProbe_;
    struct Isolation;
    std::unique_ptr<Isolation> isolation_;
    NetworkProbe networkProbe_;
    struct NetworkIsolation;
    std::unique_ptr<NetworkIsolation> networkIsolation_;
    struct Readable;
    std::unique_ptr<Readable> readable_;
    struct SpareRules;
    // Shared with the confinements made, which ask for the next rules.
    std::shared_ptr<SpareRules> spareRules_;
    struct Worked;
    std::expected<Worked, QString> work(const ConfinementScope& scope, bool isolated,
                                        FileSightings* seen) const;
    struct Kept;
    std::unique_ptr<Kept> kept_;
    std::shared_ptr<ProgramFolders> programFolders_;
    std::shared_ptr<SpareSandboxes> spares_;
    std::shared_ptr<ProjectRepositories> repositories_;
    std::shared_ptr<RepositoryPlaceholders> placeholders_;
};

} // namespace tolva
