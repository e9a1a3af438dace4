#include "os/program_paths.h"
#include "support/event_wait.h"
#include "support/fake_program.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tolva::test {
namespace {

struct Finished {
    QByteArray output;
    int exitCode = -1;
};

// An empty output with exit code -1 stands for a run that did not start or finish in time; a run
// ended by a signal also gives -1, but keeps its output.
Finished run(const QString& program, const QStringList& arguments, const QString& workingDirectory = {},
             const QByteArray& input = {}) {
    QProcess process;
    process.setWorkingDirectory(workingDirectory);
    process.start(ProgramPaths::shared().resolve(program).value_or(QString()), arguments);
    process.write(input);
    // A fake that records standard input copies it to the end before its body starts, so without
    // this close it would wait until the bound.
    process.closeWriteChannel();
    if (!process.waitForFinished(test::hangBoundMs())) {
        return {};
    }
    return {process.readAllStandardOutput(),
            process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1};
}

TEST(FakeProgramTest, RunsTheScriptedBodyAndRecordsArgumentsExactly) {
    FakeProgram git("git", "echo 'On branch main'\necho \"args: $#\" >&2\nexit 3");
    QTemporaryDir workingDirectory;
    // Records end each argument with NUL, so the empty string and the embedded newlines must come
    // back unchanged; no shell expands $HOME on the way.
    const QStringList tricky = {"status",        "two words", "",   "it's \"quoted\"",
                                "line\nbreak\n", "$HOME",     "--", "ü"};

    const Finished first = run("git", tricky, workingDirectory.path());
    EXPECT_EQ(first.output, "On branch main\n");
    EXPECT_EQ(first.exitCode, 3);
    run("git", {});

    const QList<FakeProgram::Invocation> invocations = git.invocations();
    ASSERT_EQ(invocations.size(), 2);
    EXPECT_EQ(invocations[0].arguments, tricky);
    EXPECT_EQ(invocations[0].workingDirectory, QFileInfo(workingDirectory.path()).canonicalFilePath());
    EXPECT_FALSE(invocations[0].standardInput.has_value());
    EXPECT_EQ(invocations[1].arguments, QStringList());
}

TEST(FakeProgramTest, SeveralFakesCoexistAndStandardInputStaysReadable) {
    FakeProgram zsh("zsh", "exit 0");
    FakeProgram patch("patch", "tr a-z A-Z", FakeProgram::Options{.recordStandardInput = true});
    EXPECT_NE(zsh.binDirectory(), patch.binDirectory());
    EXPECT_EQ(ProgramPaths::shared().resolve("zsh"), zsh.path());
    EXPECT_EQ(ProgramPaths::shared().resolve("patch"), patch.path());

    EXPECT_EQ(run("patch", {"-p1"}, {}, "diff\n").output, "DIFF\n");
    ASSERT_EQ(patch.invocations().size(), 1);
    // Reading the records twice is fine: those already received are kept and returned again.
    EXPECT_EQ(patch.invocations()[0].standardInput, QByteArray("diff\n"));
    EXPECT_TRUE(zsh.invocations().isEmpty());

    patch.setScriptBody("echo replaced");
    EXPECT_EQ(run("patch", {}).output, "replaced\n");
}

TEST(FakeProgramTest, OverrideIsGoneAfterDestructionAndAnEarlierOneComesBack) {
    const QString name = QStringLiteral("tolva-fake-tool");
    {
        FakeProgram outer(name, "echo outer");
        {
            // The inner fake remembers the outer one's path as the override it replaced, and its
            // destructor restores that.
            FakeProgram inner(name, "echo inner");
            EXPECT_EQ(run(name, {}).output, "inner\n");
        }
        EXPECT_EQ(ProgramPaths::shared().resolve(name), outer.path());
    }
    EXPECT_EQ(ProgramPaths::shared().resolve(name), std::nullopt);
}

} // namespace
} // namespace tolva::test
