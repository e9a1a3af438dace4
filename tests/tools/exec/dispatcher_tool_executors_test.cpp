/*
 * Runs the workspace tools that delete, search, outline, list docker images and answer at once,
 * and checks the exact text each one returns. The fixture registers them in its own routing table
 * over a temporary project, and every call goes through answer(), which blocks until the tool's
 * coroutine is done. Search and outline results are compared with real find and grep runs on the
 * same tree, so the tests also depend on the order in which find prints. Docker is replaced by a
 * fake program that records its invocations, and time comes from a clock the test moves by hand.
 */
#include "core/uuid_text.h"
#include "os/clock.h"
#include "support/fake_program.h"
#include "tools/exec/dispatcher_tool_executors.h"
#include "tools/exec/tool_harness.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>
#include <unistd.h>

namespace tolva {
namespace {

using test::programOutput;
using test::ToolHarness;

// The workspace file tools (search_files among them) and the answers registered
// beside them, on one temporary project.
class AnsweredTools : public ToolHarness {
public:
    // The clock is read when a tool runs, not when it is registered: the time test moves its clock
    // after building this object and expects the new time. Such a clock has to be declared before
    // the fixture so that it outlives it.
    explicit AnsweredTools(const Clock& clock = Clock::system()) {
        EXPECT_TRUE(registerDispatcherAnsweredTools(answers_, runner_, clock).isEmpty());
    }

