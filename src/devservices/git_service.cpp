/*
 * Runs git in child processes and turns what it prints into lists of changes, branches and
 * commits. A refresh starts three reads side by side, and publish parses and stores their output
 * together; a generation number that grows with each refresh decides whose output may still be
 * published. Writes go through runGit, or through a two-step task for unstaging, and end in a
 * signal and a delayed refresh, so the lists follow the repository rather than the request. The
 * tasks reach the service through a weak pointer and own a clock lease, which lets them run on
 * after it is destroyed.
 */
#include "devservices/git_service.h"

#include "core/frontmatter.h"
#include "os/program_paths.h"
#include "tools/exec/child_process.h"

#include <QPointer>
#include <QProcessEnvironment>
#include <algorithm>

namespace tolva {

namespace {

using Status = GitChange::ChangeStatus;

constexpr Clock::Duration kGitGrace = std::chrono::seconds(2);
// A refresh of a large working tree prints far more than the default head.
constexpr qsizetype kStatusUnits = 64 * 1024 * 1024;

QProcessEnvironment gitEnvironment() {
    // The user's own variables carry over, because git needs some of them, such as HOME, to find
    // the user's configuration.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A remote that asks for a password fails instead of waiting on a terminal.
    environment.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    return environment;
}

// Reads neither take index.lock nor start a monitor a cloned config could name.
// Names always come quoted in ASCII, whatever the user's core.quotePath: a name
// that is not UTF-8 could otherwise make the whole status undecodable.
QStringList readArguments(QStringList arguments) {
    // These are options of git itself, not of the subcommand, so they have to stand in front of
    // it: "status" becomes "--no-optional-locks -c ... status". A "-c" setting holds for this one
    // run and changes no config file.
    return QStringList{QStringLiteral("--no-optional-locks"), QStringLiteral("-c"),
                       QStringLiteral("core.fsmonitor=false"), QStringLiteral("-c"),
                       QStringLiteral("core.quotePath=true")} +
           arguments;
}

// Standard output, or none when git could not start or printed bytes that are
// not UTF-8. The exit status does not matter: what git printed counts.
QCoro::Task<std::optional<QString>> runGitChild(QString git, QStringList arguments, QString dir,
                                                Clock::Duration timeout, Clock& clock) {
    // The strings come in by value because the coroutine's frame must own them while it is
    // suspended. The clock is only a reference: the calling task has to hold its lease until this
    // one has ended.
    ChildCommand command{.program = std::move(git),
                         .arguments = std::move(arguments),
                         .workingDirectory = std::move(dir),
                         .timeout = timeout,
                         .gracePeriod = kGitGrace,
                         .retainedUnits = kStatusUnits,
                         .environment = gitEnvironment()};
    QCoro::Task<std::expected<ChildOutcome, QString>> running =
        runChild(std::move(command), clock, CancellationToken());
    const auto outcome = co_await running;
    // A child that did not start and a head that is not complete both end as no value, which a
    // refresh later treats as an empty listing.
    if (!outcome || !outcome->standardOutput.isComplete()) {
        co_return std::nullopt;
    }
    co_return std::optional<QString>(outcome->standardOutput.head());
}

// The returned views point into `output`, so its text must outlive them. Skipping empty parts also
// drops the empty piece behind the last line feed.
QList<QStringView> nonEmptyLines(QStringView output) {
    QList<QStringView> lines;
    for (QStringView line : output.tokenize(u'\n', Qt::SkipEmptyParts)) {
        lines.append(line);
    }
    return lines;
}

// One name of a status line from `at` on: a C-quoted one ends at its closing quote,
// a bare one at " -> " or the end. `at` moves behind it.
QString readName(QStringView text, qsizetype& at) {
    if (at >= text.size() || text[at] != u'"') {
        // In "old.txt -> new.txt" the arrow is at 7, so the name is "old.txt" and `at` becomes 7,
        // the start of the arrow that filesOf looks for.
        const qsizetype arrow = text.indexOf(u" -> ", at);
        const qsizetype end = arrow < 0 ? text.size() : arrow;
        QString name = text.sliced(at, end - at).toString();
        at = end;
        return name;
    }
    // Escapes stand for bytes, not characters, so the name is gathered as UTF-8 and decoded once
    // at the end: "\303\251" is two bytes that only together make "é".
    QByteArray bytes;
    ++at;
    while (at < text.size() && text[at] != u'"') {
        const QChar c = text[at++];
        // A backslash with nothing behind it is kept as an ordinary character.
        if (c != u'\\' || at >= text.size()) {
            bytes.append(QString(c).toUtf8());
            continue;
        }
        const QChar escaped = text[at++];
        if (escaped >= u'0' && escaped <= u'7') {
            // Up to three octal digits make one byte: "\303" gives 3, then 3 * 8 + 0 = 24, then 24
            // * 8 + 3 = 195. A digit after the third belongs to the name.
            int value = escaped.unicode() - u'0';
            for (int digits = 1; digits < 3 && at < text.size() && text[at] >= u'0' && text[at] <= u'7';
                 ++digits) {
                value = value * 8 + (text[at++].unicode() - u'0');
            }
            bytes.append(char(value));
            continue;
        }
        switch (escaped.unicode()) {
        case u'a':
            bytes.append('\a');
            break;
        case u'b':
            bytes.append('\b');
            break;
        case u't':
            bytes.append('\t');
            break;
        case u'n':
            bytes.append('\n');
            break;
        case u'v':
            bytes.append('\v');
            break;
        case u'f':
            bytes.append('\f');
            break;
        case u'r':
            bytes.append('\r');
            break;
        default:
            // An escaped quote or backslash stands for itself and lands here.
            bytes.append(QString(escaped).toUtf8());
            break;
        }
    }
    ++at; // the closing quote
    return QString::fromUtf8(bytes);
}

// A path's parent part with its "/" (empty at the top) and its last component;
// an untracked folder's trailing "/" belongs to neither.
std::pair<QString, QString> splitFolder(const QString& path) {
    // "src/a.cpp" gives "src/" and "a.cpp"; "a/b/" gives "a/" and "b". Only the end is cut off, so
    // the slash's position in `name` is valid in `path` too.
    QStringView name(path);
    if (name.endsWith(u'/')) {
        name.chop(1);
    }
    // Without a slash this is -1, which makes the folder empty and lets the name start at -1 + 1 =
    // 0.
    const qsizetype slash = name.lastIndexOf(u'/');
    return {slash < 0 ? QString() : path.left(slash + 1), name.sliced(slash + 1).toString()};
}

// A name with its control characters written out, so a tab or a line feed in
// it can neither hide nor break the row.
QString escapedControls(const QString& name) {
    // The result is for display only. A backslash that is part of the name is not doubled, so the
    // text cannot be turned back into a path.
    QString shown;
    shown.reserve(name.size());
    for (const QChar c : name) {
        switch (c.unicode()) {
        case u'\t':
            shown += QStringLiteral("\\t");
            break;
        case u'\n':
            shown += QStringLiteral("\\n");
            break;
        case u'\r':
            shown += QStringLiteral("\\r");
            break;
        default:
            if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
                // Two hexadecimal digits, padded with a zero: the character 1 becomes "\x01" and
                // the escape character "\x1b".
                shown += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            } else {
                shown += c;
            }
        }
    }
    return shown;
}

} // namespace

