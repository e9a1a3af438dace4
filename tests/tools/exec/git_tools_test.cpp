/*
 * Runs the git tools against a real repository and compares their answers with what the git
 * program prints for matching arguments. SetUp builds the repository and its origin; a test then
 * changes files through the harness, calls a tool by name and checks the answer, the files or the
 * repository's state. The git helpers start the program directly, not through the tools, so they
 * serve as an independent yardstick. The last tests cover values shaped like options, which must
 * be refused or taken as plain paths, and a search path without git.
 */
#include "os/paths.h"
#include "tools/exec/developer_tool_harness.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace tolva {
namespace {

using test::DeveloperToolHarness;

// A repository in the harness's project with a bare origin it tracks, and one
// commit of a.txt pushed there.
class GitToolsTest : public testing::Test {
protected:
    // The order counts: the origin must exist before it is added as a remote, the identity must be
    // set before the commit, and the push needs a commit to send.
    void SetUp() override {
        git_ = QStandardPaths::findExecutable(QStringLiteral("git"));
        ASSERT_FALSE(git_.isEmpty());
        origin_ = tools.path(QStringLiteral("origin.git"));
        git(tools.home().path(), {"init", "-q", "--bare", "-b", "main", origin_});
        git({"init", "-q", "-b", "main"});
        // The origin lies inside the work tree, so status would list it as untracked without this
        // line. The exclude file is itself never committed, which leaves a.txt the only tracked
        // file.
        tools.write(".git/info/exclude", "/origin.git/\n");
        git({"config", "user.name", "Tolva Test"});
        git({"config", "user.email", "test@tolva.invalid"});
        git({"remote", "add", "origin", origin_});
        commitFile("a.txt", "one\n", "first");
        // With -u, main remembers origin/main as its upstream, so a later push or pull can do
        // without a remote and a branch.
        git({"push", "-q", "-u", "origin", "main"});
    }

    QString git(const QString& folder, const QStringList& arguments) {
        return test::programOutput(git_, arguments, folder);
    }
    QString git(const QStringList& arguments) { return git(tools.root(), arguments); }
    // Stages only the named file, so other changes in the work tree stay out of the commit.
    void commitFile(const QString& file, const QByteArray& content, const QString& message) {
        tools.write(file, content);
        git({"add", "--", file});
        git({"commit", "-q", "-m", message});
    }
    // Asks the bare repository itself, not the project's origin/main, so the answer shows what
    // really arrived there.
    QString originHead() { return git(origin_, {"rev-parse", "main"}); }

    DeveloperToolHarness tools;
    QString git_;
    // A folder remote is written by the push itself, so it lies where a confined
    // push may write: in the project, left out of its work tree.
    QString origin_;
};

TEST_F(GitToolsTest, StatusAddsTheDiffSummaryUnlessItIsTurnedOff) {
    const QString heading = QStringLiteral("\n\n--- git diff --stat ---\n");
    const QString clean = git({"status"});
    EXPECT_EQ(tools.call("git_status"), clean + heading + "(no changes)");
    EXPECT_EQ(tools.call("git_status", {{"include_diff_stat", false}}), clean);

    tools.write("a.txt", "two\n");
    const QString changed = git({"status"});
    // The text "false" is not the boolean false, so the summary is still added, unlike in the call
    // above with a real boolean.
    EXPECT_EQ(tools.call("git_status", {{"include_diff_stat", "false"}}),
              changed + heading + git({"diff", "--stat"}));
    EXPECT_TRUE(git({"diff", "--stat"}).contains("a.txt"));
}

// The status and the summary run at once: neither they nor a diff may take
// the index's lock or write it, even where git would refresh it (a file
// touched, its content the same).
TEST_F(GitToolsTest, StatusReadsTheIndexWithoutWritingIt) {
    const QString index = tools.path(QStringLiteral(".git/index"));
    tools.write("a.txt", "one\n");
    // A time of its own, so the touch is seen even within the commit's second.
    QFile touched(tools.path(QStringLiteral("a.txt")));
    ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
    // An hour back, the file's time no longer fits what the index holds for it, which is what
    // makes git want to refresh the index although the content is equal.
    ASSERT_TRUE(
        touched.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    touched.close();
    QFile before(index);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    // Read before the first tool call, so a write by any of the calls below shows up as a
    // difference in bytes.
    const QByteArray bytes = before.readAll();
    const QString heading = QStringLiteral("\n\n--- git diff --stat ---\n");
    for (int call = 0; call < 3; ++call) {
        // The yardstick needs --no-optional-locks too: a plain git status could refresh the index
        // itself and spoil the comparison at the end.
        EXPECT_EQ(tools.call("git_status"),
                  git({"--no-optional-locks", "status"}) + heading + "(no changes)");
    }
    EXPECT_FALSE(tools.call("git_diff", {{"path", "a.txt"}}).contains(QStringLiteral("diff --git")));
    QFile after(index);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), bytes);
    EXPECT_FALSE(QFileInfo::exists(index + QStringLiteral(".lock")));
}

