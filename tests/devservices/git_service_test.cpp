// The git service: its readers on git's own output formats, and the service
// against real git in temporary repositories (a bare remote and two clones where
// remotes matter), working from a subfolder of the repository as a chat may.

#include "devservices/git_service.h"
#include "support/event_wait.h"
#include "support/fake_program.h"
#include "support/files.h"
#include "support/qt_printers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace tolva {
namespace {

using namespace std::chrono_literals;
using ChangeStatus = GitChange::ChangeStatus;
using test::FakeProgram;
using test::waitUntil;

// git in `dir` for the test's own setup and checks; its standard output.
QString git(const QString& dir, const QStringList& arguments) {
    QProcess process;
    process.setWorkingDirectory(dir);
    // The arguments go to git as a list with no shell between, so spaces, quotes and brackets in
    // file names arrive unchanged.
    process.start(QStringLiteral("git"), arguments);
    process.waitForFinished(test::hangBoundMs());
    // EXPECT is used because gtest's fatal ASSERT cannot stand in a function that returns a value.
    // A failing git command marks the test as failed but does not stop it.
    EXPECT_EQ(process.exitCode(), 0) << arguments.join(u' ').toStdString() << ": "
                                     << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

using test::writeFile;

// The branch name and the identity are set in the repository itself, so the tests do not depend on
// the git configuration of the machine they run on.
QString makeRepository(const QString& dir) {
    QDir().mkpath(dir);
    git(dir, {u"init"_qs, u"-q"_qs, u"-b"_qs, u"main"_qs});
    git(dir, {u"config"_qs, u"user.email"_qs, u"t@example.com"_qs});
    git(dir, {u"config"_qs, u"user.name"_qs, u"Tester"_qs});
    return dir;
}

// Takes in new, changed and deleted files. With nothing to commit git exits with an error, which
// the helper reports as a test failure.
void commitAll(const QString& dir, const QString& message) {
    git(dir, {u"add"_qs, u"-A"_qs});
    git(dir, {u"commit"_qs, u"-q"_qs, u"-m"_qs, message});
}

// Turning core.quotePath off makes git print é.txt as it is and not as escaped bytes, so the names
// can be compared directly. An empty index difference gives an empty list.
QStringList staged(const QString& dir) {
    return git(dir, {u"-c"_qs, u"core.quotePath=false"_qs, u"diff"_qs, u"--cached"_qs, u"--name-only"_qs})
        .split(u'\n', Qt::SkipEmptyParts);
}

// Counts a service's writes and the refreshes that publish after each.
class WriteWatch {
public:
    // context_ is the receiver of both connections, so they end with the watch and the lambdas
    // cannot run on a destroyed object. The service must outlive the watch, which holds a
    // reference to it.
    explicit WriteWatch(GitService& service) : service_(service) {
        QObject::connect(&service, &GitService::writeFinished, &context_,
                         [this] { statesAtWrite_.append(states_); });
        QObject::connect(&service, &GitService::stateChanged, &context_, [this] { ++states_; });
    }
    qsizetype size() const { return statesAtWrite_.size(); }
    // Waits for write number `count` to end and for the refresh that follows it.
    void settle(qsizetype count) {
        // count starts at 1. A write is followed by a pause before its refresh, and isLoading is
        // false during that pause, so waiting for isLoading alone would return with the old lists.
        // If write 1 ended when states_ was 4, this waits until states_ is at least 5 and loading
        // is over. A failed ASSERT leaves this method but not the calling test.
        ASSERT_TRUE(waitUntil([&] { return statesAtWrite_.size() >= count; }));
        const int before = statesAtWrite_[count - 1];
        ASSERT_TRUE(waitUntil([&] { return states_ > before && !service_.isLoading(); }));
    }

private:
    GitService& service_;
    QObject context_;
    // Entry i holds the value of states_ at the moment write i + 1 finished.
    QList<int> statesAtWrite_;
    int states_ = 0;
};

TEST(GitReaders, StatusLinesGiveOneEntryEach) {
    struct Case {
        const char* line;
        ChangeStatus status;
        bool isStaged;
    };
    // The first letter is the index and the second the working tree. MM and AM give one staged,
    // modified entry and not two. A U on either side means conflicted, while AA and DD are read as
    // added and deleted, and a copy counts as modified.
    const Case cases[] = {
        {"M  file.txt", ChangeStatus::modified, true},
        {" M file.txt", ChangeStatus::modified, false},
        {"MM file.txt", ChangeStatus::modified, true},
        {"A  file.txt", ChangeStatus::added, true},
        {"AM file.txt", ChangeStatus::modified, true},
        {" D file.txt", ChangeStatus::deleted, false},
        {"R  old.txt -> new.txt", ChangeStatus::renamed, true},
        {"?? new.txt", ChangeStatus::untracked, false},
        {"UU file.txt", ChangeStatus::conflicted, false},
        {"AU file.txt", ChangeStatus::conflicted, false},
        {"UD file.txt", ChangeStatus::conflicted, false},
        {"AA file.txt", ChangeStatus::added, true},
        {"DD file.txt", ChangeStatus::deleted, true},
        {"C  file.txt", ChangeStatus::modified, true},
    };
    for (const Case& c : cases) {
        const QString line = QString::fromUtf8(c.line);
        const QList<GitChange> changes = GitService::parseStatus(line + u'\n');
        ASSERT_EQ(changes.size(), 1) << c.line;
        EXPECT_EQ(changes[0].status, c.status) << c.line;
        EXPECT_EQ(changes[0].isStaged, c.isStaged) << c.line;
        // The path is all that follows the two letters and the space, kept raw: a rename keeps its
        // arrow, as in "old.txt -> new.txt".
        EXPECT_EQ(changes[0].path, line.mid(3)) << c.line;
        EXPECT_EQ(changes[0].id, changes[0].path);
    }
    // A status with no path behind it gives no entry, and neither does an empty line.
    EXPECT_TRUE(GitService::parseStatus(u"M  \n?? \n\n"_qs).isEmpty());
}

TEST(GitReaders, StatusPathsGiveTheFilesGitMeans) {
    // git writes bytes outside ASCII as octal escapes: \303\251 are the two UTF-8 bytes of é, so
    // they must be joined as bytes before decoding.
    EXPECT_EQ(GitService::filesOf(uR"("\303\251.txt")"_qs), QStringList{u"é.txt"_qs});
    EXPECT_EQ(GitService::filesOf(uR"("sp ace.txt")"_qs), QStringList{u"sp ace.txt"_qs});
    EXPECT_EQ(GitService::filesOf(uR"("q\"uote\\d\t.txt")"_qs), QStringList{u"q\"uote\\d\t.txt"_qs});
    // A rename gives the old name first and the new name last; the staging test relies on that
    // order when it calls last(). Each side is quoted on its own, as the next case shows.
    EXPECT_EQ(GitService::filesOf(uR"("old name.txt" -> "new name.txt")"_qs),
              (QStringList{u"old name.txt"_qs, u"new name.txt"_qs}));
    EXPECT_EQ(GitService::filesOf(uR"(old.txt -> "n\303\251w.txt")"_qs),
              (QStringList{u"old.txt"_qs, u"néw.txt"_qs}));
    EXPECT_EQ(GitService::filesOf(u"a[1].txt"_qs), QStringList{u"a[1].txt"_qs});
    // top ties the path to the repository root even when git runs in a subfolder, and literal
    // switches off wildcards. The leading colon also keeps -x.txt from being taken for an option.
    EXPECT_EQ(GitService::literalPathspec(u"-x.txt"_qs), u":(top,literal)-x.txt"_qs);
}

TEST(GitReaders, BranchesAndLog) {
    // Five lines give four branches, because the origin/HEAD alias is dropped. The star marks the
    // current branch, and the plus marks one checked out in another worktree.
    const auto [branches, current] = GitService::parseBranches(
        u"* main\n  feature\n+ other\n  remotes/origin/HEAD -> origin/main\n  remotes/origin/main\n"_qs);
    ASSERT_EQ(branches.size(), 4);
    EXPECT_EQ(branches[0], (GitBranchInfo{u"main"_qs, u"main"_qs, true, false, false}));
    EXPECT_EQ(branches[1], (GitBranchInfo{u"feature"_qs, u"feature"_qs, false, false, false}));
    EXPECT_EQ(branches[2], (GitBranchInfo{u"other"_qs, u"other"_qs, false, false, true}));
    EXPECT_EQ(branches[3],
              (GitBranchInfo{u"remotes/origin/main"_qs, u"remotes/origin/main"_qs, false, true, false}));
    EXPECT_EQ(current, u"main"_qs);
    // Without a starred line there is no current branch. With a detached HEAD the whole label in
    // parentheses takes its place.
    EXPECT_TRUE(GitService::parseBranches(u"  main\n"_qs).second.isEmpty());
    EXPECT_EQ(GitService::parseBranches(u"* (HEAD detached at 1a2b3c4)\n"_qs).second,
              u"(HEAD detached at 1a2b3c4)"_qs);

    // The hash ends at the first space and the rest is the message, spaces included. A line with a
    // hash alone gives an empty message.
    const QList<GitCommitInfo> log = GitService::parseLog(u"1a2b3c4 Fix the parser\nabcdef0\n"_qs);
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0], (GitCommitInfo{u"1a2b3c4"_qs, u"1a2b3c4"_qs, u"Fix the parser"_qs}));
    EXPECT_EQ(log[1], (GitCommitInfo{u"abcdef0"_qs, u"abcdef0"_qs, QString()}));

    EXPECT_EQ((GitChange{.path = u"a/b/c.txt"_qs}).directory(), u"a/b/"_qs);
    EXPECT_EQ((GitChange{.path = u"c.txt"_qs}).directory(), QString());
    // git lists an untracked folder with a closing slash. That slash does not count as a
    // separator, so newdir is the name and the directory is empty.
    EXPECT_EQ((GitChange{.path = u"newdir/"_qs}).directory(), QString());
    EXPECT_EQ((GitChange{.path = u"newdir/"_qs}).fileName(), u"newdir"_qs);
    EXPECT_EQ(GitChange::statusFromRaw(u"?"_qs), ChangeStatus::untracked);
    // A bare C has no status of its own here, although parseStatus above turns a "C " line into
    // modified.
    EXPECT_EQ(GitChange::statusFromRaw(u"C"_qs), std::nullopt);
}

class GitServiceTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
};

// Each change as git lists it, staged and unstaged by its `path`, from a subfolder.
TEST_F(GitServiceTest, StagesAndUnstagesExactlyTheListedFiles) {
    const QString repo = makeRepository(dir.filePath(u"repo"_qs));
    // Contents differ, so git pairs no other file with the rename.
    writeFile(repo + u"/old name.txt"_qs, "renamed\n");
    writeFile(repo + u"/sub/keep.txt"_qs, "kept\n");
    commitAll(repo, u"first"_qs);
    // The names are chosen to go wrong if quoting or matching is loose. As a wildcard a[1].txt
    // would match a1.txt, -x.txt looks like an option, and é.txt and "sp ace.txt" are listed in
    // quotes.
    for (const QString& name : {u"sp ace.txt"_qs, u"a[1].txt"_qs, u"a1.txt"_qs, u"é.txt"_qs, u"-x.txt"_qs,
                                u"newdir/inner.txt"_qs}) {
        writeFile(repo + u'/' + name, name.toUtf8());
    }
    git(repo, {u"mv"_qs, u"old name.txt"_qs, u"new name.txt"_qs});

    GitService service;
    WriteWatch writes(service);
    // Porcelain paths count from the repository root while plain pathspecs count from the working
    // folder, so working in sub shows whether the service bridges the two.
    service.setDirectory(repo + u"/sub"_qs);
    ASSERT_TRUE(waitUntil([&] { return !service.isLoading(); }));
    QStringList listed;
    for (const GitChange& change : service.changes()) {
        listed.append(change.path);
    }
    // Exactly git's own lines, quotes and all.
    QStringList porcelain;
    for (const QString& line :
         git(repo, {u"status"_qs, u"--porcelain=v1"_qs}).split(u'\n', Qt::SkipEmptyParts)) {
        porcelain.append(line.mid(3));
    }
    ASSERT_EQ(listed, porcelain);

    struct Case {
        QString path;
        QStringList files;
    };
    // Each row pairs the path as listed with the file expected in the index. The untracked folder
    // newdir/ stands for the file inside it.
    const Case cases[] = {
        {u"\"sp ace.txt\""_qs, {u"sp ace.txt"_qs}}, {u"a[1].txt"_qs, {u"a[1].txt"_qs}},
        {u"\"\\303\\251.txt\""_qs, {u"é.txt"_qs}},  {u"-x.txt"_qs, {u"-x.txt"_qs}},
        {u"newdir/"_qs, {u"newdir/inner.txt"_qs}},
    };
    qsizetype count = 0;
    for (const Case& c : cases) {
        ASSERT_TRUE(listed.contains(c.path)) << c.path.toStdString();
        service.stageFile(c.path);
        writes.settle(++count);
        const QStringList inIndex = staged(repo);
        // The file just staged must be in the index and the others must not, which also shows that
        // each earlier row was fully unstaged.
        for (const Case& other : cases) {
            EXPECT_EQ(inIndex.contains(other.files.first()), &other == &c) << c.path.toStdString();
        }
        EXPECT_FALSE(inIndex.contains(u"a1.txt"_qs));
        // Staging can change how git lists a file: newdir/ becomes newdir/inner.txt. The entry is
        // looked up again by its decoded name, because unstageFile acts on paths of the latest
        // refresh.
        const auto change =
            std::find_if(service.changes().begin(), service.changes().end(), [&](const GitChange& it) {
                return it.isStaged && GitService::filesOf(it.path).last() == c.files.first();
            });
        ASSERT_NE(change, service.changes().end());
        service.unstageFile(change->path);
        writes.settle(++count);
        EXPECT_FALSE(staged(repo).contains(c.files.first())) << c.path.toStdString();
    }
    ASSERT_TRUE(QFile::exists(repo + u"/a1.txt"_qs));

    // Both sides of the rename go back: the source to its committed state.
    const QString rename = u"\"old name.txt\" -> \"new name.txt\""_qs;
    ASSERT_TRUE(listed.contains(rename));
    service.unstageFile(rename);
    writes.settle(++count);
    EXPECT_TRUE(staged(repo).isEmpty());
    EXPECT_TRUE(QFile::exists(repo + u"/new name.txt"_qs));
    // cat-file -e prints nothing and reports through its exit code whether the index holds the old
    // name. The real check is therefore the one inside the git helper.
    EXPECT_TRUE(git(repo, {u"cat-file"_qs, u"-e"_qs, u":old name.txt"_qs}).isEmpty());

    // A path that is no change of the last refresh does nothing.
    service.stageFile(u"a1.txt\"; touch pwned"_qs);
    // As a pathspec this would match every file, so passing it on to git would stage them all.
    service.stageFile(u":(glob)*"_qs);
    QCoreApplication::processEvents();
    EXPECT_EQ(writes.size(), count);
}