// Splits the path as git printed it, with quotes and a rename's arrow still in it; shownDirectory
// is the one that undoes them.
QString GitChange::directory() const {
    return splitFolder(path).first;
}

QString GitChange::fileName() const {
    return splitFolder(path).second;
}

// filesOf returns at least one name, so first() and last() have something to return here and in
// shownName. For a rename, the last name is the destination.
QString GitChange::shownDirectory() const {
    const QStringList files = GitService::filesOf(path);
    const QString folder = splitFolder(files.last()).first;
    // A rename between folders has no single folder to show. For "a/x -> b/y" this is empty and
    // shownName gives both full paths; for "a/x -> a/y" this is "a/" and shownName gives "x → y".
    // The two methods must keep using the same test.
    if (files.size() == 2 && splitFolder(files.first()).first != folder) {
        return QString();
    }
    return escapedControls(folder);
}

QString GitChange::shownName() const {
    const QStringList files = GitService::filesOf(path);
    if (files.size() == 1) {
        return escapedControls(splitFolder(files.first()).second);
    }
    const auto [fromFolder, fromName] = splitFolder(files.first());
    const auto [toFolder, toName] = splitFolder(files.last());
    if (fromFolder == toFolder) {
        return escapedControls(fromName) + QStringLiteral(" \u2192 ") + escapedControls(toName);
    }
    // Full paths here, since shownDirectory is empty in this case and the folders would otherwise
    // be lost.
    return escapedControls(files.first()) + QStringLiteral(" \u2192 ") + escapedControls(files.last());
}

