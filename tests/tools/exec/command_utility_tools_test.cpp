/*
 * Checks the yaml, diff, calculator and process tools through their answers, mostly with the real
 * programs behind them. The fixture registers the tools in a routing table of its own and makes
 * each call with the temporary project as working folder. Where the choice of program or its
 * arguments matter, a fake takes the program's place and either records its run or fails on
 * purpose. Several tests pass text that would leave a file behind if it were ever executed, and
 * then look for that file.
 */
#include "os/paths.h"
#include "os/program_paths.h"
#include "support/event_wait.h"
#include "support/fake_program.h"
#include "support/temporary_home.h"
#include "tools/exec/command_utility_tools.h"
#include "tools/exec/tool_harness.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QProcess>
#include <unistd.h>

namespace tolva {
namespace {

using test::FakeProgram;
using test::TemporaryProject;

class CommandUtilityToolsTest : public ::testing::Test {
protected:
    CommandUtilityToolsTest() {
        registerCommandUtilityTools(table, std::make_shared<ProcessRunner>());
        // The system's python3, which setup gives its yaml module; a version
        // manager's shim in front of it on PATH takes seconds to start.
        if (QFileInfo(kSystemPython).isExecutable()) {
            // The override is shared by the whole process, which is why the destructor takes it
            // away again; otherwise it would reach into later tests.
            ProgramPaths::shared().setOverride(QStringLiteral("python3"), kSystemPython);
        }
    }
    ~CommandUtilityToolsTest() override { ProgramPaths::shared().removeOverride(QStringLiteral("python3")); }

    static inline const QString kSystemPython = QStringLiteral("/usr/bin/python3");

    QString call(const QString& tool, const QJsonObject& arguments) const {
        return test::callTool(table, tool, arguments, project.root());
    }

    // The confined interpreters see the home folder, not the test's /tmp.
    test::TemporaryHome home;
    // Declared after home because its folder is made inside it. Members are built in this order
    // and destroyed in reverse, so the project goes before the home around it.
    TemporaryProject project{home.file(QStringLiteral("project-XXXXXX"))};
    ToolRoutingTable table;
};

// Lists yaml files left in a folder, to show that a call cleans up or writes none at all.
QStringList yamlFilesIn(const QString& folder) {
    return QDir(folder).entryList({QStringLiteral("*.yaml")}, QDir::Files);
}

TEST_F(CommandUtilityToolsTest, YamlIsLoadedSafelyAndPrintedBackNormalised) {
    const QString quoted = project.write(QStringLiteral("it's here.yaml"), "b: 1\na: [x, y]\n");
    const std::expected<QString, QString> temporary = Paths::privateTemporary();
    // Asserted, because the loop below dereferences the result.
    ASSERT_TRUE(temporary) << temporary.error().toStdString();
    // A path wins over a text given with it, and a path that is missing is an error even then: the
    // text is no fallback. The keys come back sorted, a before b, and the flow list as a block
    // list. The long text has 133120 bytes, more than the 122880 allowed.
    const struct {
        QJsonObject arguments;
        QString answer;
    } cases[] = {
        {{{"path", "it's here.yaml"}}, QStringLiteral("a:\n- x\n- y\nb: 1\n\n")},
        {{{"path", quoted}, {"yaml", "ignored: true"}}, QStringLiteral("a:\n- x\n- y\nb: 1\n\n")},
        {{{"yaml", "k: v"}}, QStringLiteral("k: v\n\n")},
        // A tag that would build an object is refused by the safe loader.
        {{{"yaml", "x: !!python/object/apply:os.system ['touch pwned']"}},
         QStringLiteral("(no output, exit code: 1)")},
        {{{"path", "missing.yaml"}, {"yaml", "k: v"}}, QStringLiteral("Error: provide yaml or path")},
        {{{"yaml", 3}}, QStringLiteral("Error: provide yaml or path")},
        {{}, QStringLiteral("Error: provide yaml or path")},
        // One argument of a start holds no more.
        {{{"yaml", QString(130 * 1024, u'a')}},
         QStringLiteral(
             "Error: the yaml is longer than 120 KiB; write it to a file of the project and give its path")},
    };
    for (const auto& [arguments, answer] : cases) {
        SCOPED_TRACE(QJsonDocument(arguments).toJson().toStdString());
        EXPECT_EQ(call("yaml_parse", arguments), answer);
        // Looked at after each case, so refused and failing calls have to leave nothing behind
        // either.
        EXPECT_EQ(yamlFilesIn(*temporary), QStringList());
    }
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("pwned")));
}

// The interpreter is python's isolated one, run from the root folder: a yaml.py
// of the folder the app runs in is never imported, and the document it is given
// is a value of its own, no file of the application's.
TEST_F(CommandUtilityToolsTest, AYamlTextReachesTheIsolatedInterpreterAsAValue) {
    // The fake prints "seen" only if its fourth argument is exactly the document, so that answer
    // proves the text came as an argument of its own.
    FakeProgram python("python3", "test \"$4\" = 'k: v' && echo seen");
    EXPECT_EQ(call("yaml_parse", {{"yaml", "k: v"}}), "seen\n");
    // Asserted, since front on an empty list is undefined.
    ASSERT_EQ(python.invocations().size(), 1);
    const FakeProgram::Invocation run = python.invocations().front();
    EXPECT_EQ(run.arguments.value(0), QStringLiteral("-I"));
    EXPECT_EQ(run.workingDirectory, QStringLiteral("/"));
}

