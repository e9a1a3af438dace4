// The diagnostic parser against committed compiler output (recompiled here, so a
// compiler that changes its wording shows up), and the table of lines at the
// edges of the one-line form.

#include "devservices/build_error_parser.h"
#include "support/build_error_reference.h"
#include "support/event_wait.h"
#include "support/fixtures.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <gtest/gtest.h>

namespace tolva {
namespace {

// A record without its id, in the shape of the golden files.
QJsonObject fieldsOf(const BuildError& error) {
    QJsonObject object{{QStringLiteral("file"), error.file},
                       {QStringLiteral("line"), error.line},
                       {QStringLiteral("column"), error.column},
                       {QStringLiteral("severity"), rawValue(error.severity)},
                       {QStringLiteral("message"), error.message}};
    if (error.fixitSuggestion) {
        object.insert(QStringLiteral("fixitSuggestion"), *error.fixitSuggestion);
    }
    return object;
}

QJsonArray fieldsOf(const QList<BuildError>& errors) {
    QJsonArray array;
    for (const BuildError& error : errors) {
        array.append(fieldsOf(error));
    }
    return array;
}

// What the build service hands the parser: only the lines that look like
// diagnostics or fix-its, each with a line feed.
QString collectedLines(const QString& output) {
    QString collected;
    for (const QString& line : output.split(u'\n')) {
        if (line.contains(u": error: ") || line.contains(u": warning: ") || line.contains(u": note: ") ||
            line.contains(u"fix-it:")) {
            collected += line + u'\n';
        }
    }
    return collected;
}

QString readFixture(const QString& name) {
    QFile file(test::fixturePath(u"devservices/diagnostics/"_qs + name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return QString::fromUtf8(file.readAll());
}

struct Compilation {
    const char* output;
    const char* compiler;
    QStringList flags;
};

TEST(BuildErrorParser, CompilerOutputGivesTheGoldenRecordsRawAndAsCollected) {
    const QStringList gccFlags{u"-fdiagnostics-color=never"_qs};
    const QStringList clangFlags{u"-fno-color-diagnostics"_qs};
    const QString fixits = u"-fdiagnostics-parseable-fixits"_qs;
    const Compilation compilations[] = {
        {"gcc12", "g++-12", gccFlags},
        {"gcc12_fixits", "g++-12", gccFlags + QStringList{fixits}},
        {"clang14", "clang++-14", clangFlags},
        {"clang14_fixits", "clang++-14", clangFlags + QStringList{fixits}},
    };
    for (const Compilation& compilation : compilations) {
        const QString name = QString::fromLatin1(compilation.output);
        SCOPED_TRACE(compilation.output);
        const QString committed = readFixture(name + u".txt"_qs);
        const QJsonObject golden =
            QJsonDocument::fromJson(readFixture(name + u".records.json"_qs).toUtf8()).object();
        ASSERT_FALSE(golden.value(u"raw").toArray().isEmpty());

        EXPECT_EQ(fieldsOf(BuildErrorParserEngine::parse(committed)), golden.value(u"raw").toArray());
        EXPECT_EQ(fieldsOf(BuildErrorParserEngine::parse(collectedLines(committed))),
                  golden.value(u"collected").toArray());

        // The compiler today still says the same.
        QProcess compiler;
        compiler.setWorkingDirectory(test::fixturePath(u"devservices/diagnostics"_qs));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"LC_ALL"_qs, u"C"_qs);
        compiler.setProcessEnvironment(environment);
        compiler.setProcessChannelMode(QProcess::MergedChannels);
        compiler.start(QString::fromLatin1(compilation.compiler),
                       QStringList{u"-fsyntax-only"_qs, u"-Wall"_qs, u"-Wextra"_qs} + compilation.flags +
                           QStringList{u"broken_unit.cpp"_qs});
        ASSERT_TRUE(compiler.waitForFinished(test::hangBoundMs()));
        const QString fresh = QString::fromUtf8(compiler.readAll());
        EXPECT_EQ(fieldsOf(BuildErrorParserEngine::parse(fresh)), golden.value(u"raw").toArray());
        EXPECT_EQ(fieldsOf(BuildErrorParserEngine::parse(collectedLines(fresh))),
                  golden.value(u"collected").toArray());
    }
}

// The parser reads only the lines its marker search finds; the reference reads
// every line. Both readings of `output`, as text and as UTF-8 bytes, must give
// the reference's records, and every record an id.
void expectReferenceRecords(const QByteArray& output) {
    const QString text = QString::fromUtf8(output);
    const QList<BuildError> expected = test::referenceDiagnostics(text);
    bool allIdsSet = false;
    EXPECT_EQ(test::withoutIds(BuildErrorParserEngine::parse(text), allIdsSet), expected);
    EXPECT_TRUE(allIdsSet);
    EXPECT_EQ(test::withoutIds(BuildErrorParserEngine::parse(QByteArrayView(output)), allIdsSet), expected);
    EXPECT_TRUE(allIdsSet);
}

TEST(BuildErrorParser, ReadsWhatTheLineByLineReferenceReads) {
    for (const char* name : {"gcc12", "gcc12_fixits", "clang14", "clang14_fixits"}) {
        SCOPED_TRACE(name);
        const QString committed = readFixture(QString::fromLatin1(name) + u".txt"_qs);
        expectReferenceRecords(committed.toUtf8());
        expectReferenceRecords(collectedLines(committed).toUtf8());
    }
    const char* const tricky[] = {
        // Line ends: CRLF stays in the message and the suggestion, a last line
        // without a feed still counts, empty lines sit between.
        "a.c:1:2: error: crlf\r\nfix-it: f\r\n\r\na.c:3:4: warning: w\r\n",
        "\n\na.c:1:2: note: no final feed",
        // Trims of multi-byte spaces on both sides of a line and its suggestion.
        "\xC2\xA0"
        "a.c:1:2: error: nbsp\xC2\xA0\n\xE3\x80\x80note: wide\xE3\x80\x80\n",
        "\xE3\x80\x80\tb.c:5:6: warning: ideographic\xE3\x80\x80 \n",
        // Markers a line feed cuts in two are none.
        "a.c:1:2: err\nor: split\na.c:1:2:\n error: split\na.c:1:2: error:\n split\na.c:1:2\n: note: n\n",
        // A note after an error is its suggestion and a record of its own, and so
        // is a note after that note.
        "a.c:1:2: error: e\na.c:1:3: note: first\na.c:1:4: note: second\nplain\n",
        // Fix-its, also as the very last line.
        "a.c:1:2: error: e\nfix-it:\"a.c\":{1:2-1:3}:\";\"\na.c:2:2: warning: w\n\tfix-it: x",
        // Colon-spaces that are no marker, before, between and after one.
        "make: *** x: y: z\nIn file: a.c:1:2: warning: w: note: n: error: e\nnote: error: warning: \n",
        // A marker without a position, then one whose position comes only from
        // a later marker of the table.
        "xcodebuild: error: x\na/M:3:7: warning: x: error: y\n: error: \n:1:2: error: e",
        // Bytes that are no UTF-8, in the path, the message and the suggestion.
        "\xFF"
        "a.c:1:2: error: bad \xC3 byte\nfix-it: \xE3\x80\n\xED\xA0\x80:1:2: note: n\n",
        // Markers at the text's first and last bytes.
        ": error: ",
        "1:2: error: x",
        "x:1:2: note: ",
    };
    for (const char* output : tricky) {
        SCOPED_TRACE(output);
        expectReferenceRecords(QByteArray(output));
    }
    // Every place of a marker against the blocks the search reads: paths and
    // lines in front of it that grow one byte at a time, spaces mixed in.
    QByteArray shifted;
    for (int pad = 0; pad < 40; ++pad) {
        const char* const severity = pad % 3 == 0 ? "error" : pad % 3 == 1 ? "warning" : "note";
        shifted += QByteArray(pad, 'x') + ": \n" + QByteArray(pad % 7, ' ') + "src/" + QByteArray(pad, 'p') +
                   ":" + QByteArray::number(pad) + ":1: " + severity + ": m" + QByteArray(pad, 'm') + "\n";
    }
    expectReferenceRecords(shifted);
}

struct LineCase {
    const char16_t* line;
    // Empty: no diagnostic.
    const char16_t* file;
    qint64 lineNumber = 0;
    qint64 column = 0;
    BuildError::Severity severity = BuildError::Severity::error;
    const char16_t* message = u"";
};

TEST(BuildErrorParser, TableOfEdgeLines) {
    using S = BuildError::Severity;
    const LineCase cases[] = {
        {u"/p/App/Main:12:5: error: cannot find x in scope", u"/p/App/Main", 12, 5, S::error,
         u"cannot find x in scope"},
        // A marker whose prefix is no position makes way for the next one.
        {u"a/Main:3:7: warning: x: error: y", u"a/Main", 3, 7, S::warning, u"x: error: y"},
        {u"x:y/Main:1:2: note: n", u"x:y/Main", 1, 2, S::note, u"n"},
        {u"C:\\src\\m.c:4:1: warning: w", u"C:\\src\\m.c", 4, 1, S::warning, u"w"},
        {u"::1:2: error: e", u":", 1, 2, S::error, u"e"},
        {u":1:2: error: e", u"", 1, 2, S::error, u"e"},
        // Trims: spaces, tabs, NBSP, ideographic space; a CR stays in the message.
        {u" \t/p/M:1:2: error: tail  \t", u"/p/M", 1, 2, S::error, u"tail"},
        {u"\u00A0/p/M:1:2: error: nbsp\u00A0", u"/p/M", 1, 2, S::error, u"nbsp"},
        {u"\u3000/p/M:1:2: warning: wide\u3000", u"/p/M", 1, 2, S::warning, u"wide"},
        {u"/p/M:1:2: error: crlf\r", u"/p/M", 1, 2, S::error, u"crlf\r"},
        // Numbers.
        {u"/p/M:+3:-1: error: signs", u"/p/M", 3, -1, S::error, u"signs"},
        {u"/p/M:007:0: error: zeros", u"/p/M", 7, 0, S::error, u"zeros"},
        {u"/p/M:9223372036854775807:-9223372036854775808: error: edges", u"/p/M", 9223372036854775807LL,
         std::numeric_limits<qint64>::min(), S::error, u"edges"},
        {u"/p/M:9223372036854775808:1: error: 2^63", nullptr},
        {u"/p/M:1:-9223372036854775809: error: below", nullptr},
        {u"/p/M:1 2:3: error: space", nullptr},
        {u"/p/M: 1:3: error: space", nullptr},
        {u"/p/M:+:3: error: sign alone", nullptr},
        {u"/p/M:+-1:3: error: two signs", nullptr},
        {u"/p/M:\uFF11:3: error: fullwidth digit", nullptr},
        {u"/p/M:1:x: error: column", nullptr},
        // No position, no column, no message.
        {u"/p/Main:12: error: x", nullptr},
        {u"error: no such module", nullptr},
        {u"xcodebuild: error: x", nullptr},
        {u"/p/Main:1:2: error:", nullptr},
        {u"/p/Main:1:2: error: ", nullptr},
        {u"/p/Main:1:2: Error: case matters", nullptr},
        {u"", nullptr},
    };
    for (const LineCase& c : cases) {
        const QString line = QString::fromUtf16(c.line);
        SCOPED_TRACE(line.toStdString());
        const QList<BuildError> errors = BuildErrorParserEngine::parse(line);
        if (c.file == nullptr) {
            EXPECT_TRUE(errors.isEmpty());
            continue;
        }
        ASSERT_EQ(errors.size(), 1);
        EXPECT_EQ(errors[0].file, QString::fromUtf16(c.file));
        EXPECT_EQ(errors[0].line, c.lineNumber);
        EXPECT_EQ(errors[0].column, c.column);
        EXPECT_EQ(errors[0].severity, c.severity);
        EXPECT_EQ(errors[0].message, QString::fromUtf16(c.message));
        EXPECT_FALSE(errors[0].fixitSuggestion);
    }
}

TEST(BuildErrorParser, SuggestionsComeFromTheVeryNextLineOnly) {
    const QList<BuildError> errors =
        BuildErrorParserEngine::parse(u"a.c:1:1: error: first\n"
                                      "\t  fix-it: insert ;  \n"
                                      "a.c:2:1: error: second\n"
                                      "a.c:3:1: note: also a record\n"
                                      "a.c:4:1: warning: third\n"
                                      "\n"
                                      "fix-it: too far away\n"
                                      "a.c:5:1: error: text mentioning note: counts\r\n"
                                      "see note: here\r\n"
                                      "a.c:6:1: error: last"_qs);
    ASSERT_EQ(errors.size(), 6);
    EXPECT_EQ(errors[0].fixitSuggestion, u"fix-it: insert ;"_qs);
    EXPECT_EQ(errors[1].fixitSuggestion, u"a.c:3:1: note: also a record"_qs);
    EXPECT_EQ(errors[2].severity, BuildError::Severity::note);
    EXPECT_FALSE(errors[3].fixitSuggestion);
    EXPECT_EQ(errors[4].message, u"text mentioning note: counts\r"_qs);
    EXPECT_EQ(errors[4].fixitSuggestion, u"see note: here\r"_qs);
    EXPECT_FALSE(errors[5].fixitSuggestion);
    EXPECT_TRUE(BuildErrorParserEngine::parse(QString()).isEmpty());
}

TEST(BuildError, ShortPathSeverityAndIdentity) {
    const struct {
        const char16_t* file;
        const char16_t* shortPath;
    } paths[] = {{u"/a/b", u"/a/b"},
                 {u"/a/b/c", u"a/b/c"},
                 {u"a/b/c/Main", u"b/c/Main"},
                 {u"", u""},
                 {u"a//b/c", u"/b/c"}};
    for (const auto& p : paths) {
        EXPECT_EQ(BuildError{.file = QString::fromUtf16(p.file)}.shortPath(),
                  QString::fromUtf16(p.shortPath));
    }

    EXPECT_EQ(allCases<BuildError::Severity>(),
              (std::vector{BuildError::Severity::error, BuildError::Severity::warning,
                           BuildError::Severity::note}));
    EXPECT_EQ(fromRaw<BuildError::Severity>(u"note"), BuildError::Severity::note);
    EXPECT_FALSE(fromRaw<BuildError::Severity>(u"Error"));

    const QString text = u"a.c:1:2: error: e\nfix-it: f"_qs;
    const BuildError first = BuildErrorParserEngine::parse(text).value(0);
    const BuildError second = BuildErrorParserEngine::parse(text).value(0);
    EXPECT_EQ(fieldsOf(first), fieldsOf(second));
    EXPECT_NE(first.id, second.id);
    EXPECT_NE(first, second);
    BuildError copy = first;
    EXPECT_EQ(copy, first);
    EXPECT_EQ(qHash(copy), qHash(first));
    copy.fixitSuggestion.reset();
    EXPECT_NE(copy, first);
    // A set keyed by records keeps both parses apart.
    EXPECT_EQ((QSet<BuildError>{first, second, copy}).size(), 3);
}

} // namespace
} // namespace tolva