QString GitChange::rawValue(ChangeStatus status) {
    switch (status) {
    case Status::modified:
        return QStringLiteral("M");
    case Status::added:
        return QStringLiteral("A");
    case Status::deleted:
        return QStringLiteral("D");
    case Status::renamed:
        return QStringLiteral("R");
    case Status::untracked:
        return QStringLiteral("?");
    case Status::conflicted:
        return QStringLiteral("U");
    }
    return QStringLiteral("M");
}

// Tries rawValue on every status until the letter matches, so the letters are written down in one
// place. A new status must be added to this list too, or its letter will not be read back.
std::optional<Status> GitChange::statusFromRaw(const QString& raw) {
    for (Status status : {Status::modified, Status::added, Status::deleted, Status::renamed,
                          Status::untracked, Status::conflicted}) {
        if (rawValue(status) == raw) {
            return status;
        }
    }
    return std::nullopt;
}

namespace {

// The v1 format stays the same across git versions and user settings, and parseStatus depends on
// its fixed columns. Without "-z" the entries end in line feeds and unusual names are quoted,
// which readName undoes.
QStringList statusArguments() {
    return readArguments({QStringLiteral("status"), QStringLiteral("--porcelain=v1")});
}

// "-a" adds the remote-tracking branches. Colour is turned off because its escape codes would
// stand before the markers that parseBranches tests for, even when the user's config forces
// colour.
QStringList branchArguments() {
    return readArguments({QStringLiteral("branch"), QStringLiteral("-a"), QStringLiteral("--no-color")});
}

QStringList logArguments() {
    return readArguments({QStringLiteral("log"), QStringLiteral("--oneline"), QStringLiteral("-20"),
                          QStringLiteral("--no-color")});
}

// Prints the commit's hash when HEAD names a commit and nothing before the first one. As
// runGitChild ignores the exit status, the printed text is the answer.
QStringList headArguments() {
    return readArguments({QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("-q"),
                          QStringLiteral("HEAD")});
}

// Before the first commit there is no HEAD to restore the index from.
QStringList unstageArguments(bool hasHead, const QStringList& pathspecs) {
    // Both forms change only the index and leave the file in the working tree as it is. They do
    // not go through readArguments, since they are writes and need the index lock.
    QStringList arguments =
        hasHead ? QStringList{QStringLiteral("restore"), QStringLiteral("--staged")}
                : QStringList{QStringLiteral("rm"), QStringLiteral("--cached"), QStringLiteral("-q")};
    // "--" ends the options, so what follows is taken as pathspecs only.
    arguments << QStringLiteral("--") << pathspecs;
    return arguments;
}

} // namespace

// The background steps hold the service weakly and run on the clock's lease.
struct GitServiceTasks {
    using Lease = std::shared_ptr<ClockLease>;

    static QCoro::Task<> refresh(QPointer<GitService> self, quint64 generation, QString git, QString dir,
                                 Lease lease) {
        // The lease is a parameter and so lives in the coroutine's frame, which keeps this
        // reference valid until all three reads have ended.
        Clock& clock = *lease;
        // All three start at once; each is awaited in turn.
        QCoro::Task<std::optional<QString>> status =
            runGitChild(git, statusArguments(), dir, GitService::kReadTimeout, clock);
        QCoro::Task<std::optional<QString>> branches =
            runGitChild(git, branchArguments(), dir, GitService::kReadTimeout, clock);
        QCoro::Task<std::optional<QString>> log =
            runGitChild(git, logArguments(), dir, GitService::kReadTimeout, clock);
        // All three are awaited before the check below, so publish gets one set of results and
        // runs once.
        const std::optional<QString> statusText = co_await status;
        const std::optional<QString> branchText = co_await branches;
        const std::optional<QString> logText = co_await log;
        // The service may have been destroyed, or a later refresh may have begun. If this is run 4
        // and run 5 has started, the output is dropped and the loading state is left for run 5 to
        // end.
        if (!self || generation != self->generation_) {
            co_return;
        }
        // A read without output counts as empty text, so its list becomes empty instead of keeping
        // entries from an earlier refresh.
        self->publish(statusText.value_or(QString()), branchText.value_or(QString()),
                      logText.value_or(QString()));
    }

