#include "tools/gate/tool_gate.h"

#include "core/exec_approvals.h"
#include "core/graphemes.h"
#include "os/file_descriptor.h"
#include "os/git_work_tree.h"
#include "os/held_folder.h"
#include "os/positioned_read.h"
#include "os/program_paths.h"
#include "os/real_path.h"
#include "tools/dispatch/approval_text.h"
#include "tools/exec/git_options.h"
#include "tools/exec/judged_places.h"
#include "tools/exec/project_decides.h"
#include "tools/exec/tool_arguments.h"
#include "tools/exec/tool_paths.h"
#include "tools/exec/web_fetch.h"
#include "tools/gate/archive_listing.h"
#include "tools/gate/git_look.h"
#include "tools/gate/network_look.h"
#include "tools/gate/repository_making.h"
#include "tools/tool_effects.h"
#include "tools/tool_executor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QVarLengthArray>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <ranges>
#include <sys/stat.h>

namespace tolva {

namespace {

using Entry = ToolEffects::Entry;

QString text(std::u16string_view view) {
    return QString::fromUtf16(view.data(), qsizetype(view.size()));
}

// A key of the table as the arguments are looked up by, with nothing copied.
QStringView key(std::u16string_view view) {
    return QStringView(view.data(), qsizetype(view.size()));
}

// A path argument as the tools resolve it, made absolute and standard: an unknown
// "~user" stays relative in the tools and so lands below the current folder.
QString absolute(const QString& path, const QString& workingDirectory) {
    return JudgedPlaces::key(ToolPaths::resolvePath(path, workingDirectory));
}

// The call's path arguments made absolute, each key read once: a tool that
// edits a file names it as what it reads and what it writes.
class PathArguments {
public:
    PathArguments(const QJsonObject& arguments, const QString& workingDirectory)
        : arguments_(arguments), workingDirectory_(workingDirectory) {}

    QString resolved(const QString& path) const { return absolute(path, workingDirectory_); }

