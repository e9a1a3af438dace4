/*
 * Each toolchain tool is called by name through a routing table while a FakeProgram takes the
 * place of the real command, running a small shell script and recording every invocation. The
 * tests therefore see both sides: the exact argument list and folder the program was given, and
 * the answer built from its output and exit status. Bad input has to be refused before any program
 * starts, which the count of invocations proves. The last test moves a manual clock to reach the
 * half-hour limit without waiting for it.
 */
#include "os/clock.h"
#include "support/fake_program.h"
#include "tools/exec/project_audit_tools.h"
#include "tools/exec/tool_harness.h"
#include "tools/exec/toolchain_tools.h"

#include <QDir>
#include <QStandardPaths>
#include <QTimer>
#include <chrono>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace std::chrono_literals;
using test::FakeProgram;
using test::ToolHarness;

// The base class has already put the workspace tools in the table, so the empty result also shows
// that no toolchain name collides with one of them.
class Toolchain : public ToolHarness {
public:
    Toolchain() { EXPECT_TRUE(registerToolchainTools(routes(), runner()).isEmpty()); }
};

// One call and the argument list the fake program must receive for it; the name only labels a
// failure.
struct VectorRow {
    const char* name;
    QJsonObject arguments;
    QStringList expected;
};

TEST(Xcodebuild, PassesTheActionAndItsOptionsInAFixedOrder) {
    const Toolchain tools;
    const FakeProgram xcodebuild(QStringLiteral("xcodebuild"), QStringLiteral("echo built"));
    const QString project = tools.path(QStringLiteral("App.xcodeproj"));
    const QString workspace = tools.path(QStringLiteral("App.xcworkspace"));
    // The last row gives the workspace before the project, yet the project comes first on the
    // command line. Both are made absolute against the project folder, and a configuration left
    // out becomes Debug.
    const VectorRow rows[] = {
        {"only the action", {{"action", "build"}}, {"build", "-configuration", "Debug"}},
        {"scheme and configuration",
         {{"action", "build"}, {"configuration", "Release"}, {"scheme", "App"}},
         {"build", "-scheme", "App", "-configuration", "Release"}},
        {"project before workspace",
         {{"action", "test"},
          {"workspace", "App.xcworkspace"},
          {"project", "App.xcodeproj"},
          {"destination", "platform=macOS"}},
         {"test", "-project", project, "-workspace", workspace, "-destination", "platform=macOS",
          "-configuration", "Debug"}},
    };
    for (const VectorRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(tools.call(QStringLiteral("xcodebuild"), row.arguments), QStringLiteral("built\n"));
        // The last recorded invocation belongs to the call just made, since callTool() waits for
        // the answer before it returns.
        EXPECT_EQ(xcodebuild.invocations().constLast().arguments, row.expected);
    }
    // Actions are matched by exact case, so 'Build' is refused although 'build' is known.
    EXPECT_EQ(tools.call(QStringLiteral("xcodebuild"), {{"action", "Build"}}),
              QStringLiteral("Error: unknown action 'Build'. Use 'build', 'test', 'clean', or 'archive'."));
    EXPECT_EQ(tools.call(QStringLiteral("xcodebuild"), {{"scheme", "App"}}),
              QStringLiteral("Error: missing action"));
    // One run for each of the three rows; the two refused calls started nothing.
    EXPECT_EQ(xcodebuild.invocations().size(), 3);
}

TEST(Xcodebuild, KeepsTheFirstFiftyLinesThenAllOfStandardError) {
    const Toolchain tools;
    // Standard output is far over the limit while standard error holds a single line, so the
    // answer shows that cutting the one leaves the other whole.
    const FakeProgram xcodebuild(
        QStringLiteral("xcodebuild"),
        QStringLiteral("i=1; while [ $i -le 300 ]; do echo \"line $i\"; i=$((i+1)); done\n"
                       "echo 'error: signing failed' >&2"));
    const QString answer = tools.call(QStringLiteral("xcodebuild"), {{"action", "archive"}});
    EXPECT_TRUE(answer.startsWith(QStringLiteral("line 1\nline 2\n"))) << answer.toStdString();
    // The note says 251 more lines, one more than 300 - 50, so a change in how lines are counted
    // shows up here.
    EXPECT_TRUE(
        answer.endsWith(QStringLiteral("line 50\n[... 251 more lines]\nSTDERR:\nerror: signing failed\n")))
        << answer.toStdString();
}