    static QCoro::Task<> write(QPointer<GitService> self, QString git, QStringList arguments, QString dir,
                               Clock::Duration timeout, Lease clock) {
        QCoro::Task<std::optional<QString>> running =
            runGitChild(std::move(git), std::move(arguments), std::move(dir), timeout, *clock);
        // The output is thrown away. Whether the write worked is seen from the refresh that
        // follows, not from this result.
        co_await running;
        if (self) {
            Q_EMIT self->writeFinished();
            self->scheduleRefresh();
        }
    }

    static QCoro::Task<> unstage(QPointer<GitService> self, QString git, QStringList pathspecs, QString dir,
                                 Lease clock) {
        QCoro::Task<std::optional<QString>> reading =
            runGitChild(git, headArguments(), dir, GitService::kReadTimeout, *clock);
        const std::optional<QString> head = co_await reading;
        // A service that went away meanwhile starts nothing more.
        if (!self) {
            co_return;
        }
        // Any text that is not blank means there is a commit to restore from.
        const bool hasHead = head && !head->trimmed().isEmpty();
        // `self` is moved into the write, which makes its own check for a destroyed service, and
        // must not be used after this line.
        QCoro::Task<> writing = write(std::move(self), std::move(git), unstageArguments(hasHead, pathspecs),
                                      std::move(dir), GitService::kWriteTimeout, clock);
        co_await writing;
    }
};

GitService::GitService(Clock& clock, QObject* parent) : QObject(parent), clock_(clock), lease_(clock) {}

GitService::~GitService() = default;

// Looks git up and sets or clears the error message along the way, so a read or a write that gets
// this far also updates what the panel reports.
std::optional<QString> GitService::gitProgram() {
    std::optional<QString> git = ProgramPaths::shared().resolve(QStringLiteral("git"));
    setErrorMessage(git ? std::nullopt : std::optional<QString>(QStringLiteral("git is not installed")));
    return git;
}

void GitService::publish(const QString& status, const QString& branches, const QString& log) {
    // Every list is replaced before the signal, so a listener sees changes, branches and log from
    // the same refresh. Pointers from changeAt do not survive this assignment.
    changes_ = parseStatus(status);
    auto [branchList, current] = parseBranches(branches);
    branches_ = std::move(branchList);
    currentBranch_ = std::move(current);
    commitLog_ = parseLog(log);
    Q_EMIT stateChanged();
    // Loading ends after stateChanged, so the new lists are already in place when isLoadingChanged
    // arrives.
    setLoading(false);
}

// Signals only a real change: a refresh that starts while another is loading emits nothing, and
// the overlapping pair shows as one loading period.
void GitService::setLoading(bool loading) {
    if (loading != isLoading_) {
        isLoading_ = loading;
        Q_EMIT isLoadingChanged();
    }
}

void GitService::setErrorMessage(std::optional<QString> message) {
    if (message != errorMessage_) {
        errorMessage_ = std::move(message);
        Q_EMIT stateChanged();
    }
}

void GitService::setDirectory(const QString& dir) {
    workingDirectory_ = dir;
    refresh();
}

void GitService::refresh() {
    if (workingDirectory_.isEmpty()) {
        return;
    }
    // Raised before git is looked up, so a run still under way is outdated even if git is now
    // missing and cannot refill the lists cleared below.
    const quint64 generation = ++generation_;
    const std::optional<QString> git = gitProgram();
    if (!git) {
        changes_.clear();
        branches_.clear();
        currentBranch_.clear();
        commitLog_.clear();
        Q_EMIT stateChanged();
        // An older run may have turned loading on and, being outdated, will not turn it off, so it
        // has to end here.
        setLoading(false);
        return;
    }
    setLoading(true);
    // The task is not awaited: it goes on by itself and reports through publish. `this` becomes a
    // weak pointer in the call.
    GitServiceTasks::refresh(this, generation, *git, workingDirectory_, lease_.get());
}

