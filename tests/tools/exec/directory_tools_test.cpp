#include "os/program_paths.h"
#include "support/file_size_limit.h"
#include "tools/exec/search_executors.h"
#include "tools/exec/tool_harness.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolva {
namespace {

using test::programOutput;
using test::ToolHarness;

const QString kFolder = QStringLiteral("\U0001F4C1 ");
const QString kPage = QStringLiteral("\U0001F4C4 ");

QString header(const QString& folder, qsizetype items) {
    return QStringLiteral("Directory: %1 (%2 items)").arg(folder, QString::number(items));
}

// The listed entries of a listing, signs and sizes taken off.
QStringList listedNames(const QString& listing) {
    QStringList names;
    const QStringList lines = listing.split(u'\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QString name = lines.at(i).mid(kFolder.size());
        if (lines.at(i).startsWith(kPage)) {
            name = name.left(name.lastIndexOf(QStringLiteral(" (")));
        }
        names.append(name);
    }
    return names;
}

// A small project with hidden items, dependencies, a repository and mixed-case names.
void makeProject(const ToolHarness& tools) {
    tools.write(QStringLiteral(".env"), "SECRET=1");
    tools.write(QStringLiteral("README.md"), QByteArray(1536, 'r'));
    tools.write(QStringLiteral("B.swift"), "let b = \"a(b\"\n");
    tools.write(QStringLiteral("a.swift"), "let a = 1\n// -v flag\n");
    tools.write(QStringLiteral("src/main.swift"), "print(a(b))\n");
    tools.write(QStringLiteral("src/notes.txt"), "a(b in text\n");
    tools.write(QStringLiteral("src/.cache/x"), "x");
    tools.write(QStringLiteral("node_modules/dep/index.swift"), "a(b");
    tools.write(QStringLiteral(".git/HEAD"), "a(b");
    tools.write(QStringLiteral(".DS_Store"), "");
    tools.write(QStringLiteral("src/.DS_Store"), "");
}

TEST(ListDirectory, FlatListingSortsAndHidesDotItemsUnlessAsked) {
    const ToolHarness tools;
    makeProject(tools);
    ASSERT_EQ(
        ::symlink("README.md", QFile::encodeName(tools.path(QStringLiteral("readme-link"))).constData()), 0);
    ASSERT_EQ(::symlink("src", QFile::encodeName(tools.path(QStringLiteral("source"))).constData()), 0);

    // Links: to a folder a folder line, to a file a page with the link's own size.
    const QStringList expected{header(tools.root(), 7),    kPage + "B.swift (14 B)",
                               kPage + "README.md (1 KB)", kPage + "a.swift (21 B)",
                               kFolder + "node_modules",   kPage + "readme-link (9 B)",
                               kFolder + "source",         kFolder + "src"};
    EXPECT_EQ(tools.call(QStringLiteral("list_directory"), {{"path", tools.root()}}), expected.join(u'\n'));
    const QString hidden =
        tools.call(QStringLiteral("list_directory"), {{"path", ""}, {"show_hidden", true}});
    EXPECT_TRUE(hidden.startsWith(header(tools.root(), 10) + u'\n' + kPage + ".DS_Store (0 B)\n" + kPage +
                                  ".env (8 B)\n" + kFolder + ".git\n"));
    // A flag sent as text is absent.
    EXPECT_EQ(tools.call(QStringLiteral("list_directory"), {{"path", ""}, {"show_hidden", "true"}}),
              tools.call(QStringLiteral("list_directory"), {{"path", ""}}));
}

TEST(ListDirectory, RecursiveListingMatchesFindWithoutHiddenAndDependencyContents) {
    const ToolHarness tools;
    makeProject(tools);
    const QString listing = tools.call(QStringLiteral("list_directory"), {{"path", ""}, {"recursive", true}});

    QStringList found =
        programOutput(QStringLiteral("/usr/bin/find"),
                      {tools.root(), QStringLiteral("-mindepth"), QStringLiteral("1"), QStringLiteral("-not"),
                       QStringLiteral("-path"), QStringLiteral("*/.*"), QStringLiteral("-not"),
                       QStringLiteral("-path"), QStringLiteral("*/node_modules/*")})
            .split(u'\n', Qt::SkipEmptyParts);
    for (QString& path : found) {
        path.remove(0, tools.root().size() + 1);
    }
    found.sort();
    EXPECT_EQ(listedNames(listing), found);
    EXPECT_TRUE(listing.startsWith(header(tools.root(), found.size())));
    EXPECT_TRUE(found.contains(QStringLiteral("node_modules")));

    const QString hidden = tools.call(QStringLiteral("list_directory"),
                                      {{"path", ""}, {"recursive", true}, {"show_hidden", true}});
    EXPECT_EQ(
        listedNames(hidden),
        (QStringList{".DS_Store", ".env", ".git", "B.swift", "README.md", "a.swift", "node_modules", "src",
                     "src/.DS_Store", "src/.cache", "src/.cache/x", "src/main.swift", "src/notes.txt"}));
}

TEST(ListDirectory, RecursiveListingStopsAtFiveHundredEntries) {
    const ToolHarness tools;
    for (int i = 0; i < 520; ++i) {
        tools.write(QStringLiteral("many/f%1").arg(i, 3, 10, QChar(u'0')), "");
    }
    const QString listing = tools.call(QStringLiteral("list_directory"), {{"path", ""}, {"recursive", true}});
    const QStringList names = listedNames(listing);
    EXPECT_TRUE(listing.startsWith(header(tools.root(), 500)));
    ASSERT_EQ(names.size(), 500);
    EXPECT_EQ(names.front(), QStringLiteral("many"));
    EXPECT_EQ(names.back(), QStringLiteral("many/f498"));
}

TEST(ListDirectory, FailuresAreTexts) {
    const ToolHarness tools;
    tools.write(QStringLiteral("file.txt"), "x");
    EXPECT_EQ(tools.call(QStringLiteral("list_directory"), {{"path", "gone"}}),
              QStringLiteral("Error listing directory: No such file or directory"));
    EXPECT_EQ(tools.call(QStringLiteral("list_directory"), {{"path", "file.txt"}}),
              QStringLiteral("Error listing directory: Not a directory"));
    EXPECT_EQ(tools.call(QStringLiteral("list_directory"), {{"path", "gone"}, {"recursive", true}}),
              QStringLiteral("Error: cannot enumerate directory"));
    EXPECT_EQ(tools.call(QStringLiteral("list_directory"), {}), QStringLiteral("Error: missing path"));
}

TEST(TreeView, AnswersWhatFindPrintsForTheSameSearch) {
    const ToolHarness tools;
    makeProject(tools);
    tools.write(QStringLiteral("pkg/__pycache__/m.pyc"), "");
    const auto findTree = [&](int depth) {
        return programOutput(QStringLiteral("/usr/bin/find"),
                             {tools.root(), "-maxdepth", QString::number(depth), "-not", "-path", "*/.git/*",
                              "-not", "-path", "*/node_modules/*", "-not", "-path", "*/__pycache__/*", "-not",
                              "-path", "*/.build/*", "-not", "-name", ".DS_Store"});
    };
    const QString deep = tools.call(QStringLiteral("tree_view"), {{"path", ""}});
    EXPECT_EQ(deep, findTree(4));
    EXPECT_FALSE(deep.contains(QStringLiteral(".DS_Store")));
    EXPECT_FALSE(deep.contains(QStringLiteral("m.pyc")));
    EXPECT_TRUE(deep.contains(QStringLiteral("/node_modules\n")));

    const QString shallow = tools.call(QStringLiteral("tree_view"), {{"path", ""}, {"max_depth", 1}});
    EXPECT_EQ(shallow, findTree(1));
    EXPECT_FALSE(shallow.contains(QStringLiteral("main.swift")));
}

TEST(TreeView, CutsLongTreesAfterTwoHundredLines) {
    const ToolHarness tools;
    for (int i = 0; i < 250; ++i) {
        tools.write(QStringLiteral("f%1").arg(i), "");
    }
    // 251 paths and the empty piece after the last line feed.
    const QString tree = tools.call(QStringLiteral("tree_view"), {{"path", ""}});
    EXPECT_EQ(tree.count(u'\n'), 200);
    EXPECT_TRUE(tree.endsWith(QStringLiteral("\n[... 52 more lines]")));
}

TEST(SearchFiles, AnswersWhatFindPrintsAndTakesThePatternOnlyAsAName) {
    const ToolHarness tools;
    makeProject(tools);
    tools.write(QStringLiteral("-delete"), "keep me");
    const QString swift =
        tools.call(QStringLiteral("search_files"), {{"directory", ""}, {"pattern", "*.swift"}});
    EXPECT_EQ(swift, programOutput(QStringLiteral("/usr/bin/find"),
                                   {tools.root(), "-name", "*.swift", "-not", "-path", "*/.git/*", "-not",
                                    "-path", "*/node_modules/*"}));
    EXPECT_EQ(swift.count(u'\n'), 3);

    // A pattern that find would take for an action stays the name to match.
    EXPECT_EQ(tools.call(QStringLiteral("search_files"), {{"directory", ""}, {"pattern", "-delete"}}),
              tools.path(QStringLiteral("-delete\n")));
    EXPECT_EQ(tools.read(QStringLiteral("B.swift")), QByteArray("let b = \"a(b\"\n"));
    EXPECT_EQ(tools.call(QStringLiteral("search_files"), {{"directory", ""}, {"pattern", 3}}),
              QStringLiteral("Error: missing directory or pattern"));
}

TEST(GrepSearch, AnswersWhatGrepPrintsForTheSameSearch) {
    const ToolHarness tools;
    makeProject(tools);
    const auto grep = [&](const QStringList& options, const QString& query) {
        QStringList vector{"-rn", "--color=never"};
        vector << options << "--exclude-dir=.git" << "--exclude-dir=node_modules" << "--exclude-dir=.build"
               << "--exclude-dir=__pycache__";
        return programOutput(QStringLiteral("/usr/bin/grep"),
                             vector << "-F" << "--" << query << tools.root());
    };
    // Literal by default: a( is no group.
    const QString literal = tools.call(QStringLiteral("grep_search"), {{"query", "a(b"}, {"path", ""}});
    EXPECT_EQ(literal, grep({}, QStringLiteral("a(b")));
    EXPECT_EQ(literal.count(u'\n'), 3);
    EXPECT_FALSE(literal.contains(QStringLiteral("node_modules")));

    const QString swiftOnly =
        tools.call(QStringLiteral("grep_search"), {{"query", "a(b"}, {"path", ""}, {"include", "*.swift"}});
    EXPECT_EQ(swiftOnly,
              grep({QStringLiteral("--include"), QStringLiteral("*.swift")}, QStringLiteral("a(b")));
    EXPECT_EQ(swiftOnly.count(u'\n'), 2);

    // A query that looks like an option is still the pattern.
    EXPECT_EQ(tools.call(QStringLiteral("grep_search"), {{"query", "-v"}, {"path", ""}}),
              tools.path(QStringLiteral("a.swift:2:// -v flag\n")));
    EXPECT_EQ(tools.call(QStringLiteral("grep_search"), {{"query", "no such text"}, {"path", ""}}),
              QStringLiteral("(no output)"));
}

TEST(GrepSearch, RegexModeUsesExtendedExpressionsAndReportsTheirErrors) {
    const ToolHarness tools;
    makeProject(tools);
    EXPECT_EQ(tools.call(QStringLiteral("grep_search"),
                         {{"query", "^let (a|b)"}, {"path", "a.swift"}, {"is_regex", true}}),
              QStringLiteral("1:let a = 1\n"));
    const QString broken =
        tools.call(QStringLiteral("grep_search"), {{"query", "a(b"}, {"path", ""}, {"is_regex", true}});
    EXPECT_EQ(broken, QStringLiteral("\nSTDERR:\n/usr/bin/grep: Unmatched ( or \\(\n"));
    EXPECT_EQ(tools.call(QStringLiteral("grep_search"), {{"query", "x"}}),
              QStringLiteral("Error: missing query or path"));
}

// A folder that a search splits even at this size: nested folders, links to a
// file and a folder, a pipe, hidden files, skipped folders, a binary file unless
// left out and names that differ only in case, with far more matching lines than
// are shown.
void makeLargeProject(const ToolHarness& tools, bool withBinaryFile = true) {
    for (int i = 0; i < 40; ++i) {
        tools.write(QStringLiteral("src/m%1/file%2.swift").arg(i % 4).arg(i),
                    QByteArray("let hit = 1\nnone\nhit(2)\n"));
        tools.write(QStringLiteral("f%1.h").arg(i * 7919 % 97), QByteArray("#define hit\n"));
    }
    tools.write(QStringLiteral("Makefile"), "hit: all\n");
    tools.write(QStringLiteral("lib/Makefile"), "hit\n");
    tools.write(QStringLiteral(".hidden.h"), "hit\n");
    if (withBinaryFile) {
        tools.write(QStringLiteral("blob.bin"), QByteArray("hit\0\x01", 5));
    }
    tools.write(QStringLiteral(".git/HEAD"), "hit\n");
    tools.write(QStringLiteral("node_modules/x/hit.js"), "hit\n");
    tools.write(QStringLiteral("src/__pycache__/m.py"), "hit\n");
    ASSERT_EQ(::symlink("Makefile", QFile::encodeName(tools.path(QStringLiteral("link.h"))).constData()), 0);
    ASSERT_EQ(::symlink("src", QFile::encodeName(tools.path(QStringLiteral("linked"))).constData()), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(tools.path(QStringLiteral("src/pipe"))).constData(), 0600), 0);
}