TEST(XcrunSimctl, PassesEveryValueAsOneArgumentOfItsOwn) {
    const Toolchain tools;
    const FakeProgram xcrun(QStringLiteral("xcrun"), QStringLiteral("echo ok"));
    // Quote, semicolon, command substitution and backticks would each act in a shell. Arriving
    // unchanged as one argument proves that no shell reads the value; had one done so, a file
    // named pwned would appear.
    const QString hostileDevice = QStringLiteral("dev'ice; $(touch pwned) `touch pwned`");
    // The app_log rows also check the predicate, where the process name sits inside double quotes:
    // the quotes in My"App" are taken out, giving "MyApp", so the name cannot end the quoted text
    // early. A relative bundle path is made absolute, and launch first ends a running copy.
    const VectorRow rows[] = {
        {"list", {{"action", "list"}}, {"simctl", "list", "devices", "available", "--json"}},
        {"boot with a hostile id",
         {{"action", "boot"}, {"device_id", hostileDevice}},
         {"simctl", "boot", hostileDevice}},
        {"bootstatus", {{"action", "bootstatus"}, {"device_id", "D1"}}, {"simctl", "bootstatus", "D1", "-b"}},
        {"install resolves the bundle",
         {{"action", "install"}, {"device_id", "D1"}, {"app_path", "build/App.app"}},
         {"simctl", "install", "D1", tools.path(QStringLiteral("build/App.app"))}},
        {"launch",
         {{"action", "launch"}, {"device_id", "D1"}, {"bundle_id", "com.example.app"}},
         {"simctl", "launch", "--terminate-running-process", "D1", "com.example.app"}},
        {"terminate",
         {{"action", "terminate"}, {"device_id", "D1"}, {"bundle_id", "com.example.app"}},
         {"simctl", "terminate", "D1", "com.example.app"}},
        {"app_log asks for two minutes by default",
         {{"action", "app_log"}, {"device_id", "D1"}, {"process_name", "My\"App\""}},
         {"simctl", "spawn", "D1", "log", "show", "--last", "2m", "--style", "compact", "--predicate",
          "process == \"MyApp\""}},
        {"app_log in days",
         {{"action", "app_log"}, {"device_id", "D1"}, {"process_name", "App"}, {"last", "10d"}},
         {"simctl", "spawn", "D1", "log", "show", "--last", "10d", "--style", "compact", "--predicate",
          "process == \"App\""}},
        {"shutdown", {{"action", "shutdown"}, {"device_id", "D1"}}, {"simctl", "shutdown", "D1"}},
        {"delete", {{"action", "delete"}, {"device_id", "D1"}}, {"simctl", "delete", "D1"}},
    };
    for (const VectorRow& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(tools.call(QStringLiteral("xcrun_simctl"), row.arguments), QStringLiteral("ok\n"));
        EXPECT_EQ(xcrun.invocations().constLast().arguments, row.expected);
    }
    // The file would land in the folder the command ran in, so both the project folder and the
    // test's own current folder are looked at.
    EXPECT_FALSE(QFileInfo::exists(tools.path(QStringLiteral("pwned"))));
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath(QStringLiteral("pwned"))));
}

TEST(XcrunSimctl, RefusesMissingValuesUnknownActionsAndBadTimeWindowsBeforeRunning) {
    const Toolchain tools;
    const FakeProgram xcrun(QStringLiteral("xcrun"), QStringLiteral("echo ok"));
    struct Row {
        QJsonObject arguments;
        const char* answer;
    };
    // Where an action needs two values the answer names both, whichever is missing. The time
    // window is matched as a whole: "2m; rm -rf ~" begins like a valid one and is still refused.
    const Row rows[] = {
        {{}, "Error: missing action"},
        {{{"action", "boot"}}, "Error: missing device_id"},
        {{{"action", "install"}, {"device_id", "D1"}}, "Error: missing device_id or app_path"},
        {{{"action", "launch"}, {"bundle_id", "x"}}, "Error: missing device_id or bundle_id"},
        {{{"action", "app_log"}, {"device_id", "D1"}}, "Error: missing device_id or process_name"},
        {{{"action", "app_log"}, {"device_id", "D1"}, {"process_name", "App"}, {"last", "5x"}},
         "Error: 'last' must look like 30s, 2m, or 1h"},
        {{{"action", "app_log"}, {"device_id", "D1"}, {"process_name", "App"}, {"last", "2m; rm -rf ~"}},
         "Error: 'last' must look like 30s, 2m, or 1h"},
        {{{"action", "Boot"}, {"device_id", "D1"}},
         "Error: unknown action 'Boot'. Use 'list', 'boot', 'bootstatus', 'shutdown', 'install', 'launch', "
         "'terminate', 'app_log', 'screenshot', or 'delete'."},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(tools.call(QStringLiteral("xcrun_simctl"), row.arguments), QString::fromUtf8(row.answer));
    }
    // No row reached the program, so every check comes before the start.
    EXPECT_TRUE(xcrun.invocations().isEmpty());
}