void GitService::scheduleRefresh() {
    // Timers that have fired are cleared out here, on the next call, which keeps the list from
    // growing with every write.
    std::erase_if(pendingRefreshes_,
                  [](const std::unique_ptr<ClockTimer>& timer) { return !timer->isPending(); });
    // The callback holds a bare `this`, which is valid because the service owns the timer. Writes
    // that end 100 ms apart get a refresh each, at 300 and 400 ms, and the generation settles
    // which one publishes.
    pendingRefreshes_.push_back(clock_.schedule(kRefreshDelay, [this] { refresh(); }));
}

// The way to git for all writes but unstaging. Without a folder or without git nothing starts, and
// then no writeFinished follows either.
void GitService::runGit(QStringList arguments, Clock::Duration timeout) {
    if (workingDirectory_.isEmpty()) {
        return;
    }
    const std::optional<QString> git = gitProgram();
    if (!git) {
        return;
    }
    GitServiceTasks::write(this, *git, std::move(arguments), workingDirectory_, timeout, lease_.get());
}

// Compares the text as git printed it, quotes included. The pointer is good only until the next
// refresh replaces the list.
const GitChange* GitService::changeAt(const QString& path) const {
    const auto found = std::find_if(changes_.begin(), changes_.end(),
                                    [&](const GitChange& change) { return change.path == path; });
    return found == changes_.end() ? nullptr : &*found;
}

QString GitService::literalPathspec(const QString& path) {
    // "top" is needed because status paths count from the repository's top while git may run in a
    // subfolder. "literal" keeps "a[1].txt" from being read as a pattern that would match
    // "a1.txt".
    return QStringLiteral(":(top,literal)") + path;
}

void GitService::stageFile(const QString& path) {
    const GitChange* change = changeAt(path);
    if (!change) {
        return;
    }
    // A staged rename's source is in neither the index nor the tree: git would
    // refuse the whole command over it.
    const QStringList files = filesOf(change->path);
    // The last name is the rename's destination or the only name there is. For a deleted file,
    // "add" stages the deletion.
    QStringList arguments{QStringLiteral("add"), QStringLiteral("--"), literalPathspec(files.last())};
    runGit(std::move(arguments), kWriteTimeout);
}

// Does not use runGit, because the command depends on whether HEAD exists and that has to be read
// first.
void GitService::unstageFile(const QString& path) {
    const GitChange* change = changeAt(path);
    if (!change || workingDirectory_.isEmpty()) {
        return;
    }
    const std::optional<QString> git = gitProgram();
    if (!git) {
        return;
    }
    QStringList pathspecs;
    // A staged rename is two changes in the index, the source removed and the destination added.
    // Both names are passed, since one alone would undo only half of it.
    for (const QString& file : filesOf(change->path)) {
        pathspecs.append(literalPathspec(file));
    }
    GitServiceTasks::unstage(this, *git, std::move(pathspecs), workingDirectory_, lease_.get());
}

void GitService::stageAll() {
    // With "-A" and no path, git takes the whole working tree, even when it runs in a subfolder,
    // and includes deletions and untracked files.
    runGit({QStringLiteral("add"), QStringLiteral("-A")}, kWriteTimeout);
}

void GitService::commit(const QString& message) {
    if (message.isEmpty()) {
        return;
    }
    // "-m" keeps git from opening an editor and waiting for it. The message is an argument of its
    // own with no shell between, so quotes and line feeds reach git as they are.
    runGit({QStringLiteral("commit"), QStringLiteral("-m"), message}, kWriteTimeout);
}

void GitService::checkoutBranch(const QString& name) {
    // "--" keeps a branch name from being read as a path.
    runGit({QStringLiteral("checkout"), name, QStringLiteral("--")}, kWriteTimeout);
}

