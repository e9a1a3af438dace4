/*
 * Calls the code intelligence tools by name with JSON arguments inside a project folder of their
 * own and compares the text they answer. The fixture registers the tools on the harness's routes
 * and runner; a test then writes the files a tool should find, makes the call and looks at the
 * answer. Some tests run the real programs, others put a fake in place that prints fixed text and
 * records its arguments, so that the command line can be checked too. The complexity counts are
 * also measured directly, without a tool call.
 */
#include "support/fake_program.h"
#include "tools/exec/code_complexity.h"
#include "tools/exec/code_intelligence_tools.h"
#include "tools/exec/tool_harness.h"

#include <QDir>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using test::FakeProgram;
using test::ToolHarness;

class CodeIntelligence : public ToolHarness {
public:
    // Registration has to come back empty, or the tests would call tools that are not there. It is
    // an EXPECT because an ASSERT returns from its function, which a constructor does not allow.
    CodeIntelligence() { EXPECT_TRUE(registerCodeIntelligenceTools(routes(), runner()).isEmpty()); }
};

// A value that would run something if it ever became script text.
const QString kHostile = QStringLiteral("it's; $(touch pwned) `touch pwned`");

TEST(AstParse, DumpsPythonWithRealPython3AndKeepsAHostilePathOnePlainArgument) {
    const CodeIntelligence tools;
    // Quote, semicolon, spaces, dollar and backticks are all allowed in a file name. Without a
    // slash the whole value stays one name in the project folder.
    tools.write(kHostile + QStringLiteral(".py"), "def greet(name):\n    return name\n");

    const QString dump =
        tools.call(QStringLiteral("ast_parse"), {{"path", kHostile + QStringLiteral(".py")}});
    // Only the start is compared, because the rest of the dump differs between Python releases.
    EXPECT_TRUE(dump.startsWith(QStringLiteral("Module(\n  body=[\n    FunctionDef(\n      name='greet'")))
        << dump.toStdString();
    // A touch run by a shell would leave its file in that shell's working folder, so both the
    // project and the folder of the test process are searched.
    EXPECT_FALSE(QFileInfo::exists(tools.path(QStringLiteral("pwned"))));
    EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath(QStringLiteral("pwned"))));

    // Python's own message, merged: the model sees why there is no tree.
    tools.write(QStringLiteral("broken.py"), "def (:\n");
    EXPECT_TRUE(tools.call(QStringLiteral("ast_parse"), {{"path", "broken.py"}}).contains(u"SyntaxError"));
}