// With no commit yet, HEAD points at nothing, so there is no committed state to take the index
// entry back from. Unstaging must still work and must leave the file on disk.
TEST_F(GitServiceTest, UnstagesBeforeTheFirstCommit) {
    const QString repo = makeRepository(dir.filePath(u"fresh"_qs));
    writeFile(repo + u"/a.txt"_qs, "x\n");
    writeFile(repo + u"/b c.txt"_qs, "x\n");
    git(repo, {u"add"_qs, u"-A"_qs});
    GitService service;
    WriteWatch writes(service);
    service.setDirectory(repo);
    ASSERT_TRUE(waitUntil([&] { return !service.isLoading(); }));
    EXPECT_TRUE(service.commitLog().isEmpty());
    ASSERT_EQ(service.changes().size(), 2);
    service.unstageFile(u"\"b c.txt\""_qs);
    writes.settle(1);
    EXPECT_EQ(staged(repo), QStringList{u"a.txt"_qs});
    EXPECT_TRUE(QFile::exists(repo + u"/b c.txt"_qs));
}

TEST_F(GitServiceTest, CommitsBranchesPushesAndPulls) {
    const QString remote = dir.filePath(u"remote.git"_qs);
    QDir().mkpath(remote);
    // The remote is bare because git by default refuses a push to the branch checked out in an
    // ordinary repository.
    git(remote, {u"init"_qs, u"-q"_qs, u"--bare"_qs, u"-b"_qs, u"main"_qs});
    const QString first = makeRepository(dir.filePath(u"first"_qs));
    writeFile(first + u"/README.md"_qs, "x\n");
    commitAll(first, u"Initial"_qs);
    git(first, {u"remote"_qs, u"add"_qs, u"origin"_qs, remote});
    // The -u records the upstream branch, which lets the later push and pull go without naming a
    // remote or branch.
    git(first, {u"push"_qs, u"-q"_qs, u"-u"_qs, u"origin"_qs, u"main"_qs});

    GitService service;
    WriteWatch writes(service);
    service.setDirectory(first);
    ASSERT_TRUE(waitUntil([&] { return !service.isLoading(); }));
    EXPECT_EQ(service.currentBranch(), u"main"_qs);

    writeFile(first + u"/src/app.c"_qs, "x\n");
    // The file was written behind the service's back, so the change list shows it after a refresh
    // and not before.
    service.refresh();
    ASSERT_TRUE(waitUntil([&] { return !service.isLoading() && !service.changes().isEmpty(); }));
    service.stageAll();
    writes.settle(1);
    // The message begins like an option. It must reach git as one argument after its own -m, and
    // the log then shows it word for word.
    service.commit(u"-m is not an option here"_qs);
    writes.settle(2);
    ASSERT_FALSE(service.commitLog().isEmpty());
    EXPECT_EQ(service.commitLog().first().message, u"-m is not an option here"_qs);
    EXPECT_TRUE(service.changes().isEmpty());

    service.push();
    writes.settle(3);
    // Read from the remote itself, so it proves that the commit arrived there and not merely that
    // push ended.
    EXPECT_EQ(git(remote, {u"log"_qs, u"-1"_qs, u"--format=%s"_qs}).trimmed(),
              u"-m is not an option here"_qs);

    git(dir.path(), {u"clone"_qs, u"-q"_qs, remote, u"second"_qs});
    const QString second = dir.filePath(u"second"_qs);
    git(second, {u"config"_qs, u"user.email"_qs, u"s@example.com"_qs});
    git(second, {u"config"_qs, u"user.name"_qs, u"Second"_qs});
    writeFile(second + u"/other.txt"_qs, "x\n");
    commitAll(second, u"From the second clone"_qs);
    git(second, {u"push"_qs, u"-q"_qs});
    // The first clone has no commit that the remote lacks, so this pull is a plain fast-forward
    // and the newest log entry is the other clone's commit.
    service.pull();
    writes.settle(4);
    EXPECT_EQ(service.commitLog().first().message, u"From the second clone"_qs);
    EXPECT_TRUE(QFile::exists(first + u"/other.txt"_qs));

    service.createBranch(u"feature"_qs);
    writes.settle(5);
    // createBranch also switches to the new branch; no separate checkout is made here.
    EXPECT_EQ(service.currentBranch(), u"feature"_qs);
    QStringList names;
    for (const GitBranchInfo& branch : service.branches()) {
        names.append(branch.name);
    }
    EXPECT_EQ(names, (QStringList{u"feature"_qs, u"main"_qs, u"remotes/origin/main"_qs}));
    service.checkoutBranch(u"main"_qs);
    writes.settle(6);
    EXPECT_EQ(service.currentBranch(), u"main"_qs);
}