TEST_F(GitToolsTest, LogShowAndDiffReachGitWithEachValueAsOneArgument) {
    // Leaves three commits: HEAD is "second", HEAD~1 is "spaced" and HEAD~2 is "first".
    commitFile("dir with space/f.txt", "f\n", "spaced");
    commitFile("a.txt", "two\n", "second");

    EXPECT_EQ(tools.call("git_log", {{"path", "dir with space/f.txt"}}),
              git({"log", "-n", "20", "--oneline", "--", "dir with space/f.txt"}));
    EXPECT_TRUE(tools.call("git_log", {{"path", "dir with space/f.txt"}}).endsWith(" spaced\n"));
    // With three commits in all, a limit of 20 prints three lines, where a limit of 1 would print
    // one.
    EXPECT_EQ(tools.call("git_log", {{"limit", "1"}}).count(u'\n'), 3)
        << "a limit given as text counts as 20";
    EXPECT_EQ(tools.call("git_log", {{"limit", 1}}).count(u'\n'), 1);

    EXPECT_EQ(tools.call("git_show", {{"ref", "HEAD~2"}, {"path", "a.txt"}}), "one\n");
    EXPECT_EQ(tools.call("git_show", {{"ref", "HEAD"}}), "Error: missing ref or path");

    // At HEAD~1 a.txt still reads "one" and the work tree has "two", so the diff has a change to
    // show.
    EXPECT_EQ(tools.call("git_diff", {{"ref", "HEAD~1"}, {"path", "a.txt"}}),
              git({"diff", "HEAD~1", "--", "a.txt"}));
    EXPECT_TRUE(tools.call("git_diff", {{"ref", "HEAD~1"}}).contains("+two"));
}

TEST_F(GitToolsTest, AddAndCommitKeepTheMessageExactly) {
    // A shell given this text would run touch and leave a file named injected; the quotes and the
    // line break would also not survive careless joining.
    const QString message = QStringLiteral("He said \"hi\"; $(touch injected) `touch injected`\nsecond line");
    tools.write("b.txt", "b\n");
    EXPECT_EQ(tools.call("git_add", {{"paths", QJsonArray{"b.txt"}}}), "(no output, exit code: 0)");
    // Paths must come as an array; a lone string counts as missing.
    EXPECT_EQ(tools.call("git_add", {{"paths", "b.txt"}}), "Error: missing paths");
    EXPECT_TRUE(tools.call("git_commit", {{"message", message}}).contains("1 file changed"));
    // cat-file prints the commit's headers, an empty line and then the message, which git ends
    // with a line break.
    EXPECT_TRUE(git({"cat-file", "-p", "HEAD"}).endsWith("\n\n" + message + "\n"));
    EXPECT_FALSE(tools.exists("injected"));
    EXPECT_EQ(tools.call("git_commit", {}), "Error: missing message");
}

TEST_F(GitToolsTest, StashCheckoutAndResetChangeTheWorkingTree) {
    tools.write("a.txt", "stashed\n");
    tools.call("git_stash", {{"action", "push"}, {"message", "two words"}});
    EXPECT_EQ(git({"stash", "list"}), "stash@{0}: On main: two words\n");
    EXPECT_EQ(tools.read("a.txt"), "one\n");
    tools.call("git_stash", {{"action", "list"}});
    EXPECT_EQ(tools.read("a.txt"), "stashed\n") << "any action but push pops";
    EXPECT_EQ(git({"stash", "list"}), "");

    // With "--" as the target, a.txt is restored from the index, which still has the committed
    // "one", and the popped change is gone.
    EXPECT_EQ(tools.call("git_checkout", {{"target", "--"}, {"paths", QJsonArray{"a.txt"}}}),
              "(no output, exit code: 0)");
    EXPECT_EQ(tools.read("a.txt"), "one\n");

    commitFile("a.txt", "two\n", "second");
    // Modes are matched by exact case. The refused calls leave HEAD at "second", where the soft
    // reset below has to start.
    EXPECT_EQ(tools.call("git_reset", {{"mode", "HARD"}, {"target", "HEAD~1"}}),
              "Error: invalid mode 'HARD'. Use: soft, mixed, hard, merge, keep");
    EXPECT_EQ(tools.call("git_reset", {}), "Error: missing mode");
    tools.call("git_reset", {{"mode", "soft"}, {"target", "HEAD~1"}});
    EXPECT_EQ(git({"diff", "--staged", "--name-only"}), "a.txt\n") << "soft keeps the change staged";
    tools.call("git_reset", {{"mode", "mixed"}});
    EXPECT_EQ(git({"diff", "--name-only"}), "a.txt\n") << "mixed to HEAD unstages it";
    tools.call("git_reset", {{"mode", "hard"}});
    EXPECT_EQ(tools.read("a.txt"), "one\n");
}

