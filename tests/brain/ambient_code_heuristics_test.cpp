/*
 * Feeds small texts to the detectors and compares what they report, mostly through tables with one
 * rule to a row. The detectors take text, path and a time and touch no files, except the
 * missing-test check, which reads a project folder and so gets a temporary tree. Since each
 * insight carries a fresh id, some results are first reduced to the parts that can be compared.
 * The splitting rule fixed by the first test decides the line numbers and line counts expected
 * further down.
 */
#include "brain/ambient_insight.h"
#include "support/qt_printers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using Category = AmbientInsight::Category;
namespace H = AmbientCodeHeuristics;

// One fixed time for all calls keeps the results independent of the real clock.
const Date kNow = Date::fromReferenceSeconds(1000);

// What one insight says, without its fresh id and time.
struct Said {
    Category category;
    QString title;
    QString detail;
    std::optional<qint64> line;
    // Memberwise equality lets whole lists be compared, so the number and order of insights are
    // checked along with their contents.
    bool operator==(const Said&) const = default;
};

QList<Said> said(const QList<AmbientInsight>& insights) {
    QList<Said> out;
    for (const AmbientInsight& insight : insights) {
        out.append({insight.category, insight.title, insight.detail, insight.lineNumber});
    }
    return out;
}

// GoogleTest finds this by argument-dependent lookup, which is why it stands in the namespace of
// Said. Without it a failed comparison would print raw bytes. An insight without a line shows a
// dash.
void PrintTo(const Said& s, std::ostream* os) {
    *os << rawValue(s.category).toStdString() << " | " << s.title.toStdString() << " | "
        << s.detail.toStdString() << " | " << (s.line ? std::to_string(*s.line) : "-");
}

// Puts the break between the pieces and none after the last: three times x with a line feed gives
// "x\nx\nx". With a one-character break the text therefore splits into exactly count pieces.
QString repeated(const QString& line, int count, const QString& end) {
    QString text;
    for (int i = 0; i < count; ++i) {
        text += line + (i + 1 < count ? end : QString());
    }
    return text;
}

TEST(AmbientCodeHeuristics, LinesBreakAtEveryBreakCharacterSoCrLfCountsTwice) {
    EXPECT_EQ(H::lines(QStringLiteral("a\r\nb")), (QStringList{"a", "", "b"}));
    // A final break leaves an empty last piece, which counts as a line.
    EXPECT_EQ(H::lines(QStringLiteral("a\n")), (QStringList{"a", ""}));
    EXPECT_EQ(H::lines(QStringLiteral("a\u2028b\u0085c\vd")), (QStringList{"a", "b", "c", "d"}));
}

TEST(AmbientCodeHeuristics, TodoMarkers) {
    // "BUG: " takes 5 of the 120 characters that a detail may have, so 115 of these 130 letters
    // remain.
    const QString longWords(130, u'w');
    struct Case {
        const char* name;
        QString text;
        QList<Said> expected;
    };
    const QList<Case> cases{
        {"lower-case marker in a comment: slashes gone, words kept",
         QStringLiteral("let a = 1\n   // todo: tidy this up"),
         {{Category::todo, "TODO in main.swift", "todo: tidy this up", 2}}},
        {"two markers on a line: the first of the list wins",
         QStringLiteral("# FIXME: later TODO: now"),
         {{Category::todo, "TODO in main.swift", "FIXME: later TODO: now", 1}}},
        {"inside a string literal",
         QStringLiteral("print(\"hack: works\")"),
         {{Category::todo, "HACK in main.swift", "print(\"hack: works\")", 1}}},
        {"detail cut at 120 characters, title not",
         QStringLiteral("// BUG: ") + longWords,
         {{Category::todo, "BUG in main.swift", (QStringLiteral("BUG: ") + longWords).left(120), 1}}},
        {"CRLF: markers on lines one to three count 1, 3, 5",
         QStringLiteral("// XXX: a\r\n// XXX: b\r\n// XXX: c\r\n"),
         {{Category::todo, "XXX in main.swift", "XXX: a", 1},
          {Category::todo, "XXX in main.swift", "XXX: b", 3},
          {Category::todo, "XXX in main.swift", "XXX: c", 5}}},
        {"a marker needs its colon", QStringLiteral("// TODO later"), {}},
    };
    for (const Case& c : cases) {
        // The path has a folder, but the titles expected show just its last part.
        EXPECT_EQ(said(H::detectTODOs(c.text, QStringLiteral("Sources/main.swift"), kNow)), c.expected)
            << c.name;
    }
}

