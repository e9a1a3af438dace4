/*
 * Checks the tools that build, test, lint and format a project. A test lays out a folder with
 * marker files, puts fake programs in place of the real toolchain where it needs them, calls a
 * tool, and compares its answer with the runs the fakes recorded. Some tests use real make and
 * pytest instead, because there the exit code or the report matters. The last ones give the tools
 * a command of their own and send it through the exec approvals, where policy, approver and
 * history decide and record what may run.
 */
#include "support/fake_program.h"
#include "tools/exec/developer_tool_harness.h"

#include <QJsonArray>
#include <algorithm>
#include <deque>
#include <memory>

namespace tolva {
namespace {

using test::DeveloperToolHarness;
using test::FakeProgram;

// Each toolchain program as a fake that says who it is.
struct Toolchain {
    // A deque builds each fake in place and does not move it when more are added; a vector would
    // need a type that can be moved.
    std::deque<FakeProgram> fakes;
    // The default body prints the arguments it got, so a tool's answer shows how the program was
    // called as well as that it ran.
    Toolchain(std::initializer_list<const char*> names, const QString& body = QStringLiteral("echo \"$*\"")) {
        for (const char* name : names) {
            fakes.emplace_back(QString::fromLatin1(name), body);
        }
    }
    // "name arg arg" for every run of every fake, in the order of the fakes.
    QStringList runs(const QString& folder) const {
        // Grouped by fake and not by time: if two programs ran, the result does not tell which
        // came first.
        QStringList all;
        for (const FakeProgram& fake : fakes) {
            for (const FakeProgram::Invocation& run : fake.invocations()) {
                // Checked here so that every caller also proves that the program ran in the right
                // folder, without asking for it.
                EXPECT_EQ(run.workingDirectory, folder) << fake.name().toStdString();
                all.append((QStringList{fake.name()} + run.arguments).join(u' '));
            }
        }
        return all;
    }
};

// Most rows hold two markers and expect the command of the one that ranks higher for that tool.
// The ranking differs between tools: Package.swift comes before Cargo.toml for a build, but after
// it for formatting. Formatting also has a fallback, so with no marker at all it still runs
// swiftformat.
TEST(BuildTools, TheFirstMarkerOfEachToolsTablePicksTheCommand) {
    const struct {
        const char* tool;
        QStringList markers;
        QStringList runs;
    } cases[] = {
        {"run_build", {"package.json", "Package.swift"}, {"npm run build"}},
        {"run_build", {"Package.swift", "Cargo.toml"}, {"swift build"}},
        {"run_build", {"Cargo.toml", "Makefile"}, {"cargo build"}},
        {"run_build", {"Makefile", "pyproject.toml"}, {"make"}},
        {"run_tests", {"package.json", "Cargo.toml"}, {"npm test"}},
        {"run_tests", {"Package.swift", "pyproject.toml"}, {"swift test"}},
        {"run_tests", {"pyproject.toml", "Cargo.toml"}, {"pytest"}},
        {"run_tests", {"Cargo.toml", "Makefile"}, {"cargo test"}},
        {"run_linter", {"Package.swift", "pyproject.toml"}, {"swiftlint"}},
        {"run_linter", {"pyproject.toml", "Cargo.toml"}, {"ruff check ."}},
        {"run_linter", {"Cargo.toml"}, {"cargo clippy --no-deps"}},
        {"run_format", {"Cargo.toml", "Package.swift"}, {"cargo fmt"}},
        {"run_format", {"Package.swift"}, {"swiftformat ."}},
        {"run_format", {}, {"swiftformat ."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool + (": " + c.markers.join(u',')).toStdString());
        DeveloperToolHarness tools;
        // All the programs are present in each row, so a wrong choice shows up as a run of another
        // program and not as a missing tool.
        const Toolchain toolchain{"npm",    "swift",     "cargo", "make",
                                  "pytest", "swiftlint", "ruff",  "swiftformat"};
        for (const QString& marker : c.markers) {
            // Empty files will do: in these rows the name of the marker is what counts.
            tools.write(marker, "");
        }
        const QString answer = tools.call(c.tool);
        // Compares the full list, so a second program run after the right one fails too.
        EXPECT_EQ(toolchain.runs(tools.root()), c.runs);
        // The fake printed its arguments, which is the command without its first word: "npm run
        // build" must answer "run build" and a line feed, and plain "make" just the line feed.
        EXPECT_EQ(answer, c.runs.value(0).section(u' ', 1) + u'\n');
    }
}

// The programs are installed, so each refusal is due to the folder alone. run_format is left out
// because it has a fallback.
TEST(BuildTools, WithoutAMarkerNothingRuns) {
    DeveloperToolHarness tools;
    const Toolchain toolchain{"npm", "swift", "cargo", "make", "pytest", "swiftlint", "ruff"};
    tools.write("README.md", "");
    EXPECT_EQ(tools.call("run_build"),
              "No supported project (package.json, Package.swift, Cargo.toml, Makefile). "
              "Pass 'command' to run a custom build.");
    EXPECT_EQ(tools.call("run_tests"),
              "No supported project file found (package.json, Package.swift, "
              "pyproject.toml, Cargo.toml, or a Makefile with a test or check target). "
              "Pass a 'command' argument to run a custom test command.");
    EXPECT_EQ(tools.call("run_linter"),
              "No linter detected (eslint, swiftlint, ruff, clippy). Pass 'command' to run a custom linter.");
    EXPECT_TRUE(toolchain.runs(tools.root()).isEmpty());
}

// A tolerant row drops the tool's complaints and cannot fail, so a missing tool
// must say so before anything runs.
TEST(BuildTools, AMissingToolIsNamedInsteadOfLookingLikeACleanRun) {
    // One project per subfolder, each with a single marker, so the folder named in a call decides
    // which tool is looked for.
    DeveloperToolHarness tools;
    tools.write("web/package.json", "{}");
    tools.write("py/pyproject.toml", "");
    tools.write("rs/Cargo.toml", "");
    tools.write("swift/Package.swift", "");
    const FakeProgram npx("npx", "echo \"npx $*\"");
    // Points the search for programs at a folder that nothing here fills, so the answers do not
    // depend on what the machine has installed.
    const test::ScopedSearchPath nowhere(tools.home().file(QStringLiteral("empty-bin")));

    EXPECT_EQ(tools.call("run_linter", {{"path", "web"}}), "Error: eslint is not installed");
    EXPECT_EQ(tools.call("run_format", {{"path", "web"}}), "Error: prettier is not installed");
    // A missing eslint or prettier must not be left to npx, whose output would pass for that of a
    // real run.
    EXPECT_TRUE(npx.invocations().isEmpty());
    EXPECT_EQ(tools.call("run_linter", {{"path", "py"}}), "Error: ruff is not installed");
    // Formatting Python has two candidates, and the error names both, since either would do.
    EXPECT_EQ(tools.call("run_format", {{"path", "py"}}), "Error: none of ruff, black is installed");
    EXPECT_EQ(tools.call("run_linter", {{"path", "rs"}}), "Error: cargo is not installed");
    EXPECT_EQ(tools.call("run_linter", {{"path", "swift"}}), "Error: swiftlint is not installed");
    EXPECT_EQ(tools.call("run_format", {{"path", "swift"}}), "Error: swiftformat is not installed");
    // Here the folder comes from the call's working directory, the third argument, where lint and
    // format got it as "path".
    EXPECT_EQ(tools.call("run_build", {}, tools.path("swift")), "Error: swift is not installed");
    EXPECT_EQ(tools.call("run_tests", {}, tools.path("py")), "Error: pytest is not installed");
}

TEST(BuildTools, LintAndFormatWorkInTheFolderThePathNames) {
    DeveloperToolHarness tools;
    // Fails without output, so that the next formatter in line has to be tried.
    const FakeProgram ruff("ruff", "exit 1");
    const FakeProgram black("black", "echo \"black $*\"");
    // The project's own eslint, run as npx --no-install would find it.
    tools.write("node_modules/.bin/eslint",
                "#!/bin/sh\necho \"eslint $* in $PWD\"; echo complaint >&2; exit 1\n");
    // The script was written as an ordinary file; without the execute permission it could not be
    // started.
    QFile::setPermissions(tools.path("node_modules/.bin/eslint"), QFile::ReadOwner | QFile::ExeOwner);
    tools.write("web/package.json", "{}");
    tools.write("web/app.js", "");
    tools.write("py/pyproject.toml", "");

    // A file names its folder; eslint is found above it; the failure is tolerated.
    EXPECT_EQ(tools.call("run_linter", {{"path", "web/app.js"}}), "eslint . in " + tools.path("web") + u'\n');
    // A path that does not exist falls back to the folder above it, here web, instead of failing.
    EXPECT_EQ(tools.call("run_linter", {{"path", "web/missing-folder"}}),
              "eslint . in " + tools.path("web") + u'\n');

    // ruff fails, so black has its turn.
    EXPECT_EQ(tools.call("run_format", {{"path", "py"}}), "black .\n");
    // Proves that ruff was tried first and black was not simply preferred. value(0) gives an empty
    // entry if there was no run, so the check fails instead of reading past the end.
    EXPECT_EQ(ruff.invocations().value(0).arguments, (QStringList{"format", "."}));
    EXPECT_EQ(black.invocations().value(0).workingDirectory, tools.path("py"));
}

// Needs make and pytest on the machine, as no fakes are set up here.
TEST(BuildTools, RealMakeBuildsAndRealPytestReportsItsFailure) {
    DeveloperToolHarness tools;
    // The @ keeps make from printing the commands themselves, so the answer is exactly what the
    // second one prints; the first one writes to a file to show that the recipe really ran in the
    // project folder.
    tools.write("Makefile", "all:\n\t@echo built > out.txt\n\t@echo made\n");
    EXPECT_EQ(tools.call("run_build"), "made\n");
    EXPECT_EQ(tools.read("out.txt"), "built\n");

    // Turns off pytest's cache plugin, so the run leaves no cache folder behind.
    tools.write("py/pyproject.toml", "[tool.pytest.ini_options]\naddopts = \"-p no:cacheprovider\"\n");
    tools.write("py/test_sample.py",
                "def test_passes():\n    assert True\n\n\ndef test_fails():\n    assert 1 == 2\n");
    const QString report = tools.call("run_tests", {}, tools.path("py"));
    // Looks for the summary alone, because the rest of a pytest report varies with version and
    // timing.
    EXPECT_TRUE(report.contains("1 failed, 1 passed")) << report.toStdString();
}

// A Makefile project is tested by its own rule: "make test", else "make check";
// one with neither is not taken for a test suite.
TEST(BuildTools, AMakefileProjectRunsItsTestOrElseItsCheckTarget) {
    // "test" wins over "check" even when one rule names both and lists check first. In the last
    // row the word stands in a variable, a comment and a recipe line, and none of these makes it a
    // target.
    const struct {
        const char* makefile;
        QStringList runs;
    } cases[] = {
        {"test:\n\t./run-tests\n", {"make test"}},
        {"check: all\n\t./run-tests\n", {"make check"}},
        {"all: app\ncheck test: all\n\t./run-tests\n", {"make test"}},
        {".PHONY: all\nall:\n\tcc -o app app.c\n", {}},
        {"test := unit\n# test: in a comment\nall:\n\ttest: in a recipe\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.makefile);
        DeveloperToolHarness tools;
        // The fake make does not read the Makefile, so the choice of target must have been made by
        // the tool before it started make.
        const Toolchain toolchain{"make"};
        tools.write("Makefile", c.makefile);
        const QString answer = tools.call("run_tests");
        EXPECT_EQ(toolchain.runs(tools.root()), c.runs);
        if (c.runs.isEmpty()) {
            EXPECT_TRUE(answer.startsWith("No supported project file found")) << answer.toStdString();
        }
    }
}

// How a suite ended is the call's outcome: a failing one is a non-zero exit even
// when it printed its report, a passing one a success.
TEST(BuildTools, ATestRunEndsAsTheSuiteDid) {
    DeveloperToolHarness tools;
    // Real make runs this. The failing recipe prints its report first, so there is output to
    // return together with the failure.
    tools.write("Makefile", "test:\n\t@echo 'FAIL: total'; exit 1\ncheck:\n\t@echo ok\n");
    ToolContext context;
    context.workingDirectory = tools.root();
    // Goes to the executor directly because the outcome is needed here as well as the text.
    ToolExecutor* const runTests = tools.table().find(QStringLiteral("run_tests"));
    ToolResult failing = QCoro::waitFor(runTests->executeForResult({}, context));
    // make reports the failed recipe on its error stream, and that line is not part of the text.
    // The outcome checked next is therefore what tells a caller that the suite failed.
    EXPECT_EQ(test::withoutConfinedNote(failing.text), "FAIL: total\n");
    EXPECT_EQ(failing.outcome, ToolOutcome::nonZeroExit);

    // The Makefile also has a failing test target, so success shows that the given command ran in
    // place of the recognised one.
    const ToolResult passing =
        QCoro::waitFor(runTests->executeForResult({{"command", "make check"}}, context));
    EXPECT_EQ(test::withoutConfinedNote(passing.text), "ok\n");
    EXPECT_EQ(passing.outcome, ToolOutcome::succeeded);
}

// A command the model writes is a command line like run_command's, judged as one.
TEST(BuildTools, AGivenCommandPassesTheExecApprovals) {
    const char* const commandTools[] = {"run_build", "run_tests", "run_linter", "run_format"};
    for (const char* tool : commandTools) {
        SCOPED_TRACE(tool);
        // A new harness for each tool, so that the history counted below starts empty.
        DeveloperToolHarness tools;
        // The recipe would leave a file named recognised, which shows whether run_build fell back
        // to the project's own build after its command was refused.
        tools.write("Makefile", "all:\n\t@touch recognised\n");

        // No policy file: refused and recorded.
        EXPECT_TRUE(tools.gated(tool, {{"command", "touch made"}})
                        .startsWith("Command not allowed by exec approvals: "));
        tools.writePolicy(ExecSecurityLevel::deny);
        EXPECT_TRUE(tools.gated(tool, {{"command", "touch made"}})
                        .startsWith("Command not allowed by exec approvals: "));
        tools.writePolicy(ExecSecurityLevel::ask);
        // The approver has not been given an answer yet, and without one it denies.
        EXPECT_TRUE(tools.gated(tool, {{"command", "touch made"}}).startsWith("Command denied by user: "));
        // One command line, not three: with no policy or with deny the call is refused before
        // anybody is asked.
        EXPECT_EQ(tools.approver->commandLines(), QStringList{"touch made"});
        EXPECT_FALSE(tools.exists("made"));
        EXPECT_FALSE(tools.exists("recognised"));

        tools.approver->answer = SystemRunApprovalResponse::allowOnce;
        EXPECT_EQ(tools.gated(tool, {{"command", "touch made; echo done"}}), "done\n");
        EXPECT_TRUE(tools.exists("made"));
        // One entry for each of the four calls, refused ones included: no policy, deny, ask and
        // denied, ask and allowed. ASSERT stops a shorter history from being indexed below.
        ASSERT_EQ(tools.approver->history.size(), 4);
        EXPECT_FALSE(tools.approver->history[2].allowed);
        EXPECT_TRUE(tools.approver->history[3].allowed);
    }
}

// Blank text or a number counts as no command for run_build, which then runs its recognised one,
// while run_format answers blank text with an error. A given command has its exit code reported,
// as "exit 3" shows. With a command, run_linter still works in the folder of "path", but
// run_format stays in the working directory.
TEST(BuildTools, OnlyAUsableCommandReplacesTheRecognisedOne) {
    DeveloperToolHarness tools;
    // Lets the commands through without a question, so the answers below depend on the arguments
    // alone.
    tools.writePolicy(ExecSecurityLevel::allow);
    // Its output marks the rows in which the recognised command ran.
    const FakeProgram make("make", "echo recognised");
    tools.write("Makefile", "");
    tools.write("sub/keep", "");
    const struct {
        const char* tool;
        QJsonObject arguments;
        QString answer;
    } cases[] = {
        {"run_build", {{"command", "   "}}, "recognised\n"},
        {"run_build", {{"command", " \t"}}, "recognised\n"},
        {"run_build", {{"command", 7}}, "recognised\n"},
        {"run_build", {{"command", "  printf '%s' \"$PWD\""}}, tools.root()},
        {"run_tests", {{"command", "exit 3"}}, "\n[Exit code: 3]"},
        {"run_linter", {{"command", "pwd"}, {"path", "sub"}}, tools.path("sub") + u'\n'},
        {"run_format", {{"command", "pwd"}, {"path", "sub"}}, tools.root() + u'\n'},
        {"run_format", {{"command", "   "}}, "Error: missing or empty command"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tools.gated(c.tool, c.arguments), c.answer)
            << c.tool << " " << c.arguments.value("command").toString().toStdString();
    }
    // Searches the history because the answer alone cannot show this: the shell ignores leading
    // spaces, so a trimmed command would print the same folder.
    EXPECT_TRUE(std::ranges::any_of(tools.approver->history, [](const SystemRunHistoryEntry& entry) {
        return entry.command == "  printf '%s' \"$PWD\"";
    })) << "run as given, spaces kept";
}

} // namespace
} // namespace tolva