// A slow pre-commit hook while refreshes run, and the panel going away meanwhile.
TEST_F(GitServiceTest, RefreshesNeverBreakACommitThatOutlivesTheService) {
    const QString repo = makeRepository(dir.filePath(u"hooked"_qs));
    writeFile(repo + u"/a.txt"_qs, "x\n");
    commitAll(repo, u"first"_qs);
    const QString started = dir.filePath(u"hook-started"_qs);
    // The marker file tells the test that the commit has reached its hook, and the sleep leaves
    // time to refresh or to destroy the service while git is still running.
    writeFile(repo + u"/.git/hooks/pre-commit"_qs,
              QStringLiteral("#!/bin/sh\ntouch '%1'\nsleep 1\n").arg(started).toUtf8());
    // git skips a hook that is not executable, and the test would then wait for a marker that does
    // not come.
    QFile::setPermissions(repo + u"/.git/hooks/pre-commit"_qs,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    for (const bool closeEarly : {false, true}) {
        // Left in place, the first round's marker would end the second round's wait before its own
        // hook had started.
        QFile::remove(started);
        const QString message = closeEarly ? u"closed meanwhile"_qs : u"under refreshes"_qs;
        // The message doubles as the file content, so each round has a real change to commit.
        writeFile(repo + u"/a.txt"_qs, message.toUtf8());
        git(repo, {u"add"_qs, u"a.txt"_qs});
        auto service = std::make_unique<GitService>();
        service->setDirectory(repo);
        ASSERT_TRUE(waitUntil([&] { return !service->isLoading(); }));
        service->commit(message);
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(started); }));
        if (closeEarly) {
            // Destroying the service must not take the running git process with it; the commit
            // still has to land.
            service.reset();
        } else {
            for (int i = 0; i < 3; ++i) {
                service->refresh();
                ASSERT_TRUE(waitUntil([&] { return !service->isLoading(); }));
            }
        }
        // Asks git directly, because in the second round there is no service left to send a
        // signal.
        ASSERT_TRUE(waitUntil([&] {
            return git(repo, {u"log"_qs, u"-1"_qs, u"--format=%s"_qs}).trimmed() == message;
        })) << message.toStdString();
        // A lock file left behind would make later writes to this index fail.
        ASSERT_TRUE(waitUntil([&] { return !QFile::exists(repo + u"/.git/index.lock"_qs); }));
    }
}