TEST(XcrunSimctl, ConfirmsAScreenshotOnlyWhenSimctlSucceeded) {
    const Toolchain tools;
    // A silent success, so the confirmation in the answer can only come from the tool. Without an
    // output path the image goes to a fixed file in /tmp.
    FakeProgram xcrun(QStringLiteral("xcrun"), QStringLiteral("exit 0"));
    EXPECT_EQ(tools.call(QStringLiteral("xcrun_simctl"), {{"action", "screenshot"}, {"device_id", "D1"}}),
              QStringLiteral("Screenshot saved to /tmp/simulator_screenshot.png\n"));
    EXPECT_EQ(xcrun.invocations().constLast().arguments,
              (QStringList{"simctl", "io", "D1", "screenshot", "/tmp/simulator_screenshot.png"}));

    // The same fake now fails, and its error text has to replace the confirmation, or a caller
    // would look for an image that was never taken. The relative output path is resolved against
    // the project folder.
    xcrun.setScriptBody(QStringLiteral("echo 'Invalid device: D9' >&2; exit 1"));
    EXPECT_EQ(tools.call(QStringLiteral("xcrun_simctl"),
                         {{"action", "screenshot"}, {"device_id", "D9"}, {"output_path", "shots/a.png"}}),
              QStringLiteral("Invalid device: D9\n"));
    EXPECT_EQ(xcrun.invocations().constLast().arguments.constLast(),
              tools.path(QStringLiteral("shots/a.png")));
}

TEST(XcrunSimctl, AppLogKeepsTheLastTwoHundredLines) {
    const Toolchain tools;
    const FakeProgram xcrun(
        QStringLiteral("xcrun"),
        QStringLiteral("i=1; while [ $i -le 250 ]; do echo \"entry $i\"; i=$((i+1)); done"));
    const QString answer = tools.call(QStringLiteral("xcrun_simctl"),
                                      {{"action", "app_log"}, {"device_id", "D1"}, {"process_name", "A"}});
    // With 250 entries and 200 kept, the first 50 are dropped and the answer opens at entry 51.
    // For a log the newest lines matter, so the cut is at the start, unlike the build output.
    EXPECT_TRUE(answer.startsWith(QStringLiteral("entry 51\n"))) << answer.left(40).toStdString();
    EXPECT_TRUE(answer.endsWith(QStringLiteral("entry 250\n")));
}

TEST(SwiftFormat, PrintsTheSourceOrSaysTheFileWasFormattedInPlace) {
    const Toolchain tools;
    // Prints nothing and succeeds, which is the case where the answer depends on in_place alone: a
    // confirmation with it, a hint that nothing came out without it.
    FakeProgram format(QStringLiteral("swift-format"), QStringLiteral("exit 0"));
    const QString file = tools.path(QStringLiteral("Sources/App.swift"));

    EXPECT_EQ(tools.call(QStringLiteral("swift_format"), {{"path", "Sources/App.swift"}, {"in_place", true}}),
              QStringLiteral("Formatted '%1' in place").arg(file));
    EXPECT_EQ(format.invocations().constLast().arguments, (QStringList{"--in-place", file}));
    EXPECT_EQ(tools.call(QStringLiteral("swift_format"), {{"path", "Sources/App.swift"}}),
              QStringLiteral("No output (file may already be formatted)"));

    // The doubled backslash leaves a backslash and an n for the shell's printf, which turns them
    // into the line end the answer must keep.
    format.setScriptBody(QStringLiteral("printf 'let x = 1\\n'"));
    EXPECT_EQ(tools.call(QStringLiteral("swift_format"),
                         {{"path", "Sources/App.swift"}, {"config", ".swift-format"}}),
              QStringLiteral("let x = 1\n"));
    EXPECT_EQ(format.invocations().constLast().arguments,
              (QStringList{file, "--configuration", tools.path(QStringLiteral(".swift-format"))}));

    // A failed run in place must give the error and not claim that the file was formatted.
    format.setScriptBody(QStringLiteral("echo 'App.swift:1:1: error: cannot parse' >&2; exit 1"));
    EXPECT_EQ(tools.call(QStringLiteral("swift_format"), {{"path", "Sources/App.swift"}, {"in_place", true}}),
              QStringLiteral("App.swift:1:1: error: cannot parse\n"));
    EXPECT_EQ(tools.call(QStringLiteral("swift_format"), {{"in_place", true}}),
              QStringLiteral("Error: missing path"));
}