    // Looks the tool up in answers_ first and hands any name not found there to the harness's own
    // call(), so a test need not know which of the two tables holds a tool.
    QString answer(const QString& tool, const QJsonObject& arguments) const {
        ToolExecutor* const executor = answers_.find(tool);
        if (!executor) {
            return call(tool, arguments);
        }
        // The working directory is what lets the tests pass relative paths: "src/a.txt" comes back
        // in the answers as the absolute path under the project root.
        ToolContext context;
        context.workingDirectory = root();
        return QCoro::waitFor(executor->execute(arguments, context));
    }

private:
    // Declared before answers_, so the runner exists when the constructor body registers the tools
    // with it and is released after the table.
    std::shared_ptr<ProcessRunner> runner_ = std::make_shared<ProcessRunner>();
    ToolRoutingTable answers_;
};

TEST(DeleteFile, RemovesOneFileLinkOrEmptyFolderAndRefusesAFolderWithContents) {
    const AnsweredTools tools;
    tools.write(QStringLiteral("src/a.txt"), "a");
    tools.write(QStringLiteral("keep/b.txt"), "b");
    QDir().mkpath(tools.path(QStringLiteral("empty")));
    // The link target is relative and so resolves beside the link, in the project root. It leads
    // to a folder with contents, so a delete that followed the link would fail or take keep/b.txt
    // with it.
    ASSERT_EQ(::symlink("keep", QFile::encodeName(tools.path(QStringLiteral("link"))).constData()), 0);
    const QString remove = QStringLiteral("delete_file");

    EXPECT_EQ(tools.answer(remove, {{"path", "src/a.txt"}}),
              QStringLiteral("Deleted: ") + tools.path("src/a.txt"));
    EXPECT_FALSE(QFileInfo::exists(tools.path(QStringLiteral("src/a.txt"))));
    // An absolute path inside the project is accepted as well as a relative one, and an empty
    // folder goes the same way as a file.
    EXPECT_EQ(tools.answer(remove, {{"path", tools.path("empty")}}),
              QStringLiteral("Deleted: ") + tools.path("empty"));
    EXPECT_FALSE(QFileInfo::exists(tools.path(QStringLiteral("empty"))));
    // The link goes; the folder it led to and its file stay.
    EXPECT_EQ(tools.answer(remove, {{"path", "link"}}), QStringLiteral("Deleted: ") + tools.path("link"));
    EXPECT_EQ(tools.read(QStringLiteral("keep/b.txt")), QByteArray("b"));

    // A folder with contents is refused with the system's own error text, and the read below shows
    // that nothing inside was removed before the refusal.
    EXPECT_EQ(tools.answer(remove, {{"path", "keep"}}),
              QStringLiteral("Error deleting: Directory not empty"));
    EXPECT_EQ(tools.read(QStringLiteral("keep/b.txt")), QByteArray("b"));
    EXPECT_EQ(tools.answer(remove, {{"path", "missing.txt"}}),
              QStringLiteral("Error deleting: No such file or directory"));
    // A path of the wrong JSON type gets the same answer as no path at all; the 7 is not turned
    // into the file name "7".
    EXPECT_EQ(tools.answer(remove, {{"path", 7}}), QStringLiteral("Error: missing path"));
    EXPECT_EQ(tools.answer(remove, {}), QStringLiteral("Error: missing path"));
}

// A tree with matches inside .git and node_modules, which both tools leave out.
void makeSourceTree(const AnsweredTools& tools) {
    // The upper-case extension serves two tests: a search matches case, so "*.SWIFT" finds this
    // file and "*.swift" does not, while the outline must treat both spellings alike.
    tools.write(QStringLiteral("App/Main.SWIFT"), "import Foundation\n\nstruct App {\n    let name = 1\n}\n");
    tools.write(QStringLiteral("App/util.py"), "import os\n\nasync def run():\n    pass\nclass Tool:\n");
    tools.write(QStringLiteral("App/Model.kt"), "package app\nclass Model\nfun x() = 1\n");
    tools.write(QStringLiteral("Makefile"), "all:\n\tfunc build\n");
    tools.write(QStringLiteral("notes.txt"), "nothing to see\n");
    // These two names match "M*" and "*.swift", so they show up in a search result as soon as one
    // of the exclusions stops working.
    tools.write(QStringLiteral(".git/hooks/Main.swift"), "func hook()\n");
    tools.write(QStringLiteral("node_modules/dep/Main.swift"), "func dep()\n");
}

TEST(SearchFiles, AgreesWithFindOutsideGitAndNodeModulesAndStopsAtOneHundredPaths) {
    const AnsweredTools tools;
    makeSourceTree(tools);
    const auto find = [&](const QString& folder, const QString& pattern) {
        // The -not -path filters drop what lies below the two folders, not the entries of the
        // folders themselves; the patterns used on the root match neither name. Results are
        // compared as whole strings, so the order of the paths counts too.
        return programOutput(QStringLiteral("find"),
                             {folder.isEmpty() ? tools.root() : tools.path(folder), "-name", pattern, "-not",
                              "-path", "*/.git/*", "-not", "-path", "*/node_modules/*"});
    };
    const QString search = QStringLiteral("search_files");
    for (const char* pattern : {"M*", "*.SWIFT", "*.py"}) {
        SCOPED_TRACE(pattern);
        const QString found = tools.answer(search, {{"directory", ""}, {"pattern", pattern}});
        EXPECT_EQ(found, find(QString(), QString::fromLatin1(pattern)));
        // Two empty strings would pass the comparison above, so this makes sure that the pattern
        // really matched something.
        EXPECT_FALSE(found.isEmpty());
        EXPECT_FALSE(found.contains(QStringLiteral(".git")) ||
                     found.contains(QStringLiteral("node_modules")));
    }
    // The three are App/Main.SWIFT, App/Model.kt and Makefile, one line feed each. Without the
    // filters the two Main.swift files would make it five, so this checks the reference command
    // itself.
    EXPECT_EQ(find(QString(), QStringLiteral("M*")).count(u'\n'), 3);
    EXPECT_EQ(tools.answer(search, {{"directory", "App"}, {"pattern", "*.*"}}),
              find(QStringLiteral("App"), "*.*"));
    // The only .swift names lie under .git and node_modules.
    EXPECT_EQ(tools.answer(search, {{"directory", ""}, {"pattern", "*.swift"}}),
              QStringLiteral("(no output)"));

    // The names are padded to three digits, f000.log to f129.log, which gives 130 matches, 30 more
    // than the limit.
    for (int i = 0; i < 130; ++i) {
        tools.write(QStringLiteral("many/f%1.log").arg(i, 3, 10, QChar(u'0')), "");
    }
    const QString many = tools.answer(search, {{"directory", "many"}, {"pattern", "*.log"}});
    const QStringList everything =
        find(QStringLiteral("many"), QStringLiteral("*.log")).split(u'\n', Qt::SkipEmptyParts);
    // The tool's text splits into 131 pieces, 130 paths and the empty one at the end. With 100
    // shown, 131 - 100 = 31 are reported as left out, although 30 paths are missing.
    ASSERT_EQ(everything.size(), 130);
    // The runner counts the empty piece after the last line feed among the lines left out.
    EXPECT_EQ(many, everything.first(100).join(u'\n') + QStringLiteral("\n[... 31 more lines]"));
}

TEST(ViewCodeOutline, AgreesWithGrepUsingThePatternOfTheExtensionInAnyCase) {
    const AnsweredTools tools;
    makeSourceTree(tools);
    // With a single file named, grep prints the line number but no file name, which is the form
    // the outline answers in.
    const auto grep = [&](const QString& pattern, const QString& relative) {
        return programOutput(QStringLiteral("grep"), {"-n", "-E", pattern, tools.path(relative)});
    };
    struct Case {
        const char* file;
        const char* patternOf; // a name whose extension gives the same pattern
        const char* expected;
    };
    const Case cases[] = {
        {"App/Main.SWIFT", "x.swift", "1:import Foundation\n3:struct App {\n4:    let name = 1\n"},
        {"App/util.py", "x.py", "1:import os\n3:async def run():\n5:class Tool:\n"},
        {"App/Model.kt", "x.java", "1:package app\n2:class Model\n"},
        {"Makefile", "x.unknown", "2:\tfunc build\n"},
    };
    // The fallback case is Makefile: it has no extension and shares its pattern with an unknown
    // one. Its match sits behind a tab, so that pattern has to find indented declarations as well.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString pattern = ViewCodeOutlineExecutor::outlinePattern(QString::fromLatin1(c.patternOf));
        EXPECT_EQ(ViewCodeOutlineExecutor::outlinePattern(QString::fromLatin1(c.file)), pattern);
        const QString outline = tools.answer(QStringLiteral("view_code_outline"), {{"path", c.file}});
        EXPECT_EQ(outline, grep(pattern, QString::fromLatin1(c.file)));
        // The grep run above takes its pattern from the executor itself, so a wrong pattern would
        // agree with itself there. The literal text is what pins the matched lines.
        EXPECT_EQ(outline, QString::fromLatin1(c.expected));
    }
    EXPECT_EQ(ViewCodeOutlineExecutor::outlinePattern(QStringLiteral("a/b.TSX")),
              QStringLiteral("(function |class |const |let |var |export |import |async |interface |type )"));
    EXPECT_EQ(tools.answer(QStringLiteral("view_code_outline"), {{"path", "notes.txt"}}),
              QStringLiteral("(no output)"));
    EXPECT_EQ(tools.answer(QStringLiteral("view_code_outline"), {{"path", true}}),
              QStringLiteral("Error: missing path"));
}

TEST(ViewCodeOutline, StopsAtOneHundredAndTwentyLines) {
    const AnsweredTools tools;
    QByteArray source;
    for (int i = 0; i < 150; ++i) {
        source += "func f" + QByteArray::number(i) + "()\n";
    }
    tools.write(QStringLiteral("long.go"), source);
    const QString outline = tools.answer(QStringLiteral("view_code_outline"), {{"path", "long.go"}});
    EXPECT_TRUE(outline.startsWith(QStringLiteral("1:func f0()\n2:func f1()\n")));
    EXPECT_TRUE(outline.endsWith(QStringLiteral("120:func f119()\n[... 31 more lines]")));
}

TEST(DockerImages, RunsDockerWithItsOneArgumentAndIgnoresTheCallsArguments) {
    const AnsweredTools tools;
    const test::FakeProgram docker(
        QStringLiteral("docker"),
        QStringLiteral("echo 'REPOSITORY TAG IMAGE ID'\necho 'alpine latest 1234'"));
    // The filter text must not reach the command. The answer is the program's output unchanged,
    // including the last line feed.
    EXPECT_EQ(tools.answer(QStringLiteral("docker_images"), {{"filter", "; rm -rf /"}}),
              QStringLiteral("REPOSITORY TAG IMAGE ID\nalpine latest 1234\n"));
    // An assertion rather than an expectation, because front() on an empty list below would be
    // undefined.
    ASSERT_EQ(docker.invocations().size(), 1);
    EXPECT_EQ(docker.invocations().front().arguments, QStringList{QStringLiteral("images")});
}

TEST(AnsweredAtOnce, TimeAndUuidAreNewOnEveryCallAndTheCameraSaysItCannot) {
    ManualClock clock(Date::fromDateTime(
        QDateTime::fromString(QStringLiteral("2025-01-31T14:05:09.123Z"), Qt::ISODateWithMs)));
    const AnsweredTools tools(clock);
    // The zone argument changes nothing: the answer stays in UTC with milliseconds.
    EXPECT_EQ(tools.answer(QStringLiteral("get_current_time"), {{"zone", "CET"}}),
              QStringLiteral("2025-01-31T14:05:09.123Z"));
    // The step has a millisecond part to show that it is carried through: 09.123 + 1.001 = 10.124
    // seconds.
    clock.setNow(clock.now().addingSeconds(1.001));
    EXPECT_EQ(tools.answer(QStringLiteral("get_current_time"), {}),
              QStringLiteral("2025-01-31T14:05:10.124Z"));

    // Upper-case hexadecimal digits only, anchored at both ends, so three UUIDs in one answer
    // would not match even though the calls ask for a count of 3.
    const QRegularExpression canonical(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    QSet<QString> uuids;
    for (int i = 0; i < 5; ++i) {
        const QString uuid = tools.answer(QStringLiteral("generate_uuid"), {{"count", 3}});
        EXPECT_TRUE(canonical.match(uuid).hasMatch()) << uuid.toStdString();
        uuids.insert(uuid);
    }
    // A set keeps one copy of equal texts, so the size is 5 only if no two calls gave the same
    // UUID.
    EXPECT_EQ(uuids.size(), 5);

    const QString camera = tools.answer(QStringLiteral("camera_snap"), {{"device", "front"}});
    EXPECT_TRUE(camera.startsWith(QStringLiteral("Error: "))) << camera.toStdString();
    // The refusal is the same text with or without arguments, so it does not depend on the device
    // asked for.
    EXPECT_EQ(tools.answer(QStringLiteral("camera_snap"), {}), camera);
}

} // namespace
} // namespace tolva