TEST_F(GitServiceTest, ARefreshRunsNoProgramTheRepositoryNames) {
    const QString repo = makeRepository(dir.filePath(u"monitored"_qs));
    writeFile(repo + u"/a.txt"_qs, "x\n");
    commitAll(repo, u"first"_qs);
    const QString marker = dir.filePath(u"marker"_qs);
    // git runs the command named in core.fsmonitor when it examines the working tree, so the
    // marker appears if a refresh honours the setting.
    git(repo, {u"config"_qs, u"core.fsmonitor"_qs, QStringLiteral("touch '%1'").arg(marker)});
    // The setting works on this git: a plain status runs it.
    git(repo, {u"status"_qs, u"--porcelain=v1"_qs});
    ASSERT_TRUE(QFile::exists(marker));
    QFile::remove(marker);

    GitService service;
    service.setDirectory(repo);
    ASSERT_TRUE(waitUntil([&] { return !service.isLoading(); }));
    // One commit in the log shows that the refresh really read this repository, so the missing
    // marker is not the result of a refresh that did nothing.
    EXPECT_EQ(service.commitLog().size(), 1);
    EXPECT_FALSE(QFile::exists(marker));
}

TEST_F(GitServiceTest, OutsideARepositoryOrWithoutGitTheListsAreEmpty) {
    GitService service;
    service.setDirectory(dir.path());
    ASSERT_TRUE(waitUntil([&] { return !service.isLoading(); }));
    EXPECT_TRUE(service.changes().isEmpty());
    EXPECT_TRUE(service.branches().isEmpty());
    EXPECT_TRUE(service.commitLog().isEmpty());
    EXPECT_TRUE(service.currentBranch().isEmpty());
    // A folder that is no repository counts as an ordinary empty result, not as an error to show.
    EXPECT_EQ(service.errorMessage(), std::nullopt);

    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", "/nonexistent");
    service.refresh();
    // PATH is restored before the checks, since later commands need to find git. The failed start
    // is already known when refresh returns: loading is false with no waiting.
    qputenv("PATH", path);
    EXPECT_FALSE(service.isLoading());
    EXPECT_EQ(service.errorMessage(), u"git is not installed"_qs);
    service.refresh();
    ASSERT_TRUE(waitUntil([&] { return !service.isLoading(); }));
    // The next refresh that can start git clears the message again.
    EXPECT_EQ(service.errorMessage(), std::nullopt);
}