    // The paths under `key`: a string, or each string of an array.
    QStringList under(QStringView key) {
        for (const auto& [known, paths] : known_) {
            if (known == key) {
                return paths;
            }
        }
        QStringList paths;
        const QJsonValue value = ToolArguments::value(arguments_, key);
        if (value.isString()) {
            paths.append(resolved(value.toString()));
        } else if (value.isArray()) {
            for (const QJsonValue& element : value.toArray()) {
                if (element.isString()) {
                    paths.append(resolved(element.toString()));
                }
            }
        }
        known_.append({key, std::move(paths)});
        return known_.back().second;
    }

private:
    const QJsonObject& arguments_;
    const QString& workingDirectory_;
    // A call has a few path keys.
    QVarLengthArray<std::pair<QStringView, QStringList>, 4> known_;
};

// `more` after `paths`; the first list is taken as it is, without a copy.
void appendPaths(QStringList& paths, QStringList more) {
    if (paths.isEmpty()) {
        paths = std::move(more);
    } else {
        paths += more;
    }
}

// The paths the entry's write keys name in the call, made absolute.
QStringList writtenPaths(const Entry& entry, const ToolArguments& read, PathArguments& named) {
    QStringList paths;
    const QStringView first = key(entry.writes[0]);
    const QStringView second = key(entry.writes[1]);
    using Targets = ToolEffects::Targets;
    switch (entry.targets) {
    case Targets::keys:
        for (const std::u16string_view written : entry.writes) {
            if (!written.empty()) {
                appendPaths(paths, named.under(key(written)));
            }
        }
        break;
    case Targets::firstGiven: {
        std::optional<QString> given = read.text(first);
        if (!given && !second.isEmpty()) {
            given = read.text(second);
        }
        paths.append(named.resolved(given.value_or(text(entry.fallback))));
        break;
    }
    case Targets::beside:
        if (const std::optional<QString> path = read.text(first)) {
            paths.append(named.resolved(*path + read.text(key(entry.flag)).value_or(text(entry.fallback))));
        }
        break;
    case Targets::inPlaceUnlessOutput:
        if (const std::optional<QString> output = read.text(second)) {
            paths.append(named.resolved(*output));
        } else {
            paths = named.under(first);
        }
        break;
    case Targets::whenFlag:
        if (read.flag(key(entry.flag)).value_or(false)) {
            paths = named.under(first);
        }
        break;
    case Targets::archiveMembers:
    case Targets::gitChanges:
        // The destination itself; what lands in it is looked at.
        paths = named.under(first);
        break;
    }
    return paths;
}

QStringList readPaths(const Entry& entry, PathArguments& named) {
    QStringList paths;
    for (const std::u16string_view readKey : entry.reads) {
        if (!readKey.empty()) {
            appendPaths(paths, named.under(key(readKey)));
        }
    }
    if (paths.isEmpty() && entry.writes[0].empty() && !entry.fallback.empty()) {
        paths.append(named.resolved(text(entry.fallback)));
    }
    return paths;
}

QStringList declaredPrograms(const Entry& entry) {
    return text(entry.programs).split(u' ', Qt::SkipEmptyParts);
}

// For a tool that does not name its starts: each program it lists that is
// installed, judged by where the table finds it.
QList<ProgramStart> listedStarts(const Entry& entry, const ToolContext& context) {
    QList<ProgramStart> starts;
    for (const QString& name : declaredPrograms(entry)) {
        if (name == u"*") {
            continue;
        }
        if (const std::optional<QString> program = ProgramPaths::shared().resolve(name)) {
            const QString canonical = QFileInfo(*program).canonicalFilePath();
            starts.append(ProgramStart{
                .program = *program,
                .workingDirectory = context.workingDirectory.isEmpty()
                                        ? std::nullopt
                                        : std::optional(context.workingDirectory),
                .decidedBy = text(entry.decidedBy),
                .coveredPath = *program,
                .canonicalPath = canonical.isEmpty() ? *program : canonical,
            });
        }
    }
    return starts;
}

// A start of a program the entry does not declare: the table and the executor
// disagree, and the table is what the user's policy was explained by.
std::optional<QString> undeclaredStart(const Entry& entry, const QList<ProgramStart>& starts) {
    const QStringList declared = declaredPrograms(entry);
    if (declared.contains(QStringLiteral("*"))) {
        return std::nullopt;
    }
    for (const ProgramStart& start : starts) {
        if (!declared.contains(QFileInfo(start.program).fileName())) {
            return QStringLiteral("Error: %1 would start %2, which it does not declare")
                .arg(text(entry.name), start.program);
        }
    }
    return std::nullopt;
}

// Tools that act on the items their paths name, a link as a link, and the
// backup put beside a file; the rest read and write through a last link.
OpenedPlace::Reach reachOf(const Entry& entry, bool written) {
    static constexpr std::u16string_view kItemTools[] = {u"delete_file", u"move_file", u"copy_file"};
    const bool item = std::ranges::find(kItemTools, entry.name) != std::end(kItemTools) ||
                      (written && entry.targets == ToolEffects::Targets::beside);
    return item ? OpenedPlace::Reach::item : OpenedPlace::Reach::followed;
}

// The call's own path arguments, each once, to be held where they are judged.
QList<OpenedPlace> placesToHold(const Entry& entry, const QStringList& writes, const QStringList& reads) {
    QList<OpenedPlace> places;
    places.reserve(writes.size() + reads.size());
    const auto add = [&](const QString& path, bool written) {
        const OpenedPlace place{.path = path, .reach = reachOf(entry, written)};
        if (!places.contains(place)) {
            places.append(place);
        }
    };
    for (const QString& path : writes) {
        add(path, true);
    }
    for (const QString& path : reads) {
        add(path, false);
    }
    return places;
}

// What the files of the project the start runs in set for its program, added
// to what decides it where the executor did not say so already. A key that puts
// another program in its place leaves no allowlist entry to speak for it.
void nameProjectKeys(ProgramStart& start, const QString& projectFolder) {
    const QString folder = start.workingDirectory.value_or(projectFolder);
    if (folder.isEmpty()) {
        return;
    }
    const ProjectDecides::ProgramKeys keys = ProjectDecides::programKeys(start.program, folder);
    QStringList added;
    for (const QString& clause : keys.clauses) {
        if (!start.decidedBy.contains(clause, Qt::CaseInsensitive)) {
            added.append(clause);
        }
    }
    if (added.isEmpty()) {
        return;
    }
    start.decidedBy = ProjectDecides::joined(QStringList{start.decidedBy} + added);
    start.decidingProject = folder;
    if (keys.replacesProgram) {
        start.coveredPath.reset();
    }
}

// Tools that act on everything below a folder they write.
bool writesWholeTree(const Entry& entry) {
    static constexpr std::u16string_view kTreeTools[] = {
        u"delete_file", u"move_file", u"copy_file", u"find_and_replace", u"regex_replace", u"run_format"};
    return entry.targets == ToolEffects::Targets::gitChanges ||
           std::ranges::find(kTreeTools, entry.name) != std::end(kTreeTools);
}

bool startsGit(const Entry& entry) {
    for (const auto word : std::views::split(entry.programs, u' ')) {
        if (std::u16string_view(word.begin(), word.end()) == u"git") {
            return true;
        }
    }
    return false;
}

bool isGit(const ProgramStart& start) {
    return QFileInfo(start.program).fileName() == u"git";
}

// What the repository's configuration names, for the approval of a git run that
// changes the repository: no allowlist entry for git speaks for it.
QString configuredText(const QList<GitLook::ConfiguredProgram>& programs) {
    QStringList settings;
    for (const GitLook::ConfiguredProgram& program : programs) {
        settings.append(program.key + u'=' + program.value);
    }
    return QStringLiteral("runs what this repository's own configuration names: ") +
           settings.join(QStringLiteral(", "));
}

// The repository's own settings files as they are now, when the folder is the
// top of a repository: what was read from them stands while they stay the same.
// None where they may name another file (an include), which can change unseen.
std::optional<QByteArray> settingsStamp(const QString& repository) {
    // Settings that size are not a repository's ordinary ones: read by git each time.
    constexpr qint64 kLargestKept = 1 << 20;
    QByteArray stamp;
    for (const QString& name : {QStringLiteral("/.git/config"), QStringLiteral("/.git/config.worktree")}) {
        // Opened without waiting, so that a pipe put there holds nothing up,
        // and read only where it is a plain file.
        const FileDescriptor file(
            ::open(QFile::encodeName(repository + name).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
        if (!file.isValid() && (errno == ENOENT || errno == ENOTDIR) && name != u"/.git/config") {
            stamp += '\0';
            continue;
        }
        struct stat status{};
        if (!file.isValid() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
            status.st_size > kLargestKept) {
            return std::nullopt;
        }
        // One byte beyond the size it had, to see it grew past the bound.
        const std::optional<QByteArray> read = readUpTo(file.get(), qsizetype(status.st_size) + 1);
        if (!read || read->size() > qsizetype(status.st_size)) {
            return std::nullopt; // unreadable, or it grew while it was read: git reads it each time
        }
        stamp += *read;
        stamp += '\0';
    }
    if (stamp.toLower().contains("include")) {
        return std::nullopt;
    }
    return stamp;
}

// The places a call writes and reads, each once, in that order: what its effects
// find where they really are.
QStringList namedOnce(const JudgedCall& call) {
    QStringList named;
    for (const QString& place : std::as_const(call.writes) + call.reads) {
        if (!named.contains(place)) {
            named.append(place);
        }
    }
    return named;
}

// The host and the addresses of the destination that lie on this machine or its
// private network, when any does: "localhost (127.0.0.1)".
std::optional<QString> privatePlace(const NetworkDestination& destination) {
    QStringList privateAddresses;
    for (const QHostAddress& address : destination.addresses) {
        if (NetworkLook::isPrivate(address)) {
            privateAddresses.append(address.toString());
        }
    }
    if (privateAddresses.isEmpty()) {
        return std::nullopt;
    }
    return QStringLiteral("%1 (%2)").arg(destination.url.host(), privateAddresses.join(QStringLiteral(", ")));
}

ToolResult daemonRefusal(const QString& where) {
    return ToolResult::refused(
        QStringLiteral("Error: %1 is on this machine or its private network; an autonomous run sends no "
                       "request there.")
            .arg(where));
}

// An address a request goes out to: the web's, and the web sockets' beside it.
bool reachesHost(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return WebFetch::isWebAddress(url) ||
           (url.isValid() && (scheme == u"ws" || scheme == u"wss") && !url.host().isEmpty());
}

// Whether a command line of `starts` makes the repository of `project`, which
// holds none yet: a write to git's own state, whose hooks and settings the
// user's own git would honour.
bool initsProject(const QList<ProgramStart>& starts, const QString& project) {
    if (project.isEmpty() || !GitWorkTree::lacksRepository(project)) {
        return false;
    }
    const QString real = QFileInfo(project).canonicalFilePath();
    for (const ProgramStart& start : starts) {
        if (!start.commandLine) {
            continue;
        }
        for (const QString& made :
             RepositoryMaking::initFolders(*start.commandLine, start.workingDirectory.value_or(project))) {
            if (QDir::cleanPath(made) == QDir::cleanPath(project) ||
                QFileInfo(made).canonicalFilePath() == real) {
                return true;
            }
        }
    }
    return false;
}

constexpr qsizetype kPlacesShown = 10;

QString placesText(const QStringList& places) {
    QStringList shown = places.first(std::min(places.size(), kPlacesShown));
    if (places.size() > kPlacesShown) {
        shown.append(QStringLiteral("and %1 more").arg(places.size() - kPlacesShown));
    }
    return shown.join(u'\n');
}

} // namespace

ToolGate::ToolGate(Services services) : services_(services), programs_(services.programs) {}

std::optional<QString> ToolGate::plannedEffects(const Entry& entry, const QJsonObject& arguments,
                                                const ToolExecutor& executor, const ToolContext& context,
                                                JudgedCall& call) {
    const QString& folder = context.workingDirectory;
    using Starts = ToolEffects::Starts;
    if (entry.starts == Starts::programs || entry.starts == Starts::commandLine) {
        if (const std::optional<ToolExecutor::Starts> planned = executor.plannedStarts(arguments, context)) {
            if (!*planned) {
                return planned->error();
            }
            call.programs = **planned;
        } else {
            call.programs = listedStarts(entry, context);
        }
        if (std::optional<QString> undeclared = undeclaredStart(entry, call.programs)) {
            return undeclared;
        }
        for (ProgramStart& start : call.programs) {
            nameProjectKeys(start, folder);
        }
        call.offline = entry.effect == ToolEffects::Effect::readOnly && entry.starts == Starts::programs &&
                       entry.reaches == ToolEffects::Reaches::nowhere;
    }
    const ToolArguments read(arguments);
    PathArguments named(arguments, folder);
    call.writes = writtenPaths(entry, read, named);
    call.reads = readPaths(entry, named);
    call.opened = placesToHold(entry, call.writes, call.reads);
    // Not held: the line's program writes it, not the executor.
    if (entry.starts == Starts::commandLine && initsProject(call.programs, folder)) {
        call.writes.append(named.resolved(QStringLiteral(".git")));
        call.makesRepository = true;
    }
    return std::nullopt;
}

bool ToolGate::needsLook(const Entry& entry, const JudgedCall& call) {
    return (entry.targets == ToolEffects::Targets::archiveMembers && !call.writes.isEmpty()) ||
           (startsGit(entry) && !call.programs.isEmpty() && isGit(call.programs.first())) ||
           entry.reaches == ToolEffects::Reaches::webAddress;
}

bool ToolGate::mayLook(const Entry& entry) {
    return entry.targets == ToolEffects::Targets::archiveMembers || startsGit(entry) ||
           entry.reaches == ToolEffects::Reaches::webAddress;
}

QCoro::Task<std::optional<QString>> ToolGate::look(const QString& toolName, const Entry& entry,
                                                   const QJsonObject& arguments, JudgedCall& call,
                                                   const ToolContext& context) {
    const QString& folder = context.workingDirectory;
    const ToolArguments read(arguments);
    if (entry.targets == ToolEffects::Targets::archiveMembers && !call.writes.isEmpty()) {
        const std::optional<QString> archive = read.text(u"path");
        if (archive) {
            QCoro::Task<std::expected<QStringList, QString>> listing = ArchiveListing::members(
                absolute(*archive, folder), services_.clock.get(), context.cancellation);
            std::expected<QStringList, QString> members = co_await listing;
            if (!members) {
                co_return members.error();
            }
            const QString destination = call.writes.first();
            for (const QString& member : std::as_const(*members)) {
                call.writes.append(QDir::cleanPath(destination + u'/' + member));
            }
            call.archiveMembers = *std::move(members);
        }
    }
    if (startsGit(entry) && !call.programs.isEmpty() && isGit(call.programs.first())) {
        QCoro::Task<std::optional<QString>> looking = lookAtGit(toolName, entry, read, call, context);
        if (std::optional<QString> refusal = co_await looking) {
            co_return refusal;
        }
    }
    if (entry.reaches == ToolEffects::Reaches::webAddress) {
        const QUrl url(read.text(u"url").value_or(QString()), QUrl::StrictMode);
        // A page of the machine's own files is a read of that file.
        if (url.isLocalFile()) {
            call.reads.append(absolute(url.toLocalFile(), folder));
        }
        if (reachesHost(url)) {
            QCoro::Task<std::expected<NetworkDestination, QString>> resolving = NetworkLook::destination(url);
            std::expected<NetworkDestination, QString> destination = co_await resolving;
            if (!destination) {
                co_return destination.error();
            }
            call.destination = *std::move(destination);
        }
    }
    co_return std::nullopt;
}

void ToolGate::locateChangedPlaces(const Entry& entry, JudgedCall& call, const QString& folder) {
    // Where the places really are is for the conscience, which judges changing
    // calls only; a place named twice (edited: read and written) is looked up once.
    if (entry.effect == ToolEffects::Effect::changing) {
        const LocationJudge::Now now = locations_.now(folder);
        // A place written (and read, as an edit reads it) counts as written.
        for (const QString& place : namedOnce(call)) {
            (call.writes.contains(place) ? call.places : call.placesRead).append(now.located(place).path);
        }
    }
}

QCoro::Task<std::expected<JudgedCall, QString>> ToolGate::effects(const QString& toolName,
                                                                  const QJsonObject& arguments,
                                                                  const ToolExecutor* executor,
                                                                  const ToolContext& context) {
    const Entry* entry = ToolEffects::entry(toolName);
    if (!entry || !executor) {
        // An MCP tool: nothing is known of what it does; the other gates judge it.
        co_return JudgedCall();
    }
    JudgedCall call;
    if (std::optional<QString> refusal = plannedEffects(*entry, arguments, *executor, context, call)) {
        co_return std::unexpected(*std::move(refusal));
    }
    if (needsLook(*entry, call)) {
        QCoro::Task<std::optional<QString>> looking = look(toolName, *entry, arguments, call, context);
        if (std::optional<QString> refusal = co_await looking) {
            co_return std::unexpected(*std::move(refusal));
        }
    }
    locateChangedPlaces(*entry, call, context.workingDirectory);
    co_return call;
}

GateStep<QString> ToolGate::effectsAtOnce(const QString& /*toolName*/, const Entry* entry,
                                          const QJsonObject& arguments, const ToolExecutor* executor,
                                          const ToolContext& context, JudgedCall& call) {
    if (!entry || !executor) {
        return GateStep<QString>::passed();
    }
    // A call that may look is planned by the coroutine form alone, so that its
    // starts are found once.
    if (mayLook(*entry)) {
        return GateStep<QString>::waits();
    }
    if (std::optional<QString> refusal = plannedEffects(*entry, arguments, *executor, context, call)) {
        return GateStep<QString>::stopped(*std::move(refusal));
    }
    if (needsLook(*entry, call)) {
        return GateStep<QString>::waits();
    }
    locateChangedPlaces(*entry, call, context.workingDirectory);
    return GateStep<QString>::passed();
}

std::optional<ToolResult> ToolGate::refusal(const JudgedCall& effects, bool daemonRun) const {
    if (daemonRun && effects.destination) {
        if (const std::optional<QString> where = privatePlace(*effects.destination)) {
            return daemonRefusal(*where);
        }
    }
    return std::nullopt;
}

QCoro::Task<QList<GitLook::ConfiguredProgram>> ToolGate::configuredPrograms(QString git, QString repository,
                                                                            CancellationToken cancellation) {
    const std::optional<QByteArray> stamp = settingsStamp(repository);
    if (const auto known = configured_.constFind(repository);
        stamp && known != configured_.cend() && known->stamp == *stamp) {
        co_return known->programs;
    }
    QCoro::Task<QList<GitLook::ConfiguredProgram>> reading = GitLook::repositoryPrograms(
        std::move(git), repository, services_.clock.get(), std::move(cancellation));
    QList<GitLook::ConfiguredProgram> programs = co_await reading;
    if (stamp) {
        configured_.insert(repository, {*stamp, programs});
    }
    co_return programs;
}

QCoro::Task<std::optional<QString>> ToolGate::lookAtGit(const QString& toolName,
                                                        const ToolEffects::Entry& entry,
                                                        const ToolArguments& read, JudgedCall& call,
                                                        const ToolContext& context) {
    ProgramStart& git = call.programs.first();
    const QString repository = git.workingDirectory ? *git.workingDirectory : QDir::currentPath();
    QCoro::Task<QList<GitLook::ConfiguredProgram>> configuring =
        configuredPrograms(git.program, repository, context.cancellation);
    const QList<GitLook::ConfiguredProgram> configured = co_await configuring;
    if (entry.effect == ToolEffects::Effect::readOnly) {
        // A read runs none of them: its diff programs, hooks and transports are
        // off already, and so are the filters and the transports the
        // configuration names.
        const QStringList off = GitLook::readOnlyOptions(configured);
        for (ProgramStart& start : call.programs) {
            start.arguments = off + start.arguments;
        }
        co_return std::nullopt;
    }
    if (const QList<GitLook::ConfiguredProgram> own = GitLook::ofRepository(configured); !own.isEmpty()) {
        git.decidedBy = configuredText(own);
        git.coveredPath.reset();
    }
    if (entry.targets == ToolEffects::Targets::gitChanges) {
        QCoro::Task<std::expected<QStringList, QString>> changing = GitLook::changedFiles(
            git.program, repository, toolName, read, services_.clock.get(), context.cancellation);
        const std::expected<QStringList, QString> changed = co_await changing;
        if (!changed) {
            co_return QStringLiteral("Error: the files %1 would change could not be listed: %2")
                .arg(toolName, changed.error());
        }
        call.writes.append(*changed);
    }
    QCoro::Task<std::expected<GitLook::Hooks, QString>> looking =
        GitLook::hooks(git.program, repository, services_.clock.get(), context.cancellation);
    const std::expected<GitLook::Hooks, QString> hooks = co_await looking;
    // Outside a repository git fails on its own and runs no hook.
    if (hooks && !hooks->hooks.isEmpty()) {
        git.arguments = GitOptions::withHooks(git.arguments, hooks->folder);
        for (const QString& hook : hooks->hooks) {
            const QString canonical = QFileInfo(hook).canonicalFilePath();
            call.programs.append(ProgramStart{
                .program = hook,
                .workingDirectory = repository,
                .decidedBy = QStringLiteral("runs this repository's %1 hook, which git starts for %2")
                                 .arg(QFileInfo(hook).fileName(), toolName),
                .coveredPath = hook,
                .canonicalPath = canonical.isEmpty() ? hook : canonical,
            });
        }
    }
    co_return std::nullopt;
}

QList<LocationJudge::Verdict> ToolGate::writeVerdicts(const ToolEffects::Entry* entry, const JudgedCall& call,
                                                      const LocationJudge::Now& now) {
    const bool wholeTree = entry && writesWholeTree(*entry);
    QList<LocationJudge::Verdict> verdicts;
    if (!call.writes.isEmpty()) {
        verdicts.reserve(call.writes.size());
    }
    for (const QString& target : call.writes) {
        verdicts.append(now.write(target, wholeTree));
    }
    return verdicts;
}

std::optional<ToolGate::WriteQuestion> ToolGate::writeQuestion(const QString& toolName, const Entry* entry,
                                                               const QList<LocationJudge::Verdict>& verdicts,
                                                               const ToolContext& context,
                                                               const LocationJudge::Now& now) {
    // The agent's own state that the tool keeps, named as the table names it.
    const QString state = entry ? text(entry->state) : QString();
    QStringList tolvaState;
    if (!state.isEmpty()) {
        tolvaState.append(QStringLiteral("Tolva's ") + state);
    }
    QStringList outside;
    // Places inside the project that it keeps apart: its .git and .tolva, and a
    // nested repository's .git.
    QStringList keptApart;
    std::optional<QString> project;
    for (const LocationJudge::Verdict& verdict : verdicts) {
        if (verdict.landing == LocationJudge::Landing::tolvaState && !tolvaState.contains(verdict.place)) {
            tolvaState.append(verdict.place);
            continue;
        }
        if (verdict.landing != LocationJudge::Landing::outside) {
            continue;
        }
        if (!project) {
            project = context.workingDirectory.isEmpty()
                          ? QString()
                          : now.located(QDir::cleanPath(context.workingDirectory)).path;
        }
        const bool inProject =
            !project->isEmpty() && (verdict.place == *project || verdict.place.startsWith(*project + u'/'));
        QStringList& places = inProject ? keptApart : outside;
        if (!places.contains(verdict.place)) {
            places.append(verdict.place);
        }
    }
    if (outside.isEmpty() && tolvaState.isEmpty() && keptApart.isEmpty()) {
        return std::nullopt;
    }
    QStringList parts;
    if (!tolvaState.isEmpty()) {
        parts.append(QStringLiteral("%1 writes Tolva's own state:\n").arg(toolName) + placesText(tolvaState));
    }
    if (!keptApart.isEmpty()) {
        parts.append(
            QStringLiteral(
                "%1 writes where the project keeps a repository or its agent settings (.git, .tolva):\n")
                .arg(toolName) +
            placesText(keptApart));
    }
    if (!outside.isEmpty()) {
        parts.append(QStringLiteral("%1 writes outside the project:\n").arg(toolName) + placesText(outside));
    }
    WriteQuestion question{
        .text = parts.join(QStringLiteral("\n\n")),
        .first = !tolvaState.isEmpty()  ? tolvaState.first()
                 : !keptApart.isEmpty() ? keptApart.first()
                                        : outside.first(),
    };
    if (!state.isEmpty()) {
        question.denial =
            QStringLiteral("%1 denied by user: it changes Tolva's own %2.").arg(toolName, state);
    } else if (!tolvaState.isEmpty()) {
        question.denial =
            QStringLiteral("Write to protected file denied: %1. Use record_lesson or propose_skill "
                           "for learned content, or edit it yourself in Settings.")
                .arg(question.first);
    } else if (!outside.isEmpty()) {
        question.denial = QStringLiteral("Write outside the project denied by user: ") + outside.first();
    } else {
        question.denial =
            QStringLiteral("Write to the project's own settings denied by user: ") + question.first;
    }
    return question;
}

QCoro::Task<std::optional<ToolResult>> ToolGate::askAboutWrites(WriteQuestion question,
                                                                const ToolContext& context) const {
    QCoro::Task<SystemRunApprovalResponse> asking = services_.programs.approver->request(
        question.text, question.first, {.alwaysAllow = false}, context.cancellation);
    const SystemRunApprovalResponse answer = co_await asking;
    if (answer != SystemRunApprovalResponse::deny && !context.cancellation.isCancelled()) {
        co_return std::nullopt;
    }
    co_return ToolResult::denied(std::move(question.denial));
}

QCoro::Task<std::optional<ToolResult>> ToolGate::judgeMcpTool(const McpToolUse& tool,
                                                              const ToolContext& context) const {
    const QString& policyPath = services_.programs.policyPath;
    const McpToolRoute& route = tool.route;
    const QString named =
        QStringLiteral("the tool %1 of the MCP server %2").arg(route.toolName, route.serverId);
    const QString shownName = QStringLiteral("MCP server %1: %2").arg(route.serverId, route.toolName);
    const QString arguments = QString::fromUtf8(
        QJsonDocument(ApprovalText::maskSecrets(tool.arguments)).toJson(QJsonDocument::Compact));
    const QString shown = QStringLiteral("Calls %1, which may change whatever the server reaches.\nwith: %2")
                              .arg(named, Graphemes::prefix(arguments, ApprovalText::kArgumentsShown));
    const auto recorded = [&](bool allowed) {
        services_.programs.approver->record(
            SystemRunHistoryEntry::make(shown, shownName, allowed, services_.clock.get()));
    };
    // A new user has written no policy: MCP tools are then asked about as the
    // default preset asks, not refused with nobody ever asked.
    const ExecApprovalsConfig policy = ExecApprovalsStorage::loadOrDefaultPreset(policyPath);
    switch (ExecApprovalsStorage::decideMcpTool(policy, route.serverId, route.toolName)) {
    case ExecPolicyDecision::run:
        co_return std::nullopt;
    case ExecPolicyDecision::refuse:
        recorded(false);
        co_return ToolResult::refused(ExecApprovalsStorage::mcpToolRefusalMessage(policy, named));
    case ExecPolicyDecision::prompt:
        break;
    }
    QCoro::Task<SystemRunApprovalResponse> asking =
        services_.programs.approver->request(shown, shownName, {.alwaysAllow = true}, context.cancellation);
    const SystemRunApprovalResponse answer = co_await asking;
    if (answer == SystemRunApprovalResponse::deny || context.cancellation.isCancelled()) {
        recorded(false);
        co_return ToolResult::denied(QStringLiteral("MCP tool denied by user: ") + named);
    }
    if (answer == SystemRunApprovalResponse::allowAlways) {
        // Read again, keeping what other calls added meanwhile; a failed write is
        // logged by the store, and the tool is asked about next time.
        // A new user's first answer writes the policy that stood for the file.
        (void)ExecApprovalsStorage::save(
            ExecApprovalsStorage::addingAlwaysAllowedMcpTool(
                ExecApprovalsStorage::loadOrDefaultPreset(policyPath), {route.serverId, route.toolName}),
            policyPath);
    }
    recorded(true);
    co_return std::nullopt;
}

std::optional<QString> ToolGate::holdPlaces(JudgedCall& call, const QList<LocationJudge::Verdict>& verdicts,
                                            const QStringList& readPlaces, const LocationJudge::Now& now) {
    if (!call.opened) {
        return std::nullopt;
    }
    for (OpenedPlace& place : *call.opened) {
        const qsizetype written = call.writes.indexOf(place.path);
        const QString judged =
            written >= 0 ? verdicts.at(written).place : readPlaces.value(call.reads.indexOf(place.path));
        // A write judged free is held to the free folder that made it so; what the
        // user let through, or a read, to where it was judged.
        const bool free = written >= 0 && verdicts.at(written).landing == LocationJudge::Landing::free;
        const QString anchor = free ? verdicts.at(written).area : QStringLiteral("/");
        if (place.reach == OpenedPlace::Reach::item) {
            // The item itself, where it leads being what was judged.
            place.real = RealPath::ofItem(place.path);
            if (RealPath::of(place.real) != judged) {
                return QStringLiteral("Error: %1 changed while the call was judged; nothing was done.")
                    .arg(place.path);
            }
        } else {
            place.real = judged;
        }
        // Beneath the folder the judgement holds open already, where it stands as
        // judged, what acts on the place walks the rest through no link; the area
        // itself is reached from above, and the root from itself.
        const QString from = place.real == anchor ? QStringLiteral("/") : anchor;
        const std::shared_ptr<const HeldFolder> folder = place.real == from ? nullptr : now.held(from);
        std::expected<OpenedPlace, QString> held = folder ? JudgedPlaces::beneath(std::move(place), folder)
                                                          : JudgedPlaces::hold(std::move(place), anchor);
        if (!held) {
            return held.error();
        }
        place = *std::move(held);
    }
    return std::nullopt;
}

QCoro::Task<std::optional<ToolResult>> ToolGate::judgeDestination(const QString& toolName,
                                                                  const NetworkDestination& destination,
                                                                  const ToolContext& context,
                                                                  bool daemonRun) const {
    const std::optional<QString> where = privatePlace(destination);
    if (!where) {
        co_return std::nullopt;
    }
    if (daemonRun) {
        co_return daemonRefusal(*where);
    }
    const QString host = destination.url.host();
    QCoro::Task<SystemRunApprovalResponse> asking = services_.programs.approver->request(
        QStringLiteral("%1 sends a request to %2, an address on this machine or its private network")
            .arg(toolName, *where),
        host, {.alwaysAllow = false}, context.cancellation);
    const SystemRunApprovalResponse answer = co_await asking;
    if (answer != SystemRunApprovalResponse::deny && !context.cancellation.isCancelled()) {
        co_return std::nullopt;
    }
    co_return ToolResult::denied(QStringLiteral("Request to a private address denied by user: ") + host);
}

QCoro::Task<std::optional<ToolResult>> ToolGate::askWhereNeeded(const QString& toolName, const Entry* entry,
                                                                JudgedCall& call, const ToolContext& context,
                                                                bool daemonRun, Judging& judging) {
    const QString& project = context.workingDirectory;
    // One decision per program of a call: git_status runs git twice, and the
    // policy decides about programs, not about each of their runs.
    QList<std::pair<QString, QString>> decided;
    // Lifting confinement is offered only for a call that makes one start, so what
    // the answer lets out is exactly the start the user saw, and only by a tool
    // whose starts are confined at all; an autonomous run has nobody to give that
    // answer.
    const bool confined = !call.programs.isEmpty() && ToolEffects::confinesStarts(toolName);
    const ProgramJudge::Asking asking{
        .offersUnconfinedOnce = !daemonRun && call.programs.size() == 1 && confined,
        .confined = confined,
    };
    for (const ProgramStart& start : std::as_const(call.programs)) {
        const std::pair<QString, QString> program{ProgramJudge::shownProgram(start), start.decidedBy};
        if (!start.commandLine && decided.contains(program)) {
            continue;
        }
        decided.append(program);
        QCoro::Task<std::expected<ProgramJudge::Allowance, ToolResult>> judging =
            programs_.allowance(start, asking, context.cancellation);
        std::expected<ProgramJudge::Allowance, ToolResult> allowed = co_await judging;
        if (!allowed) {
            co_return std::move(allowed).error();
        }
        call.unconfinedOnce = asking.offersUnconfinedOnce && allowed->unconfinedOnce;
    }
    if (!judging.askedReads.isEmpty()) {
        QCoro::Task<std::optional<ToolResult>> reading = askAboutReads(toolName, judging.askedReads, context);
        if (std::optional<ToolResult> refusal = co_await reading) {
            co_return refusal;
        }
    }
    // A prompt may have waited long enough for the places to change: then they
    // are looked at afresh.
    if (!call.programs.isEmpty() || !judging.askedReads.isEmpty()) {
        judging.now = locations_.now(project);
    }
    judging.verdicts = writeVerdicts(entry, call, judging.now);
    if (std::optional<WriteQuestion> question =
            writeQuestion(toolName, entry, judging.verdicts, context, judging.now)) {
        QCoro::Task<std::optional<ToolResult>> writing = askAboutWrites(*std::move(question), context);
        if (std::optional<ToolResult> refusal = co_await writing) {
            co_return refusal;
        }
    }
    if (call.destination) {
        QCoro::Task<std::optional<ToolResult>> sending =
            judgeDestination(toolName, *call.destination, context, daemonRun);
        if (std::optional<ToolResult> refusal = co_await sending) {
            co_return refusal;
        }
    }
    if (call.mcpTool) {
        QCoro::Task<std::optional<ToolResult>> calling = judgeMcpTool(*call.mcpTool, context);
        if (std::optional<ToolResult> refusal = co_await calling) {
            co_return refusal;
        }
    }
    // The places are held as they were when the user answered: after anything
    // that may have asked, the held folders are looked at afresh.
    const bool mayHaveAsked =
        call.destination || call.mcpTool || !judging.askedReads.isEmpty() ||
        std::ranges::any_of(judging.verdicts, [](const LocationJudge::Verdict& verdict) {
            return verdict.landing != LocationJudge::Landing::free;
        });
    if (mayHaveAsked) {
        judging.now = locations_.now(project);
    }
    co_return std::nullopt;
}

std::optional<QString> ToolGate::judgeReads(const QString& toolName, const JudgedCall& call,
                                            Judging& judging) const {
    if (call.reads.isEmpty()) {
        return std::nullopt;
    }
    judging.readPlaces.reserve(call.reads.size());
    // Most calls read in the project alone, and need no policy.
    std::optional<ExecApprovalsConfig> policy;
    const QString& policyPath = services_.programs.policyPath;
    for (const QString& place : call.reads) {
        std::expected<LocationJudge::Read, QString> read = judging.now.read(place);
        if (!read) {
            return std::move(read).error();
        }
        using Reach = LocationJudge::Read::Reach;
        if (read->reach != Reach::free) {
            if (!policy) {
                // A new user's reads are asked about as the default preset asks.
                policy = ExecApprovalsStorage::loadOrDefaultPreset(policyPath);
            }
            const bool credentials = read->reach == Reach::credentials;
            switch (ExecApprovalsStorage::decideRead(*policy, read->place,
                                                     credentials ? read->credentialPlace : QString())) {
            case ExecPolicyDecision::run:
                break;
            case ExecPolicyDecision::refuse:
                return credentials ? ExecApprovalsStorage::credentialReadRefusalMessage(
                                         read->place, read->credentialPlace, policyPath)
                                   : ExecApprovalsStorage::readRefusalMessage(*policy, toolName, read->place);
            case ExecPolicyDecision::prompt:
                // A place the call writes too (what an edit or a move changes) is
                // asked about as a write, once.
                if (!call.writes.contains(place) && !judging.askedReads.contains(read->place)) {
                    judging.askedReads.append(read->place);
                }
                break;
            }
        }
        judging.readPlaces.append(std::move(read->place));
    }
    return std::nullopt;
}

QCoro::Task<std::optional<ToolResult>> ToolGate::askAboutReads(const QString& toolName, QStringList places,
                                                               const ToolContext& context) const {
    const QString first = places.first();
    QCoro::Task<SystemRunApprovalResponse> asking = services_.programs.approver->request(
        QStringLiteral("%1 reads outside the project:\n").arg(toolName) + placesText(places), first,
        {.alwaysAllow = true}, context.cancellation);
    const SystemRunApprovalResponse answer = co_await asking;
    if (answer == SystemRunApprovalResponse::deny || context.cancellation.isCancelled()) {
        co_return ToolResult::denied(QStringLiteral("Read outside the project denied by user: ") + first);
    }
    if (answer == SystemRunApprovalResponse::allowAlways) {
        // Read again, keeping what other calls added meanwhile; a failed write is
        // logged by the store, and the places are asked about next time.
        const QString& policyPath = services_.programs.policyPath;
        (void)ExecApprovalsStorage::save(ExecApprovalsStorage::addingAlwaysAllowedReads(
                                             ExecApprovalsStorage::loadOrDefaultPreset(policyPath), places),
                                         policyPath);
    }
    co_return std::nullopt;
}

bool ToolGate::asksWhateverItsPlaces(const JudgedCall& call) {
    return !call.programs.isEmpty() || call.destination || call.mcpTool;
}

std::optional<ToolResult> ToolGate::judgeUnasked(const QString& toolName, const Entry* entry,
                                                 const JudgedCall& call, const ToolContext& context,
                                                 Judging& judging) const {
    if (std::optional<QString> refusal = judgeReads(toolName, call, judging)) {
        return ToolResult::refused(*std::move(refusal));
    }
    // Most calls have nobody to ask, and are judged at once; what asks, and so
    // waits, keeps its own state apart.
    judging.mayAsk = asksWhateverItsPlaces(call) || !judging.askedReads.isEmpty();
    if (!judging.mayAsk) {
        judging.verdicts = writeVerdicts(entry, call, judging.now);
        judging.mayAsk = writeQuestion(toolName, entry, judging.verdicts, context, judging.now).has_value();
    }
    return std::nullopt;
}

ToolGate::Judging ToolGate::beginJudging(const QString& toolName, const Entry* entry, JudgedCall& call,
                                         const ToolContext& context) {
    // Whatever handed the effects in, only an answer given later lifts confinement.
    call.unconfinedOnce = false;
    // Where each place really is as it stands now, found once for the read and
    // the write of it; where each read really reads, in the order of the reads.
    Judging judging{.now = locations_.now(context.workingDirectory)};
    judging.refusal = judgeUnasked(toolName, entry, call, context, judging);
    return judging;
}

QCoro::Task<std::expected<JudgedCall, ToolResult>>
ToolGate::judge(const QString& toolName, JudgedCall call, const ToolContext& context, bool daemonRun) {
    const Entry* entry = ToolEffects::entry(toolName);
    Judging judging = beginJudging(toolName, entry, call, context);
    if (judging.refusal) {
        co_return std::unexpected(*std::move(judging.refusal));
    }
    if (judging.mayAsk) {
        QCoro::Task<std::optional<ToolResult>> asking =
            askWhereNeeded(toolName, entry, call, context, daemonRun, judging);
        if (std::optional<ToolResult> refusal = co_await asking) {
            co_return std::unexpected(*std::move(refusal));
        }
    }
    // Last, so the places are held as they were when the user answered.
    if (std::optional<QString> refusal =
            holdPlaces(call, judging.verdicts, judging.readPlaces, judging.now)) {
        co_return std::unexpected(ToolResult::refused(*std::move(refusal)));
    }
    co_return call;
}

GateStep<ToolResult> ToolGate::judgeAtOnce(const QString& toolName, const Entry* entry, JudgedCall& call,
                                           const ToolContext& context, bool /*daemonRun*/) {
    // What may ask is judged by the coroutine form alone, which begins with the
    // same steps: they are taken once.
    if (asksWhateverItsPlaces(call)) {
        return GateStep<ToolResult>::waits();
    }
    Judging judging = beginJudging(toolName, entry, call, context);
    if (judging.refusal) {
        return GateStep<ToolResult>::stopped(*std::move(judging.refusal));
    }
    if (judging.mayAsk) {
        return GateStep<ToolResult>::waits();
    }
    if (std::optional<QString> refusal =
            holdPlaces(call, judging.verdicts, judging.readPlaces, judging.now)) {
        return GateStep<ToolResult>::stopped(ToolResult::refused(*std::move(refusal)));
    }
    return GateStep<ToolResult>::passed();
}

} // namespace tolva