TEST(SwiftLint, LintsOrFixesAndKeepsTheFirstFiftyLines) {
    const Toolchain tools;
    // All 80 warnings go to standard error, so the limit of 50 lines applies to that stream too,
    // where xcodebuild's answer keeps it whole.
    const FakeProgram lint(
        QStringLiteral("swiftlint"),
        QStringLiteral("i=1; while [ $i -le 80 ]; do echo \"warning $i\" >&2; i=$((i+1)); done"));
    const QString answer =
        tools.call(QStringLiteral("swift_lint"), {{"path", "Sources"}, {"config", "lint.yml"}});
    // Counting line ends checks the length exactly, and shows that no note about dropped lines is
    // added after the cut.
    EXPECT_EQ(answer.count(u'\n'), 50);
    EXPECT_TRUE(answer.endsWith(QStringLiteral("warning 50\n")));
    EXPECT_EQ(lint.invocations().constLast().arguments,
              (QStringList{"lint", "--path", tools.path(QStringLiteral("Sources")), "--config",
                           tools.path(QStringLiteral("lint.yml"))}));
    // Fixing takes the place of the lint subcommand: --fix comes first and the word "lint" is
    // gone.
    tools.call(QStringLiteral("swift_lint"), {{"path", "Sources"}, {"fix", true}});
    EXPECT_EQ(lint.invocations().constLast().arguments,
              (QStringList{"--fix", "--path", tools.path(QStringLiteral("Sources"))}));
}

TEST(SwiftPackage, RunsOneKnownSubcommandInThePackageFolderAndKeepsTheLastFortyLines) {
    const Toolchain tools;
    const FakeProgram swift(
        QStringLiteral("swift"),
        QStringLiteral("i=1; while [ $i -le 100 ]; do echo \"line $i\"; i=$((i+1)); done"));
    // The folder has to exist before the call, because a missing one is answered with an error, as
    // checked further down.
    QDir().mkpath(tools.path(QStringLiteral("Pkg")));

    const QString answer =
        tools.call(QStringLiteral("swift_package"), {{"action", "show-dependencies"}, {"directory", "Pkg"}});
    EXPECT_TRUE(answer.startsWith(QStringLiteral("line 61\n"))) << answer.left(20).toStdString();
    EXPECT_TRUE(answer.endsWith(QStringLiteral("line 100\n")));
    EXPECT_EQ(answer.count(u'\n'), 40);
    EXPECT_EQ(swift.invocations().constLast().arguments, (QStringList{"package", "show-dependencies"}));
    EXPECT_EQ(swift.invocations().constLast().workingDirectory, tools.path(QStringLiteral("Pkg")));

    // Without a folder or a working directory: the application's current folder.
    tools.callIn(QString(), QStringLiteral("swift_package"), {{"action", "resolve"}});
    // Compared with links resolved, as tools.path() also does for the folder above.
    EXPECT_EQ(swift.invocations().constLast().workingDirectory, QDir::current().canonicalPath());

    EXPECT_EQ(tools.call(QStringLiteral("swift_package"), {{"action", "build"}}),
              QStringLiteral("Error: unknown action 'build'. Use: resolve, update, show-dependencies, "
                             "generate-xcodeproj, dump-package, init, reset"));
    EXPECT_TRUE(tools.call(QStringLiteral("swift_package"), {{"action", "resolve"}, {"directory", "missing"}})
                    .startsWith(QStringLiteral("Error: ")));
    // Only the calls for show-dependencies and resolve ran; the unknown action and the missing
    // folder were turned away first.
    EXPECT_EQ(swift.invocations().size(), 2);
}

