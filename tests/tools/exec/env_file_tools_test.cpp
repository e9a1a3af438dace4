/*
 * Checks how .env files are read and merged through read_env_file and write_env_file on a
 * temporary project. A write normalises the given names, changes or appends only their lines and
 * answers with the number of variables the file then holds; a read shows assignments in a plain
 * form with secrets masked. Most tests call the tools through a routing table of their own, while
 * the last one sends two writes through the dispatcher to show that neither undoes the other.
 */
#include "os/clock.h"
#include "support/files.h"
#include "tools/dispatch/tool_dispatcher.h"
#include "tools/exec/env_file_tools.h"
#include "tools/exec/tool_harness.h"
#include "tools/exec/tool_routing.h"
#include "tools/tool_definitions.h"

#include <QJsonDocument>
#include <sys/stat.h>

namespace tolva {
namespace {

using test::TemporaryProject;

// Each test gets a new project folder and a new table, so no .env file carries over from one test
// to the next.
class EnvFileToolsTest : public ::testing::Test {
protected:
    EnvFileToolsTest() { registerEnvFileTools(table); }

    QString call(const QString& tool, const QJsonObject& arguments) const {
        return test::callTool(table, tool, arguments, project.root());
    }
    QString write(const QJsonObject& vars, const QString& path = QStringLiteral(".env")) const {
        return call("write_env_file", {{"path", path}, {"vars", vars}});
    }
    // The count is of distinct names in the file after the write, not of the variables passed in:
    // adding B to a file that holds A answers 2.
    QString wrote(qsizetype count, const QString& path = QStringLiteral(".env")) const {
        return QStringLiteral("Wrote %1 vars to %2").arg(count).arg(project.path(path));
    }