TEST_F(CommandUtilityToolsTest, DiffComparesTwoReadableFilesOnly) {
    project.write(QStringLiteral("a.txt"), "one\ntwo\n");
    project.write(QStringLiteral("same.txt"), "one\ntwo\n");
    project.write(QStringLiteral("b.txt"), "one\nthree\n");
    // Equal files give no output. A difference shows the diff alone, without its exit code, and a
    // missing file is named by its full path whichever side it is on.
    const struct {
        QJsonObject arguments;
        QString answer;
    } cases[] = {
        {{{"path_a", "a.txt"}, {"path_b", "same.txt"}}, QStringLiteral("(no output, exit code: 0)")},
        {{{"path_a", "a.txt"}, {"path_b", "b.txt"}}, QStringLiteral("2c2\n< two\n---\n> three\n")},
        {{{"path_a", "a.txt"}, {"path_b", "gone.txt"}}, "Error: file not found: " + project.path("gone.txt")},
        {{{"path_a", "gone.txt"}, {"path_b", "a.txt"}}, "Error: file not found: " + project.path("gone.txt")},
        {{{"path_a", "a.txt"}}, QStringLiteral("Error: missing path_a or path_b")},
    };
    for (const auto& [arguments, answer] : cases) {
        SCOPED_TRACE(QJsonDocument(arguments).toJson().toStdString());
        EXPECT_EQ(call("diff_files", arguments), answer);
    }
}

TEST_F(CommandUtilityToolsTest, CalculateHandsTheExpressionToBcAsPlainText) {
    // Full paths, so a touch that did run would be found wherever its shell was started.
    const QString substituted = project.path(QStringLiteral("substituted"));
    const QString backquoted = project.path(QStringLiteral("backquoted"));
    // bc takes the shell forms for faulty input, and its complaint does not appear in the answer.
    // It also writes a quarter as .25, without a leading zero.
    const struct {
        QString expression;
        QString answer;
    } cases[] = {
        {QStringLiteral("2^10"), QStringLiteral("1024\n")},
        {QStringLiteral("scale=2; 1/4"), QStringLiteral(".25\n")},
        {QStringLiteral("$(touch '%1')").arg(substituted), QStringLiteral("(no output, exit code: 0)")},
        {QStringLiteral("`touch '%1'`").arg(backquoted), QStringLiteral("(no output, exit code: 0)")},
    };
    for (const auto& [expression, answer] : cases) {
        SCOPED_TRACE(expression.toStdString());
        EXPECT_EQ(call("calculate", {{"expression", expression}}), answer);
    }
    EXPECT_FALSE(QFileInfo::exists(substituted));
    EXPECT_FALSE(QFileInfo::exists(backquoted));
    EXPECT_EQ(call("calculate", {{"expression", 5}}), "Error: missing expression");
}

TEST_F(CommandUtilityToolsTest, CalculateFallsBackToPythonOnlyWhenBcFails) {
    const QString touched = project.path(QStringLiteral("touched"));
    // With bc failing each time, every answer below comes from the Python fallback.
    FakeProgram bc("bc", "exit 2");
    EXPECT_EQ(call("calculate", {{"expression", "[1, 2][0] if True else 0"}}), "(no output, exit code: 1)");
    // A plain literal is accepted and printed as Python writes it. The line before is valid Python
    // too, but is refused for its subscript and condition.
    EXPECT_EQ(call("calculate", {{"expression", "(1, 'a')"}}), "(1, 'a')\n");
    EXPECT_EQ(call("calculate",
                   {{"expression", QStringLiteral("__import__('os').system('touch %1')").arg(touched)}}),
              "(no output, exit code: 1)");
    EXPECT_FALSE(QFileInfo::exists(touched));
}

TEST_F(CommandUtilityToolsTest, ProcessInfoForALiveAndADeadProcess) {
    // The test's own process is sure to be alive, and its parent and program name are known for
    // comparison.
    const QString own = call("get_process_info", {{"pid", qint64(::getpid())}});
    const QStringList lines = own.split(u'\n');
    // Header, process and the empty piece after the last line feed. The lines are indexed below,
    // so the count is asserted.
    ASSERT_EQ(lines.size(), 3) << own.toStdString();
    // Column padding varies with the width of the numbers, so runs of spaces are reduced to one
    // before comparing.
    EXPECT_EQ(lines[0].simplified(), "PID PPID S COMMAND");
    EXPECT_TRUE(lines[1].simplified().startsWith(QStringLiteral("%1 %2 ").arg(::getpid()).arg(::getppid())))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains(QFileInfo(QCoreApplication::applicationFilePath()).fileName()))
        << lines[1].toStdString();

    QProcess ended;
    ended.start(QStringLiteral("true"));
    ASSERT_TRUE(ended.waitForStarted(test::hangBoundMs()));
    // Read while the process is still known to QProcess, which answers 0 once it has finished.
    const qint64 dead = ended.processId();
    // Waiting also collects the ended child. Until then it would remain in the process table as a
    // zombie and could still be listed.
    ASSERT_TRUE(ended.waitForFinished(test::hangBoundMs()));
    const QString header = lines[0] + u'\n';
    EXPECT_EQ(call("get_process_info", {{"pid", dead}}), header + "Process not found\n");

    // A pid has to be a whole JSON number: digits in a string and a fraction both count as
    // missing.
    EXPECT_EQ(call("get_process_info", {{"pid", "123"}}), "Error: missing pid");
    EXPECT_EQ(call("get_process_info", {{"pid", 1.5}}), "Error: missing pid");
}

} // namespace
} // namespace tolva