TEST(AmbientCodeHeuristics, LargeFilesCountPiecesIncludingTheOneAfterAFinalBreak) {
    struct Case {
        const char* name;
        QString text;
        std::optional<QString> title;
    };
    // 500 pieces pass, 501 are large and 1001 very large. The 300 CRLF lines contain 600 break
    // characters, which makes 601 pieces.
    const QList<Case> cases{
        {"500 lines, no final break", repeated("x", 500, "\n"), std::nullopt},
        {"500 lines and a final break", repeated("x", 500, "\n") + u'\n',
         QStringLiteral("big.c is large (501 lines)")},
        {"300 CRLF lines, the last ended", repeated("x", 300, "\r\n") + QStringLiteral("\r\n"),
         QStringLiteral("big.c is large (601 lines)")},
        {"1001 pieces", repeated("x", 1001, "\n"), QStringLiteral("big.c is very large (1001 lines)")},
    };
    for (const Case& c : cases) {
        const std::optional<AmbientInsight> insight =
            H::detectLargeFile(c.text, QStringLiteral("src/big.c"), kNow);
        // Reduces the insight to its title or to nothing, so a single comparison covers both
        // whether it was reported and what it says.
        EXPECT_EQ(insight ? std::optional(insight->title) : std::nullopt, c.title) << c.name;
        if (insight) {
            EXPECT_EQ(insight->category, Category::largeFile);
            // The finding concerns the file as a whole, so it carries no line.
            EXPECT_EQ(insight->lineNumber, std::nullopt);
            EXPECT_EQ(insight->filePath, QStringLiteral("src/big.c"));
        }
    }
}

TEST(AmbientCodeHeuristics, UnusedImports) {
    struct Case {
        const char* name;
        QString path;
        QString text;
        QStringList reported;
    };
    // An import counts as used when its name occurs anywhere outside the import lines. Kit is
    // found inside MyKitThing and Charts in the comment, while Alamofire is found nowhere. A line
    // that begins with @testable isn't taken as an import, so the Hidden in it counts as a use of
    // the plain import below it.
    const QList<Case> cases{
        {"Foundation never; others unless named elsewhere, even in a longer word or a comment",
         "a.swift",
         QStringLiteral("import Foundation\nimport Alamofire\nimport Kit\nimport Charts\n// uses Charts\nlet "
                        "x = MyKitThing()"),
         {QStringLiteral("Alamofire")}},
        {"capital extension is checked",
         "A.SWIFT",
         QStringLiteral("import Lonely\nlet a = 1"),
         {QStringLiteral("Lonely")}},
        {"other extensions get nothing", "a.py", QStringLiteral("import lonely\nx = 1"), {}},
        {"an attribute before import makes it body",
         "a.swift",
         QStringLiteral("@testable import Hidden\nimport Hidden"),
         {}},
    };
    for (const Case& c : cases) {
        QStringList reported;
        for (const AmbientInsight& insight : H::detectUnusedImports(c.text, c.path, kNow)) {
            // Cuts off the fixed start of the title, which leaves the module name.
            reported.append(insight.title.mid(QStringLiteral("Possibly unused import: ").size()));
            EXPECT_EQ(insight.category, Category::unusedImport);
        }
        EXPECT_EQ(reported, c.reported) << c.name;
    }
    const QList<AmbientInsight> one = H::detectUnusedImports(
        QStringLiteral("import Foundation\nimport Alamofire"), QStringLiteral("App/a.swift"), kNow);
    ASSERT_EQ(one.size(), 1);
    EXPECT_EQ(one[0].detail, QStringLiteral("'Alamofire' doesn't appear to be referenced in a.swift."));
    EXPECT_EQ(one[0].lineNumber, 2);
}