TEST(Toolchain, AMissingProgramIsSaidToBeNotInstalled) {
    const Toolchain tools;
    struct Row {
        const char* tool;
        QJsonObject arguments;
        const char* program;
    };
    const Row rows[] = {
        {"xcodebuild", {{"action", "build"}}, "xcodebuild"},
        {"xcrun_simctl", {{"action", "list"}}, "xcrun"},
        {"swift_format", {{"path", "a.swift"}}, "swift-format"},
        {"swift_lint", {{"path", "a.swift"}}, "swiftlint"},
        {"swift_package", {{"action", "resolve"}}, "swift"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.tool);
        // No fake is installed here, so a machine that has the real program would run it. Such a
        // row is skipped, and the test checks only the programs that are absent.
        if (!QStandardPaths::findExecutable(QString::fromLatin1(row.program)).isEmpty()) {
            continue;
        }
        EXPECT_EQ(tools.call(QString::fromLatin1(row.tool), row.arguments),
                  QStringLiteral("Error: %1 is not installed").arg(QString::fromLatin1(row.program)));
    }
}

// Sets the flag at the moment the answer arrives, so that a timer can tell whether the run is over
// while the test is still waiting. The executor and the flag are held by reference and must
// outlive the task; the arguments and the context are copies owned by the coroutine.
QCoro::Task<QString> answerAndNote(ToolExecutor& executor, QJsonObject arguments, ToolContext context,
                                   bool& ended) {
    QString answer = co_await executor.execute(std::move(arguments), std::move(context));
    ended = true;
    co_return answer;
}

// Archives and package resolution take minutes: the runner's two-minute default
// would stop them half way.
TEST(LongRuns, XcodebuildAndPackageResolutionRunForHalfAnHour) {
    struct Row {
        const char* tool;
        QJsonObject arguments;
        const char* program;
    };
    // The two tools come from different registrations but share one runner, so both calls are
    // measured by the same manual clock.
    const Row rows[] = {
        {"xcodebuild", {{"action", "archive"}}, "xcodebuild"},
        {"spm_resolve", {{"action", "resolve"}}, "swift"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.tool);
        // Each row has its own clock and runner, so time moved forward for one does not count
        // towards the next.
        ManualClock clock;
        ToolRoutingTable table;
        const auto runner = std::make_shared<ProcessRunner>(clock);
        registerToolchainTools(table, runner);
        registerProjectAuditTools(table, runner);
        // The line printed first lets the test see that output from before the stop is kept. With
        // exec the sleep takes over the shell's process, so stopping the program stops the sleep
        // and leaves no child behind.
        const FakeProgram program(QString::fromLatin1(row.program),
                                  QStringLiteral("echo working\nexec sleep 3600"));
        QTemporaryDir project;
        QFile manifest(project.filePath(QStringLiteral("Package.swift")));
        ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
        manifest.close();

        // Once the program runs: 1799 s pass, the run goes on; one more, it is stopped.
        bool ended = false;
        bool endedBeforeItsTime = false;
        QTimer step;
        int stage = 0;
        // Three stages driven by real timer ticks while the clock stands still between them. Stage
        // 0 waits until the program has been started, since time passed before that would not
        // count against the run. The captured variables are locals that live until the wait below
        // has returned.
        QObject::connect(&step, &QTimer::timeout, [&] {
            if (stage == 0 && program.invocations().size() == 1) {
                clock.advance(1799s);
                stage = 1;
                // A longer real pause gives a stop that came too early the time to end the program
                // and deliver its answer, so that the next tick can notice it.
                step.setInterval(300);
            } else if (stage == 1) {
                // Read before the clock moves again, otherwise the proper stop at 1800 seconds
                // could be mistaken for an early one.
                endedBeforeItsTime = ended;
                clock.advance(1s);
                // Also moves past the runner's default grace period, so a program slow to obey the
                // stop does not keep the test waiting on a clock that no longer moves.
                clock.advance(ProcessRunner::Options().gracePeriod);
                stage = 2;
            }
        });
        step.start(20);
        ToolContext context;
        context.workingDirectory = project.path();
        // waitFor() runs an event loop, which is what lets the timer tick and move the clock while
        // the answer is pending.
        const QString answer = QCoro::waitFor(
            answerAndNote(*table.find(QString::fromLatin1(row.tool)), row.arguments, context, ended));
        EXPECT_FALSE(endedBeforeItsTime);
        // 1799 + 1 gives the 1800 seconds in the note, which follows the output the program had
        // already printed.
        EXPECT_EQ(answer, QStringLiteral("working\n\n[stopped: still running after 1800 seconds]"));
    }
}

} // namespace
} // namespace tolva