void GitService::createBranch(const QString& name) {
    // Creates the branch at the current commit and switches to it in one step.
    runGit({QStringLiteral("checkout"), QStringLiteral("-b"), name, QStringLiteral("--")}, kWriteTimeout);
}

void GitService::push() {
    // Transfers get 600 seconds, where local writes get 120.
    runGit({QStringLiteral("push")}, kRemoteTimeout);
}

void GitService::pull() {
    runGit({QStringLiteral("pull")}, kRemoteTimeout);
}

GitChange::ChangeStatus GitService::mapStatus(QChar status) {
    switch (status.unicode()) {
    case u'A':
        return Status::added;
    case u'D':
        return Status::deleted;
    case u'R':
        return Status::renamed;
    case u'?':
        return Status::untracked;
    case u'U':
        return Status::conflicted;
    // Letters without a case of their own, such as "M", "T" for a changed type or "C" for a copy,
    // count as modified.
    default:
        return Status::modified;
    }
}

QList<GitChange> GitService::parseStatus(QStringView output) {
    QList<GitChange> changes;
    for (QStringView line : nonEmptyLines(output)) {
        // The two columns are ASCII; counting code units keeps a path that starts
        // with a combining mark whole.
        if (line.size() < 4) {
            continue;
        }
        // The first column is the index, the second the working tree; a space means no change on
        // that side. The path starts at 3, behind the separating space, so a usable line has at
        // least four characters.
        const QChar x = line[0];
        const QChar y = line[1];
        GitChange change;
        change.path = line.sliced(3).toString();
        change.id = change.path;
        if (x == u'?') {
            change.status = Status::untracked;
        } else if (x == u'U' || y == u'U') {
            change.status = Status::conflicted;
        } else if (x != u' ' && y == u' ') {
            // Only the index differs: "M  a.cpp" is modified and staged.
            change.status = mapStatus(x);
            change.isStaged = true;
        } else {
            // The working tree's letter wins when both are set: "MD c.cpp" is deleted and staged,
            // " D b.cpp" is deleted and not staged.
            change.status = mapStatus(y != u' ' ? y : x);
            change.isStaged = x != u' ';
        }
        changes.append(std::move(change));
    }
    return changes;
}

// For `"a b" -> c` the first name ends behind its quote at 5, the arrow's four characters move
// `at` to 9, and the second name is "c".
QStringList GitService::filesOf(QStringView statusPath) {
    qsizetype at = 0;
    QStringList files{readName(statusPath, at)};
    if (statusPath.sliced(at).startsWith(u" -> ")) {
        at += 4;
        files.append(readName(statusPath, at));
    }
    return files;
}

std::pair<QList<GitBranchInfo>, QString> GitService::parseBranches(QStringView output) {
    QList<GitBranchInfo> branches;
    QString current;
    for (QStringView line : nonEmptyLines(output)) {
        // Trimming drops the two blanks in front of an ordinary branch, so only "* " and "+ " are
        // left as markers.
        const QString trimmed = trimmedHorizontalSpace(line);
        const bool isCurrent = trimmed.startsWith(u"* ");
        const bool isInOtherWorktree = trimmed.startsWith(u"+ ");
        QString name = trimmed;
        name.remove(QStringLiteral("* "));
        if (isInOtherWorktree) {
            name = name.sliced(2);
        }
        // Set before the test below. A detached HEAD prints "* (HEAD detached at ...)", which
        // becomes the current name and also stays in the list.
        if (isCurrent) {
            current = name;
        }
        // "remotes/origin/HEAD -> origin/main" is a pointer to another branch, not a branch to
        // list.
        if (name.contains(u"HEAD ->")) {
            continue;
        }
        branches.append(GitBranchInfo{.id = name,
                                      .name = name,
                                      .isCurrent = isCurrent,
                                      .isRemote = name.startsWith(u"remotes/"),
                                      .isInOtherWorktree = isInOtherWorktree});
    }
    return {std::move(branches), std::move(current)};
}

QList<GitCommitInfo> GitService::parseLog(QStringView output) {
    return GitCommitInfo::fromOneLineLog(output.toString());
}

} // namespace tolva

#include "moc_git_service.cpp"