TEST(AmbientCodeHeuristics, CredentialsInCode) {
    struct Case {
        const char* name;
        const char* path;
        QString text;
        QStringList titles;
    };
    // The words API and KEY sit in capitals in the middle of a longer name, and the value is one
    // that the loop below can look for in the details.
    const QString key = QStringLiteral("let myAPIKEYValue = \"sk-live-1\"");
    // Exemption goes by the file name and silences the whole file, as the test, .env and mock rows
    // show. A value has to be a quoted string right after the equals sign or colon, which
    // load("k") is not. When a name holds both password and secret, one insight comes out and not
    // two.
    const QList<Case> cases{
        {"apiKey in any case", "Config.swift", key, {"Hardcoded API key detected"}},
        {"a test file is exempt", "ConfigTests.swift", key, {}},
        {"an .env file is exempt", "app.env.swift", key, {}},
        {"a call is no quoted value", "Config.swift", QStringLiteral("let apiKey = load(\"k\")"), {}},
        {"a block comment line", "Config.swift", QStringLiteral(" * password = \"x\""), {}},
        {"password and secret: only password",
         "Config.swift",
         QStringLiteral("secret_password: \"x\""),
         {"Hardcoded password or credential detected"}},
        {"exempt file yields nothing even after a match",
         "mock_data.py",
         QStringLiteral("password = 'a'\nsecret = 'b'"),
         {}},
    };
    for (const Case& c : cases) {
        QStringList titles;
        for (const AmbientInsight& insight :
             H::detectSecurityIssues(c.text, QString::fromLatin1(c.path), kNow)) {
            titles.append(insight.title);
            // The detail must not repeat the credential it reports, or the value would spread to
            // wherever insights are shown.
            EXPECT_FALSE(insight.detail.contains(QStringLiteral("sk-live"))) << c.name;
        }
        EXPECT_EQ(titles, c.titles) << c.name;
    }
}

TEST(AmbientCodeHeuristics, MissingTestsLookOnlyBelowTheTestFolders) {
    QTemporaryDir project;
    // A fatal assertion returns from the lambda alone, which works because the lambda returns
    // nothing.
    const auto write = [&](const QString& relative, const QByteArray& bytes) {
        const QString path = project.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write(QStringLiteral("Sources/Parser.swift"), "struct Parser {}");
    // Two folders below Tests, so the search has to go down through subfolders to find it.
    write(QStringLiteral("Tests/Unit/Deep/ParserTests.swift"), "");
    write(QStringLiteral("Sources/Lexer.swift"), "func lex() {}");
    // The name fits Lexer.swift, but Other is no test folder, so the file doesn't count as its
    // test.
    write(QStringLiteral("Other/LexerTests.swift"), "");
    // Declares just a constant, which calls for no test.
    write(QStringLiteral("Sources/Plain.swift"), "let x = 1");
    // Holds a class, so it is the Mock in its name that exempts it.
    write(QStringLiteral("Sources/MockStore.swift"), "class MockStore {}");
    write(QStringLiteral("web/api.spec.helper.ts"), "export const a = 1");
    // Contains the word func, but the ending isn't that of a code file.
    write(QStringLiteral("Sources/notes.md"), "func ");
    write(QStringLiteral("app/util.py"), "def f(): pass");
    // Python puts the word in front of the name and the folder is lower-case here, so both
    // spellings have to be recognised.
    write(QStringLiteral("tests/test_util.py"), "");

    struct Case {
        const char* path;
        bool reported;
    };
    // Gone.swift was never written: a file that can't be read gives no insight and no error.
    const Case cases[] = {
        {"Sources/Parser.swift", false},
        {"Sources/Lexer.swift", true},
        {"Sources/Plain.swift", false},
        {"Sources/MockStore.swift", false},
        {"web/api.spec.helper.ts", false},
        {"Sources/notes.md", false},
        {"app/util.py", false},
        {"Sources/Gone.swift", false},
    };
    for (const Case& c : cases) {
        const std::optional<AmbientInsight> insight =
            H::detectMissingTests(QString::fromLatin1(c.path), project.path(), kNow);
        EXPECT_EQ(insight.has_value(), c.reported) << c.path;
        if (insight) {
            // Lexer.swift is the one row that expects a report, so its title can stand here as
            // fixed text.
            EXPECT_EQ(insight->title, QStringLiteral("No tests found for Lexer.swift"));
            EXPECT_EQ(insight->category, Category::missingTest);
        }
    }
}

} // namespace
} // namespace tolva