    TemporaryProject project;
    ToolRoutingTable table;
};

TEST_F(EnvFileToolsTest, ReadingNormalisesEachAssignmentAndMasksSecrets) {
    // Nested quotes all go, so "'q'" in double quotes becomes q, and a lone quote leaves an empty
    // value. A line without "=" is dropped, as are comments and blank lines, but "# note" after a
    // value belongs to the value. Repeated names are all listed. An empty PASSWORD stays empty
    // instead of being masked, which shows that it is not set.
    const struct {
        QByteArray file;
        QString answer;
    } cases[] = {
        {"NAME = \"abc\"", "NAME=abc"},
        {"A='x y'", "A=x y"},
        {"B=\"'q'\"", "B=q"},
        {"C=one=two", "C=one=two"},
        {"D=val # note", "D=val # note"},
        {"export E=1", "export E=1"},
        {"=x", "=x"},
        {"F", ""},
        {"# A=1\n\n  \t\nG=\"\n", "G="},
        {"H=\"x\"\r\nI=2\r\n", "H=x\nI=2"},
        {"API_KEY=\"sk-live-1\"\nPASSWORD=\nDSN=postgres://u:hunter2@db/app",
         "API_KEY=********\nPASSWORD=\nDSN="},
        {"A=1\nA=2", "A=1\nA=2"},
    };
    for (const auto& [file, answer] : cases) {
        SCOPED_TRACE(file.toStdString());
        project.write(".env", file);
        const QString read = call("read_env_file", {});
        // For the connection string the exact masked form is left open: the lines before it must
        // match, and the password must not appear anywhere.
        if (answer.endsWith(u"DSN=")) {
            EXPECT_TRUE(read.startsWith(answer)) << read.toStdString();
            EXPECT_FALSE(read.contains(u"hunter2")) << read.toStdString();
        } else {
            EXPECT_EQ(read, answer);
        }
    }
}

TEST_F(EnvFileToolsTest, ReadingAMissingOrUnreadableFileSaysSo) {
    // Without a path the tool reads .env in the project root. A missing file is an error, unlike a
    // file without assignments, which gives an empty answer.
    EXPECT_EQ(call("read_env_file", {}), "Error: .env file not found at " + project.path(".env"));
    EXPECT_EQ(call("read_env_file", {{"path", "conf/app.env"}}),
              "Error: .env file not found at " + project.path("conf/app.env"));
    // The byte e9 at the end of the file is not valid UTF-8, so the whole read is refused instead
    // of showing a damaged value.
    project.write("latin.env", "A=caf\xe9");
    EXPECT_EQ(call("read_env_file", {{"path", "latin.env"}}), "Error: could not read file");
}

TEST_F(EnvFileToolsTest, ANewFileHoldsTheGivenVariablesAndOnlyItsOwnerMayReadIt) {
    // Names are put in upper case with spaces as underscores, and true is written as 1.
    // QJsonObject keeps its keys sorted, hence the order in the file, not the one given here.
    EXPECT_EQ(write({{"db url", "x"}, {"port", 8080}, {"debug", true}, {"ratio", 0.5}}), wrote(4));
    // A new file gets no line feed after its last line.
    EXPECT_EQ(project.read(".env"), "DB_URL=x\nDEBUG=1\nPORT=8080\nRATIO=0.5");
    EXPECT_EQ(test::fileMode(project.path(".env")), 0600u);
    EXPECT_EQ(call("read_env_file", {}), "DB_URL=x\nDEBUG=1\nPORT=8080\nRATIO=0.5");
}

TEST_F(EnvFileToolsTest, MergingKeepsTheFileAsItWasAroundTheLinesItSets) {
    // For a name already present, the text up to and including "=" stays and all after it is
    // replaced, so "  PORT = 1 " becomes "  PORT =3". Both PORT lines are set, since a reader may
    // take either one, yet they count once: PORT and HOST make 2. In the first case the given
    // "api" becomes API and is appended, because the existing lower-case api is a different name;
    // with K that makes 3.
    const struct {
        const char* name;
        QByteArray before;
        QJsonObject vars;
        QByteArray after;
        qsizetype count;
    } cases[] = {
        {"comments, blank lines and order stay; a lower-case name is another name",
         "# keep me\n\napi=1\nK = v\n",
         {{"api", 2}},
         "# keep me\n\napi=1\nK = v\nAPI=2\n",
         3},
        {"a name already there is set where it stands",
         "  PORT = 1 \nHOST=h\nPORT=2",
         {{"port", "3"}},
         "  PORT =3\nHOST=h\nPORT=3",
         2},
        {"carriage-return line ends stay, and new lines get them too",
         "A=1\r\nB=2\r\n",
         {{"B", "3"}, {"C", "4"}},
         "A=1\r\nB=3\r\nC=4\r\n",
         3},
        {"an empty file", "", {{"A", "1"}}, "A=1", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        project.write(".env", c.before);
        EXPECT_EQ(write(c.vars), wrote(c.count));
        EXPECT_EQ(project.read(".env"), c.after);
    }
}

TEST_F(EnvFileToolsTest, WritesThatWouldAddOtherLinesAreRefusedAndTheFileStays) {
    project.write(".env", "A=1\n");
    // The key appears in the message with a line break turned into a space, so "B\nC" is reported
    // as "B C" and the answer stays on one line.
    const auto invalidName = [](const QString& key) {
        return QStringLiteral("Error: invalid variable name '%1': a name is letters, digits and '_', "
                              "and does not start with a digit")
            .arg(key);
    };
    const struct {
        QJsonObject vars;
        QString answer;
    } cases[] = {
        {{{"B", "x\nINJECTED=1"}}, "Error: the value of B may not hold a line break"},
        {{{"B", "x\rC=1"}}, "Error: the value of B may not hold a line break"},
        {{{"B=C", "x"}}, invalidName("B=C")},
        {{{"B\nC", "x"}}, invalidName("B C")},
        // A name the shell cannot read: "#" first would be written as a comment.
        {{{"#B", "x"}}, invalidName("#B")},
        {{{"1B", "x"}}, invalidName("1B")},
        {{{"B-C", "x"}}, invalidName("B-C")},
        {{{"", "x"}}, invalidName("")},
        {{{"B.C", "x"}}, invalidName("B.C")},
        {{{"caf\u00e9", "x"}}, invalidName("caf\u00e9")},
    };
    for (const auto& [vars, answer] : cases) {
        SCOPED_TRACE(answer.toStdString());
        EXPECT_EQ(write(vars), answer);
        // The cases share one file, so each refusal must leave it exactly as it was.
        EXPECT_EQ(project.read(".env"), "A=1\n");
    }
    // Text in place of an object counts as missing vars. Unlike a read, a write has no default
    // path, so leaving the path out is refused as well.
    EXPECT_EQ(call("write_env_file", {{"path", ".env"}, {"vars", "A=2"}}), "Error: missing path or vars");
    EXPECT_EQ(call("write_env_file", {{"vars", QJsonObject{{"A", "2"}}}}), "Error: missing path or vars");
}

TEST_F(EnvFileToolsTest, AFileKeepsItsModeAndOneThatIsNotTextIsLeftAlone) {
    project.write("shared.env", "A=1\n");
    // 0640 differs from the 0600 a new file gets, so a rewrite that treated this file as new would
    // show in the mode.
    ASSERT_EQ(::chmod(QFile::encodeName(project.path("shared.env")).constData(), 0640), 0);
    EXPECT_EQ(write({{"B", "2"}}, "shared.env"), wrote(2, "shared.env"));
    EXPECT_EQ(test::fileMode(project.path("shared.env")), 0640u);

    // Merging needs the old content as text. Decoding this byte with a replacement character and
    // writing it back would change a line nobody asked to change, so the write is refused.
    project.write("latin.env", "A=caf\xe9\n");
    EXPECT_EQ(write({{"B", "2"}}, "latin.env"),
              "Error: the file is not valid UTF-8 text; the file was left unchanged");
    EXPECT_EQ(project.read("latin.env"), "A=caf\xe9\n");

    const QString answer = write({{"B", "2"}}, "no/such/folder/.env");
    EXPECT_TRUE(answer.startsWith(u"Error: ")) << answer.toStdString();
    // The missing parent folders must not be created along the way, not even the first one.
    EXPECT_FALSE(QFileInfo::exists(project.path("no")));
}

// Through the application's routes and the dispatcher's parallel path, as the
// model's two calls of one turn would arrive.
TEST_F(EnvFileToolsTest, TwoWritesOfOneTurnBothLand) {
    // Separate from the fixture's table, which has just the two .env tools; this one holds the
    // application's full set of routes.
    ToolRoutingTable routes;
    installToolRoutes(routes, ToolRouteServices{.runner = std::make_shared<ProcessRunner>()});
    OfferedTools offered;
    for (const QJsonValue& definition : ToolDefinitions::allTools()) {
        offered.addBuiltIn(definition.toObject(), *ToolDefinitions::toolName(definition.toObject()));
    }
    ManualClock clock;
    ToolDispatcher dispatcher(routes, McpToolCaller::none(), DispatchGates{}, clock);
    ToolRun run;
    run.offered = offered;
    run.context.workingDirectory = project.root();
    project.write(".env", "# settings\nA=0\n");
    const QList<ToolCall> calls{
        {QStringLiteral("c1"), QStringLiteral("write_env_file"),
         QStringLiteral(R"({"path":".env","vars":{"a":"1"}})")},
        {QStringLiteral("c2"), QStringLiteral("write_env_file"),
         QStringLiteral(R"({"path":".env","vars":{"b":"2"}})")},
    };
    const QList<ToolResult> results = QCoro::waitFor(dispatcher.executeToolCallsParallel(calls, run));
    ASSERT_EQ(results.size(), 2);
    // The first write sets the existing A and counts 1; the second counts 2 for A and B. A count
    // of 1 shows that the first call did not see B yet, so it ran before the second.
    EXPECT_EQ(results[0].text, wrote(1));
    EXPECT_EQ(results[1].text, wrote(2));
    // If both calls had read the file before either wrote it, the later write would bring back A=0
    // or lose B. The counts alone would not always show that.
    EXPECT_EQ(project.read(".env"), "# settings\nA=1\nB=2\n");
}

} // namespace
} // namespace tolva