// A stand-in for ripgrep that notes each run and hands it to the real one; or,
// where none is installed, the absence of ripgrep.
class RipgrepRuns {
public:
    RipgrepRuns() {
        const QString script = folder_.filePath(QStringLiteral("rg"));
        QFile file(script);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(
            QStringLiteral("#!/bin/sh\necho run >> '%1'\nexec /usr/bin/rg \"$@\"\n").arg(log()).toUtf8());
        file.close();
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
        ProgramPaths::shared().setOverride(QStringLiteral("rg"), script);
    }
    ~RipgrepRuns() { ProgramPaths::shared().removeOverride(QStringLiteral("rg")); }

    static bool installed() { return QFileInfo(QStringLiteral("/usr/bin/rg")).isExecutable(); }
    qsizetype runs() const {
        QFile file(log());
        return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
    }

private:
    QString log() const { return folder_.filePath(QStringLiteral("runs")); }
    QTemporaryDir folder_;
};

// The search through ripgrep: matches spread over nested folders in the file
// system's order, far more lines than are shown, a file that an ignore file
// names; then files that only grep can answer for.
TEST(GrepSearch, ThroughRipgrepAnswersAsOneGrep) {
    if (!RipgrepRuns::installed()) {
        GTEST_SKIP() << "ripgrep is not installed (scripts/setup installs it)";
    }
    const ToolHarness tools;
    makeLargeProject(tools, false);
    tools.write(QStringLiteral("src/m1/deep/er/last.swift"), "last hit\n");
    tools.write(QStringLiteral("lib/late.txt"), "only here: needle\n");
    tools.write(QStringLiteral(".gitignore"), "*.h\nsrc\n");
    const ProcessRunner runner;
    const auto oneGrep = [&](const QString& root, const QStringList& options, const QString& query) {
        QStringList vector{"-rn", "--color=never"};
        vector << options << "--exclude-dir=.git" << "--exclude-dir=node_modules" << "--exclude-dir=.build"
               << "--exclude-dir=__pycache__" << "-F" << "--" << query << root;
        return QCoro::waitFor(runner.runProcess(QStringLiteral("/usr/bin/grep"), vector, std::nullopt, 100));
    };
    struct Case {
        QString query;
        QString path;
        QString include;
    };
    const QString root = tools.root();
    const Case cases[] = {
        {"hit", "", ""},    {"hit", root + u'/', ""}, {"hit", root + QStringLiteral("//"), ""},
        {"hit", "src", ""}, {"hit", "", "*.swift"},   {"hit", "", "Makefile"},
        {"hit", "", "*.h"}, {"needle", "", ""},       {"no such text", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.query + u' ' + c.path + u' ' + c.include).toStdString());
        const RipgrepRuns ripgrep;
        QJsonObject arguments{{"query", c.query}, {"path", c.path}};
        QStringList options;
        if (!c.include.isEmpty()) {
            arguments.insert(QStringLiteral("include"), c.include);
            options << "--include" << c.include;
        }
        const QString expected = oneGrep(c.path.isEmpty()          ? root
                                         : c.path.startsWith(u'/') ? c.path
                                                                   : tools.path(c.path),
                                         options, c.query);
        EXPECT_EQ(tools.call(QStringLiteral("grep_search"), arguments), expected);
        EXPECT_EQ(ripgrep.runs(), 1);
    }
    EXPECT_TRUE(tools.call(QStringLiteral("grep_search"), {{"query", "hit"}, {"path", ""}})
                    .endsWith(QStringLiteral("\n[... %1 more lines]").arg(40 * 2 + 40 + 3 + 1 + 1 - 100)));

    // A binary file and a line that is not UTF-8: grep has its own say about them.
    tools.write(QStringLiteral("lib/blob.bin"), QByteArray("hit\0\x01", 5));
    tools.write(QStringLiteral("lib/latin1.txt"), "hit caf\xe9\n");
    for (const QString& query : {QStringLiteral("hit"), QStringLiteral("caf")}) {
        SCOPED_TRACE(query.toStdString());
        const RipgrepRuns ripgrep;
        EXPECT_EQ(tools.call(QStringLiteral("grep_search"), {{"query", query}, {"path", ""}}),
                  oneGrep(root, {}, query));
        EXPECT_EQ(ripgrep.runs(), 1);
    }
}