TEST_F(GitToolsTest, PushAndPullTalkToTheOrigin) {
    commitFile("a.txt", "two\n", "second");
    EXPECT_EQ(tools.call("git_push"), "(no output, exit code: 0)");
    EXPECT_EQ(originHead(), git({"rev-parse", "HEAD"}));

    // Another clone moves the origin on; pull brings it here.
    const QString other = tools.home().file(QStringLiteral("other"));
    git(tools.home().path(), {"clone", "-q", origin_, other});
    // An empty commit moves the origin on without touching a file. The identity is passed along
    // because the clone does not share the project's configuration.
    git(other,
        {"-c", "user.name=O", "-c", "user.email=o@o", "commit", "-q", "--allow-empty", "-m", "from other"});
    git(other, {"push", "-q", "origin", "main"});
    tools.call("git_pull");
    EXPECT_EQ(git({"log", "-1", "--format=%s"}), "from other\n");

    EXPECT_EQ(tools.call("git_remote"), git({"remote", "-v"}));
    git({"tag", "v1"});
    // The tag was made in the project alone, so the clone has none to list.
    EXPECT_EQ(tools.call("git_tag", {{"path", other}}), "(no output, exit code: 0)")
        << "runs in the given folder";
    EXPECT_EQ(tools.call("git_tag"), "v1\n");
}

// What a hostile model or project would hand the tools to make git run a program
// or write a file.
TEST_F(GitToolsTest, ValuesThatGitWouldReadAsOptionsAreRefusedBeforeGitRuns) {
    const QString marker = tools.path("marker");
    const QString touch = "touch " + marker;
    struct Case {
        const char* tool;
        QJsonObject arguments;
        QString answer;
    };
    const Case cases[] = {
        {"git_pull",
         {{"remote", "--upload-pack=" + touch}},
         "Error: invalid remote '--upload-pack=" + touch + "'"},
        {"git_push",
         {{"remote", "--receive-pack=" + touch}},
         "Error: invalid remote '--receive-pack=" + touch + "'"},
        {"git_push",
         {{"branch", "--receive-pack=" + touch}},
         "Error: invalid branch '--receive-pack=" + touch + "'"},
        {"git_diff", {{"ref", "--output=" + marker}}, "Error: invalid ref '--output=" + marker + "'"},
        {"git_show",
         {{"ref", "--output=" + marker}, {"path", "a.txt"}},
         "Error: invalid ref '--output=" + marker + "'"},
        {"git_checkout", {{"target", "-f"}}, "Error: invalid target '-f'"},
        {"git_checkout",
         {{"target", "-c core.pager=" + touch}},
         "Error: invalid target '-c core.pager=" + touch + "'"},
        {"git_reset",
         {{"mode", "hard"}, {"target", "-c core.pager=" + touch}},
         "Error: invalid target '-c core.pager=" + touch + "'"},
        {"git_reset", {{"mode", "hard"}, {"target", "--"}}, "Error: invalid target '--'"},
    };
    // An uncommitted change is what a forced checkout or a hard reset would throw away, so its
    // survival shows that neither happened.
    tools.write("a.txt", "local change\n");
    for (const Case& c : cases) {
        EXPECT_EQ(tools.call(c.tool, c.arguments), c.answer) << c.tool;
        EXPECT_FALSE(QFile::exists(marker)) << c.tool;
    }
    EXPECT_EQ(tools.read("a.txt"), "local change\n") << "no checkout -f or reset ran";

    // Paths come after "--", so an option-like path is only a path.
    tools.write("untracked.txt", "u\n");
    // Read as an option, --all would stage a.txt and untracked.txt; read as a path it matches no
    // file, and nothing is staged.
    tools.call("git_add", {{"paths", QJsonArray{"--all"}}});
    tools.call("git_log", {{"path", "--output=" + marker}});
    EXPECT_EQ(git({"diff", "--staged", "--name-only"}), "");
    EXPECT_FALSE(QFile::exists(marker));
}

TEST_F(GitToolsTest, WithoutGitEveryToolSaysSo) {
    // SetUp has already found git and built the repository, so only the tools' own lookup meets
    // this search path.
    const test::ScopedSearchPath nowhere(tools.home().file(QStringLiteral("empty-bin")));
    EXPECT_EQ(tools.call("git_status"), "Error: git is not installed");
    EXPECT_EQ(tools.call("git_log"), "Error: git is not installed");
}

} // namespace
} // namespace tolva