// What runs, in virtual time, against a fake git that records its arguments.
TEST_F(GitServiceTest, WritesRunTheirArgumentsThenRefreshAfterAPause) {
    FakeProgram fake(u"git"_qs, u"exit 0"_qs);
    // Time moves only when the test calls advance, so the pause before a refresh can be checked to
    // the millisecond.
    ManualClock clock;
    GitService service(clock);
    // With no directory set, refresh, commit and stageAll must start no program at all.
    service.setDirectory(QString());
    service.refresh();
    service.commit(u"message"_qs);
    service.stageAll();
    QCoreApplication::processEvents();
    EXPECT_TRUE(fake.invocations().isEmpty());

    QSignalSpy writes(&service, &GitService::writeFinished);
    service.setDirectory(dir.path());
    ASSERT_TRUE(waitUntil([&] { return !service.isLoading(); }));
    ASSERT_EQ(fake.invocations().size(), 3);
    // One refresh is three git runs. They are searched and not compared by position, so their
    // order is left open.
    QList<QStringList> reads;
    for (const FakeProgram::Invocation& run : fake.invocations()) {
        reads.append(run.arguments);
    }
    EXPECT_TRUE(
        reads.contains(QStringList{u"--no-optional-locks"_qs, u"-c"_qs, u"core.fsmonitor=false"_qs, u"-c"_qs,
                                   u"core.quotePath=true"_qs, u"status"_qs, u"--porcelain=v1"_qs}));
    // The empty message is dropped, while one made of spaces is passed on unchanged. The two calls
    // therefore give one write, the fourth run after the three reads.
    service.commit(QString());
    service.commit(u"   "_qs);
    ASSERT_TRUE(waitUntil([&] { return writes.size() == 1; }));
    ASSERT_EQ(fake.invocations().size(), 4);
    EXPECT_EQ(fake.invocations()[3].arguments, (QStringList{u"commit"_qs, u"-m"_qs, u"   "_qs}));
    // 299 ms after the write nothing has started; one more makes 300 and the refresh begins. Its
    // three reads bring the total from 4 to 7 runs.
    clock.advance(299ms);
    EXPECT_FALSE(service.isLoading());
    clock.advance(1ms);
    EXPECT_TRUE(service.isLoading());
    ASSERT_TRUE(waitUntil([&] { return !service.isLoading(); }));
    EXPECT_EQ(fake.invocations().size(), 7);

    service.checkoutBranch(u"main"_qs);
    ASSERT_TRUE(waitUntil([&] { return writes.size() == 2; }));
    // The closing -- makes git read main as a branch even if a file has the same name.
    EXPECT_EQ(fake.invocations().last().arguments, (QStringList{u"checkout"_qs, u"main"_qs, u"--"_qs}));
}

} // namespace
} // namespace tolva