TEST(GrepSearch, AFolderSearchedInPartsAnswersAsOneGrep) {
    const ToolHarness tools;
    makeLargeProject(tools);
    // The parts are grep's own way, without ripgrep.
    ProgramPaths::shared().setOverride(QStringLiteral("rg"), tools.path(QStringLiteral("no-such-rg")));
    const auto restore = qScopeGuard([] { ProgramPaths::shared().removeOverride(QStringLiteral("rg")); });
    // Parts of two files at least, cut short by the bound on command lines, and more
    // parts than greps at a time.
    GrepSearchExecutor parted(
        std::make_shared<ProcessRunner>(),
        {.parts = {.minimumPartFiles = 2, .maximumParts = 5, .maximumOperandCharacters = 1000},
         .parallel = 2});
    const ProcessRunner runner;
    const auto oneGrep = [&](const QString& root, const QStringList& options, const QString& query) {
        QStringList vector{"-rn", "--color=never"};
        vector << options << "--exclude-dir=.git" << "--exclude-dir=node_modules" << "--exclude-dir=.build"
               << "--exclude-dir=__pycache__" << "--" << query << root;
        return QCoro::waitFor(runner.runProcess(QStringLiteral("/usr/bin/grep"), vector, std::nullopt, 100));
    };
    const auto search = [&](const QJsonObject& arguments) {
        ToolContext context;
        context.workingDirectory = tools.root();
        return QCoro::waitFor(parted.execute(arguments, context));
    };
    struct Case {
        QJsonObject arguments;
        QStringList options;
    };
    const QString root = tools.root();
    const Case cases[] = {
        {{{"query", "hit"}, {"path", ""}}, {"-F"}},
        {{{"query", "hit"}, {"path", root + u'/'}}, {"-F"}},
        {{{"query", "hit"}, {"path", root + QStringLiteral("//")}}, {"-F"}},
        {{{"query", "hit"}, {"path", ""}, {"include", "*.swift"}}, {"--include", "*.swift", "-F"}},
        {{{"query", "hit"}, {"path", ""}, {"include", "Makefile"}}, {"--include", "Makefile", "-F"}},
        {{{"query", "hit"}, {"path", ""}, {"include", "*.h"}}, {"--include", "*.h", "-F"}},
        // Filters the walk does not read itself leave the search to one grep.
        {{{"query", "hit"}, {"path", ""}, {"include", "[fM]*"}}, {"--include", "[fM]*", "-F"}},
        {{{"query", "^let (hit|none)"}, {"path", ""}, {"is_regex", true}}, {"-E"}},
        // What grep says about the pattern comes once.
        {{{"query", "h\\it"}, {"path", ""}, {"is_regex", true}}, {"-E"}},
        {{{"query", "hit("}, {"path", ""}, {"is_regex", true}}, {"-E"}},
        {{{"query", "no such text"}, {"path", ""}}, {"-F"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QJsonDocument(c.arguments).toJson(QJsonDocument::Compact).toStdString());
        const QString path = c.arguments.value(u"path").toString();
        EXPECT_EQ(search(c.arguments),
                  oneGrep(path.isEmpty() ? root : path, c.options, c.arguments.value(u"query").toString()));
    }

    // Past the cap: the first 100 lines in grep's order, then the count of the rest
    // (the empty piece after the last line feed counts).
    const QString all = search({{"query", "hit"}, {"path", ""}});
    const QString lines = programOutput(QStringLiteral("/usr/bin/grep"),
                                        {"-rn", "--exclude-dir=.git", "--exclude-dir=node_modules",
                                         "--exclude-dir=__pycache__", "-F", "--", "hit", root});
    const qsizetype total = lines.count(u'\n');
    ASSERT_EQ(total, 40 * 2 + 40 + 3);
    EXPECT_EQ(all,
              QStringList(lines.split(u'\n').mid(0, 100)).join(u'\n') +
                  QStringLiteral("\n[... %1 more lines]\nSTDERR:\n/usr/bin/grep: %2: binary file matches\n")
                      .arg(total + 1 - 100)
                      .arg(tools.path(QStringLiteral("blob.bin"))));
}

TEST(FindAndReplace, ReplacesEveryOccurrenceAndReportsEachFile) {
    const ToolHarness tools;
    tools.write(QStringLiteral("a.swift"), "old old\nold old\n");
    tools.write(QStringLiteral("src/b.swift"), "old");
    tools.write(QStringLiteral("src/Main.SWIFT"), "old");
    tools.write(QStringLiteral("notes.txt"), "old");
    tools.write(QStringLiteral(".git/config"), "old");
    tools.write(QStringLiteral("node_modules/x.swift"), "old");
    tools.write(QStringLiteral("logo.png"), QByteArray("\x89PNG\xFF", 5));

    const QJsonObject swiftOnly{
        {"directory", ""}, {"find", "old"}, {"replace", "new"}, {"include", "*.swift"}};
    QJsonObject dryRun = swiftOnly;
    dryRun.insert(QStringLiteral("dry_run"), true);
    const QString report = QStringLiteral("Replaced 'old' \u2192 'new' in 2 file(s), 5 total "
                                          "occurrence(s):\n  a.swift: 4 replacement(s)\n  src/b.swift: "
                                          "1 replacement(s)\n");
    EXPECT_EQ(tools.call(QStringLiteral("find_and_replace"), dryRun), QStringLiteral("[DRY RUN] ") + report);
    EXPECT_EQ(tools.read(QStringLiteral("a.swift")), QByteArray("old old\nold old\n"));

    EXPECT_EQ(tools.call(QStringLiteral("find_and_replace"), swiftOnly), report);
    EXPECT_EQ(tools.read(QStringLiteral("a.swift")), QByteArray("new new\nnew new\n"));
    EXPECT_EQ(tools.read(QStringLiteral("src/Main.SWIFT")), QByteArray("old"));
    EXPECT_EQ(tools.read(QStringLiteral(".git/config")), QByteArray("old"));
    EXPECT_EQ(tools.read(QStringLiteral("node_modules/x.swift")), QByteArray("old"));

    // Without a filter every text file takes part, and what is not text is an error.
    EXPECT_EQ(
        tools.call(QStringLiteral("find_and_replace"),
                   {{"directory", ""}, {"find", "old"}, {"replace", "new"}}),
        QStringLiteral("Replaced 'old' \u2192 'new' in 2 file(s), 2 total occurrence(s):\n  notes.txt: 1 "
                       "replacement(s)\n  src/Main.SWIFT: 1 replacement(s)\n\nErrors:\n  logo.png: the file "
                       "is not valid UTF-8 text"));
}

TEST(FindAndReplace, NothingFoundAndFilesOutsideTheFolderAreLeftAlone) {
    const ToolHarness tools;
    tools.write(QStringLiteral("outside/secret.txt"), "token");
    tools.write(QStringLiteral("project/a.txt"), "plain");
    tools.write(QStringLiteral("project/image.bin"), QByteArray("\xFF\xFE", 2));
    ASSERT_EQ(::symlink("../outside/secret.txt",
                        QFile::encodeName(tools.path(QStringLiteral("project/link.txt"))).constData()),
              0);
    EXPECT_EQ(
        tools.call(QStringLiteral("find_and_replace"),
                   {{"directory", "project"}, {"find", "absent"}, {"replace", "x"}}),
        QStringLiteral("No occurrences of 'absent' found in %1").arg(tools.path(QStringLiteral("project"))));

    const QString answer = tools.call(QStringLiteral("find_and_replace"),
                                      {{"directory", "project"}, {"find", "plain"}, {"replace", "token"}});
    EXPECT_TRUE(answer.contains(QStringLiteral("  link.txt: links to a file outside %1, left unchanged")
                                    .arg(tools.path(QStringLiteral("project")))))
        << answer.toStdString();
    EXPECT_EQ(tools.read(QStringLiteral("outside/secret.txt")), QByteArray("token"));
    EXPECT_EQ(tools.read(QStringLiteral("project/a.txt")), QByteArray("token"));
    EXPECT_EQ(tools.call(QStringLiteral("find_and_replace"),
                         {{"directory", "gone"}, {"find", "a"}, {"replace", "b"}}),
              QStringLiteral("Error: cannot access directory"));
    EXPECT_EQ(tools.call(QStringLiteral("find_and_replace"), {{"directory", ""}, {"find", "a"}}),
              QStringLiteral("Error: missing directory, find, or replace"));
}

TEST(FindAndReplace, EveryFileThatCannotBeWrittenIsNamed) {
    const ToolHarness tools;
    tools.write(QStringLiteral("a.txt"), "x");
    tools.write(QStringLiteral("src/b.txt"), QByteArray(400, 'x'));
    tools.write(QStringLiteral("src/c.txt"), QByteArray(350, 'x'));
    const auto replaceWith = [&](const char* replacement) {
        const test::FileSizeLimit limit(1000);
        return tools.call(QStringLiteral("find_and_replace"),
                          {{"directory", ""}, {"find", "x"}, {"replace", replacement}});
    };

    EXPECT_EQ(replaceWith("yyy"),
              QStringLiteral(
                  "Replaced 'x' \u2192 'yyy' in 1 file(s), 1 total occurrence(s):\n  a.txt: 1 "
                  "replacement(s)\n\nErrors:\n  src/b.txt: File too large\n  src/c.txt: File too large"));
    // a.txt holds no x now, and no write succeeds: there still were occurrences,
    // and each failure is named.
    const QString answer = replaceWith("yyy");
    EXPECT_EQ(answer,
              QStringLiteral("Error: could not write any of the 2 file(s) holding 'x' in %1:\n  src/b.txt: "
                             "File too large\n  src/c.txt: File too large")
                  .arg(tools.root()));
    EXPECT_EQ(tools.read(QStringLiteral("a.txt")), QByteArray("yyy"));
    EXPECT_EQ(tools.read(QStringLiteral("src/b.txt")), QByteArray(400, 'x'));
    EXPECT_EQ(tools.read(QStringLiteral("src/c.txt")), QByteArray(350, 'x'));
}

} // namespace
} // namespace tolva