TEST(AstParse, PicksTheParserByTheLowerCasedExtension) {
    const CodeIntelligence tools;
    // The fake has to exist before the call and stay alive until its invocations are read.
    const FakeProgram xcrun(QStringLiteral("xcrun"), QStringLiteral("echo parsed"));
    // The folder and the mixed-case name show that only the extension is lower-cased for the
    // choice; the file is still found under its own name.
    tools.write(QStringLiteral("App/Main.SWIFT"), "let a = 1\n");
    EXPECT_EQ(tools.call(QStringLiteral("ast_parse"), {{"path", "App/Main.SWIFT"}}),
              QStringLiteral("parsed\n"));
    // Asserted, because at(0) below needs a recorded run.
    ASSERT_EQ(xcrun.invocations().size(), 1);
    // The parser is handed the judged file by its descriptor.
    const QStringList arguments = xcrun.invocations().at(0).arguments;
    EXPECT_EQ(arguments.first(2), (QStringList{"swiftc", "-dump-parse"}));
    // value gives an empty string where the argument is missing, so the check fails with a message
    // and does not crash.
    EXPECT_TRUE(arguments.value(2).startsWith(u"/proc/self/fd/")) << arguments.value(2).toStdString();

    struct Row {
        const char* path;
        const char* answer;
    };
    // None of these files exists, so the extension is judged before the file is looked for. A name
    // without a dot leaves the extension empty, which gives the odd ". files" in the answer.
    const Row rows[] = {
        {"Makefile", "AST parsing not supported for . files. Supported: .swift, .js, .ts, .py"},
        {"main.go", "AST parsing not supported for .go files. Supported: .swift, .js, .ts, .py"},
        {"README.MD", "AST parsing not supported for .md files. Supported: .swift, .js, .ts, .py"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(tools.call(QStringLiteral("ast_parse"), {{"path", row.path}}),
                  QString::fromUtf8(row.answer));
    }
    // A number is no path and counts as missing; it is not turned into text.
    EXPECT_EQ(tools.call(QStringLiteral("ast_parse"), {{"path", 3}}),
              QStringLiteral("Error: missing 'path' parameter"));
}

// acorn runs as npx --no-install would find it, and so only where it is installed:
// the judged program is the project's own node_modules/.bin/acorn.
TEST(AstParse, RunsTheInstalledAcornAndOnlyWhereItIsInstalled) {
    const CodeIntelligence tools;
    const QString previous = QDir::currentPath();
    // The current folder belongs to the whole process and is put back at the end. An ASSERT
    // between here and there would return early and leave later tests in this project.
    ASSERT_TRUE(QDir::setCurrent(tools.root()));
    // Where the machine has an acorn of its own, the answer for a missing one cannot be provoked,
    // so that check is left out.
    const bool acornOnPath = !QStandardPaths::findExecutable(QStringLiteral("acorn")).isEmpty();

    if (!acornOnPath) {
        // A missing acorn would fail behind the line cut and look like an empty tree.
        EXPECT_EQ(tools.call(QStringLiteral("ast_parse"), {{"path", "app.ts"}}),
                  QStringLiteral("Error: acorn is not installed"));
    }
    // The script prints its own arguments after the JSON, which lets the answer show how it was
    // called.
    tools.write(QStringLiteral("node_modules/.bin/acorn"),
                "#!/bin/sh\necho \"{\\\"type\\\":\\\"Program\\\"} $*\"\n");
    // A file just written is not executable, and without this right the script could not be run as
    // a program.
    QFile::setPermissions(tools.path(QStringLiteral("node_modules/.bin/acorn")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    tools.write(QStringLiteral("web/app.tsx"), "export {};\n");
    // The .tsx file goes to acorn as well, under its full path although the call gave a relative
    // one.
    EXPECT_EQ(tools.call(QStringLiteral("ast_parse"), {{"path", "web/app.tsx"}}),
              QStringLiteral("{\"type\":\"Program\"} --ecma2020 ") +
                  tools.path(QStringLiteral("web/app.tsx")) + u'\n');
    QDir::setCurrent(previous);
}

TEST(FindReferences, FindsLiteralHitsOfASymbolThatLooksLikeAnOptionAndOnlyInSourceFiles) {
    const CodeIntelligence tools;
    // Read as -f pats, the symbol would load "." from this file and match everything.
    tools.write(QStringLiteral("src folder/pats"), ".\n");
    // Three files hold the symbol or would match anything, yet only the Swift one may answer: pats
    // has no source extension and neither has notes.txt.
    tools.write(QStringLiteral("src folder/a.swift"), "let flag = \"-fpats\"\nlet other = 1\n");
    tools.write(QStringLiteral("src folder/b.py"), "nothing here\n");
    tools.write(QStringLiteral("src folder/notes.txt"), "-fpats in a note\n");

    EXPECT_EQ(
        tools.call(QStringLiteral("find_references"), {{"symbol", "-fpats"}, {"directory", "src folder"}}),
        tools.path(QStringLiteral("src folder/a.swift")) + QStringLiteral(":1:let flag = \"-fpats\"\n"));
    // "path" is the catalogue's key for the folder.
    EXPECT_EQ(tools.call(QStringLiteral("find_references"), {{"symbol", "other"}, {"path", "src folder"}}),
              tools.path(QStringLiteral("src folder/a.swift")) + QStringLiteral(":2:let other = 1\n"));
    // No folder is given, so the search runs in the project. Finding nothing is no error and is
    // answered with exit code 0.
    EXPECT_EQ(tools.call(QStringLiteral("find_references"), {{"symbol", kHostile}}),
              QStringLiteral("(no output, exit code: 0)"));
    EXPECT_FALSE(QFileInfo::exists(tools.path(QStringLiteral("pwned"))));
    EXPECT_EQ(tools.call(QStringLiteral("find_references"), {{"directory", "."}}),
              QStringLiteral("Error: missing 'symbol' parameter"));
}

TEST(ProjectCommands, WithoutAFolderOrAWorkingDirectoryNothingRuns) {
    const CodeIntelligence tools;
    // The symbol is passed so that find_references does not stop at its own error for a missing
    // symbol before it comes to the folder.
    for (const char* tool : {"find_references", "type_check", "dependency_graph"}) {
        SCOPED_TRACE(tool);
        // The empty string stands for a session without a working directory.
        EXPECT_EQ(tools.callIn(QString(), QString::fromLatin1(tool), {{"symbol", "x"}}),
                  QStringLiteral("Error: no directory specified and no working directory set"));
    }
}

TEST(TypeCheck, RunsRealMypyInAPythonProject) {
    // A machine without mypy skips the test and does not fail it.
    if (QStandardPaths::findExecutable(QStringLiteral("mypy")).isEmpty()) {
        GTEST_SKIP() << "mypy is not installed (see scripts/setup)";
    }
    const CodeIntelligence tools;
    // This file is the marker that makes the folder a Python project.
    tools.write(QStringLiteral("pyproject.toml"), "[project]\nname = \"demo\"\n");
    tools.write(QStringLiteral("bad.py"), "count: int = \"many\"\n");
    const QString answer = tools.call(QStringLiteral("type_check"), {});
    // Only the error is looked for, since mypy adds a summary whose wording is its own.
    EXPECT_TRUE(answer.contains(QStringLiteral("bad.py:1: error: Incompatible types in assignment")))
        << answer.toStdString();
}

TEST(TypeCheck, AndDependencyGraphRunTheCommandOfTheFirstMarkerInTheFolder) {
    const CodeIntelligence tools;
    // The "." line is neither an error nor a warning. The dependency graph has to pass it on,
    // where a type check of a Swift package would drop it.
    const FakeProgram swift(QStringLiteral("swift"),
                            QStringLiteral("echo '.'; echo 'x.swift:1: error: bad'"));
    const FakeProgram npm(QStringLiteral("npm"), QStringLiteral("echo 'demo@1.0.0'"));
    // All markers lie side by side, so the answers below depend on the order in which the tools
    // look for them.
    tools.write(QStringLiteral("tsconfig.json"), "{}");
    tools.write(QStringLiteral("Package.swift"), "// swift-tools-version:5.9\n");
    tools.write(QStringLiteral("package.json"), "{}");

    // TypeScript wins over Swift, but only where tsc is installed, as npx would find it.
    const bool tscOnPath = !QStandardPaths::findExecutable(QStringLiteral("tsc")).isEmpty();
    if (!tscOnPath) {
        // The marker decides first and the program is looked for afterwards: a missing tsc is an
        // error and does not fall through to the Swift package.
        EXPECT_EQ(tools.call(QStringLiteral("type_check"), {}),
                  QStringLiteral("Error: tsc is not installed"));
    }
    // Printing its arguments and $PWD lets one answer prove both the option and the folder it ran
    // in.
    tools.write(QStringLiteral("node_modules/.bin/tsc"),
                "#!/bin/sh\necho \"src/a.ts(1,7): error TS2322 $* in $PWD\"\n");
    QFile::setPermissions(tools.path(QStringLiteral("node_modules/.bin/tsc")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(tools.call(QStringLiteral("type_check"), {}),
              QStringLiteral("src/a.ts(1,7): error TS2322 --noEmit in ") + tools.root() + u'\n');

    // Swift's dependency tree wins over npm's.
    EXPECT_EQ(tools.call(QStringLiteral("dependency_graph"), {}),
              QStringLiteral(".\nx.swift:1: error: bad\n"));
    // One run in all: the type checks above did not start swift.
    ASSERT_EQ(swift.invocations().size(), 1);
    EXPECT_EQ(swift.invocations().at(0).arguments,
              (QStringList{"package", "show-dependencies", "--format", "text"}));
    // The folder is looked at afresh on every call, so taking the marker away hands the next call
    // to npm.
    QFile::remove(tools.path(QStringLiteral("Package.swift")));
    EXPECT_EQ(tools.call(QStringLiteral("dependency_graph"), {}), QStringLiteral("demo@1.0.0\n"));
    EXPECT_EQ(npm.invocations().at(0).arguments, (QStringList{"ls", "--all", "--depth=2"}));

    // A second project without any marker; both tools name the files they would have accepted.
    const CodeIntelligence empty;
    EXPECT_EQ(empty.call(QStringLiteral("type_check"), {}),
              QStringLiteral(
                  "No supported project type detected (tsconfig.json, Package.swift, or pyproject.toml)"));
    EXPECT_EQ(
        empty.call(QStringLiteral("dependency_graph"), {}),
        QStringLiteral("No supported dependency file found (Package.swift, package.json, or Cargo.toml)"));
}

TEST(TypeCheck, ASwiftPackageKeepsOnlyErrorAndWarningLines) {
    const CodeIntelligence tools;
    // One line to drop on standard output, one to keep, and one to drop on standard error, so both
    // streams pass through the filter.
    const FakeProgram swift(
        QStringLiteral("swift"),
        QStringLiteral("echo 'Compiling'; echo 'a.swift:3:1: warning: unused'; echo 'Linking' >&2"));
    // An empty file is enough, because its presence alone selects swift.
    tools.write(QStringLiteral("Package.swift"), "");
    EXPECT_EQ(tools.call(QStringLiteral("type_check"), {}), QStringLiteral("a.swift:3:1: warning: unused\n"));
    EXPECT_EQ(swift.invocations().at(0).arguments, (QStringList{"build", "--skip-update"}));
}

TEST(CodeComplexity, CountsLinesCommentsFunctionsAndDecisionMarkers) {
    struct Row {
        const char* text;
        // Blank, comment and code add up to the total in each row, and complexity starts at 1 even
        // for an empty text.
        qsizetype total, blank, comment, code, functions, complexity;
    };
    // A final line feed opens one more, blank line, so "a\n" has 2 lines. Decision markers count
    // in comment lines too: "// if only a comment" raises the last row to 2. In "} else if x > 1
    // {" both markers are found, 1 + 2 = 3, while the two && of one line add just 1.
    const Row rows[] = {
        {"a\n", 2, 1, 0, 1, 0, 1},
        {"", 1, 1, 0, 0, 0, 1},
        // "if " and "else " once each; a bare "if" has no space after it.
        {"} else if x > 1 {\nif\n", 3, 1, 0, 2, 0, 3},
        // Each marker counts once per line.
        {"ok = a && b && c", 1, 0, 0, 1, 0, 2},
        // "#if A" holds "if " as well.
        {"#include <x>\n#if A\n * note\nx = a * b\n", 5, 1, 3, 1, 0, 2},
        // A carriage-return line end leaves "\r", which is not blank.
        {"a\r\n\r\nb", 3, 0, 0, 3, 0, 1},
        {"func f() {\n  def g():\n  function h() {}\n\t// if only a comment\n", 5, 1, 1, 3, 3, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const CodeComplexity counts = CodeComplexity::measure(QString::fromUtf8(row.text));
        EXPECT_EQ(counts.total, row.total);
        EXPECT_EQ(counts.blank, row.blank);
        EXPECT_EQ(counts.comment, row.comment);
        EXPECT_EQ(counts.code, row.code);
        EXPECT_EQ(counts.functions, row.functions);
        EXPECT_EQ(counts.complexity, row.complexity);
    }
    // Both sides of each step are checked: moderate begins at 10, high at 20 and very high at 40.
    const std::pair<qsizetype, const char*> ratings[] = {{9, "Low"},   {10, "Moderate"}, {19, "Moderate"},
                                                         {20, "High"}, {39, "High"},     {40, "Very High"}};
    for (const auto& [complexity, rating] : ratings) {
        EXPECT_EQ(CodeComplexity::rating(complexity), QString::fromLatin1(rating));
    }
}

TEST(CodeComplexity, ReportsOnAFileAndNamesWhyOneCannotBeRead) {
    const CodeIntelligence tools;
    tools.write(QStringLiteral("a.swift"), "a\n");
    EXPECT_EQ(tools.call(QStringLiteral("code_complexity"), {{"path", "a.swift"}}),
              QStringLiteral("Code Complexity Report: %1\nTotal lines: 2\nCode lines: 1\nComment lines: 0\n"
                             "Blank lines: 1\nFunctions/methods: 0\nCyclomatic complexity (approx): 1\n"
                             "Complexity rating: Low")
                  .arg(tools.path(QStringLiteral("a.swift"))));
    // E9 is an accented e in Latin-1, but in UTF-8 it opens a three-byte character, which the line
    // feed breaks.
    tools.write(QStringLiteral("latin1.txt"), "caf\xe9\n");
    const QString notText = tools.call(QStringLiteral("code_complexity"), {{"path", "latin1.txt"}});
    EXPECT_TRUE(notText.startsWith(QStringLiteral("Error: "))) << notText.toStdString();
    EXPECT_TRUE(
        tools.call(QStringLiteral("code_complexity"), {{"path", "missing.swift"}}).startsWith(u"Error: "));
    EXPECT_EQ(tools.call(QStringLiteral("code_complexity"), {}),
              QStringLiteral("Error: missing 'path' parameter"));
}

} // namespace
} // namespace tolva
