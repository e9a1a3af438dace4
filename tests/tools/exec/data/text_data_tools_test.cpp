// The in-process text and data tools, checked against what md5sum, sha256sum,
// base64, GNU date and python3's json module give for the same input.

#include "support/event_wait.h"
#include "support/qt_printers.h"
#include "tools/exec/text_data_tools.h"
#include "tools/exec/tool_harness.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using test::programOutput;

// Checks the text and data tools by calling them through a routing table and comparing complete
// answers, errors included. Where a standard program does the same job, filtered() feeds it the
// same input and its output becomes the expected value; elsewhere the expected text is written out
// in a table of cases. Relative paths are resolved in the temporary project, which the tests fill
// with files before calling. The date test also changes the process's TZ variable, which it has to
// put back, because other tests in the process share it.
class TextDataTools : public testing::Test, public test::TemporaryProject {
protected:
    TextDataTools() { registerTextDataTools(table); }

    QString call(const QString& tool, const QJsonObject& arguments) const {
        return test::callTool(table, tool, arguments, root());
    }

    // What `program` prints for `input` on its standard input.
    static QString
    filtered(const QString& program, const QStringList& arguments, const QByteArray& input,
             const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
        // Returns standard output alone and does not report a failed start or exit code. A program
        // that could not run therefore yields an empty string, which is why callers that build on
        // the result first assert that it is not empty.
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        process.write(input);
        // Programs such as md5sum and base64 read until end of input, so without this they would
        // wait for more until the time limit ran out.
        process.closeWriteChannel();
        process.waitForFinished(test::hangBoundMs());
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    ToolRoutingTable table;
};

TEST_F(TextDataTools, CountsWordsLinesAndUserPerceivedCharacters) {
    // Lines are counted as breaks plus one, so empty text has one line and "a b\n" has two. In the
    // CR LF row the characters add up as 3 + 1 + 3 + 1 + 5 + 1 + 4 + 1 + 4 = 23, with the CR LF
    // pair counted once. Blank text has characters and lines but no words.
    struct Case {
        QString text;
        QString expected;
    } cases[] = {
        {QString(), QStringLiteral("Words: 0\nLines: 1\nCharacters: 0")},
        {QStringLiteral("a b\n"), QStringLiteral("Words: 2\nLines: 2\nCharacters: 4")},
        // CR LF is two line breaks but one character; tabs, no-break and
        // ideographic spaces part words.
        {QStringLiteral("one\r\ntwo\tthree\u00A0four\u3000five"),
         QStringLiteral("Words: 5\nLines: 3\nCharacters: 23")},
        // U+2028 and U+0085 break lines; an emoji with a skin tone is one character.
        {QStringLiteral("x\u2028y\u0085\U0001F44D\U0001F3FD"),
         QStringLiteral("Words: 3\nLines: 3\nCharacters: 5")},
        {QStringLiteral("  \n\n  "), QStringLiteral("Words: 0\nLines: 3\nCharacters: 6")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call(QStringLiteral("count_words"), {{"text", c.text}}), c.expected)
            << c.text.toStdString();
    }
}

TEST_F(TextDataTools, TextWinsOverPathAndAPathIsReadOnlyWithoutText) {
    write(QStringLiteral("notes.txt"), "alpha beta gamma");
    // A lone E9 byte is Latin-1 for é, but in UTF-8 it opens a three-byte sequence that never
    // follows. The file exists, yet gets the same answer as a missing one.
    write(QStringLiteral("latin1.txt"), "caf\xE9");
    const QString words = QStringLiteral("count_words");
    EXPECT_EQ(call(words, {{"text", "x"}, {"path", "notes.txt"}}),
              QStringLiteral("Words: 1\nLines: 1\nCharacters: 1"));
    // A text that is not a string counts as not given, so the path is used: "alpha beta gamma" is
    // 5 + 1 + 4 + 1 + 5 = 16 characters.
    EXPECT_EQ(call(words, {{"text", 5}, {"path", "notes.txt"}}),
              QStringLiteral("Words: 3\nLines: 1\nCharacters: 16"));
    EXPECT_EQ(call(words, {{"path", "latin1.txt"}}), QStringLiteral("Error: could not read file"));
    EXPECT_EQ(call(words, {{"path", "missing.txt"}}), QStringLiteral("Error: could not read file"));
    EXPECT_EQ(call(words, {}), QStringLiteral("Error: provide text or path"));
    EXPECT_EQ(call(QStringLiteral("extract_urls"), {{"path", 1}}),
              QStringLiteral("Error: provide text or path"));
}

TEST_F(TextDataTools, FindsLinksInOrderWithDuplicatesAndSuppliesSchemes) {
    struct Case {
        QString text;
        QString expected;
    } cases[] = {
        {QStringLiteral("See https://example.com/a?b=1 and https://example.com/a?b=1."),
         QStringLiteral("https://example.com/a?b=1\nhttps://example.com/a?b=1")},
        {QStringLiteral("Mail jo.doe+x@example.org, or visit www.example.net/docs (or example.io)."),
         QStringLiteral("mailto:jo.doe+x@example.org\nhttp://www.example.net/docs\nhttp://example.io")},
        {QStringLiteral("(see ftp://files.example.com/pub/)"),
         QStringLiteral("ftp://files.example.com/pub/")},
        {QStringLiteral("https://en.wikipedia.org/wiki/Foo_(bar) is long"),
         QStringLiteral("https://en.wikipedia.org/wiki/Foo_(bar)")},
        // File names are no addresses.
        {QStringLiteral("Edit main.swift and index.js, then run make."), QStringLiteral("No URLs found")},
        {QString(), QStringLiteral("No URLs found")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call(QStringLiteral("extract_urls"), {{"text", c.text}}), c.expected)
            << c.text.toStdString();
    }
}

TEST_F(TextDataTools, FileTypeAndLanguageComeFromTheLowercasedExtensionOfTheNameOnly) {
    // None of these paths is created, so the answers cannot depend on file contents. A dot counts
    // when it is in the last name and not at its start: "/a.b/.bashrc" has no extension, even
    // though its folder contains a dot. A trailing slash is ignored, and of "x.tar.gz" just "gz"
    // remains. An extension without a known type falls back to application/octet-stream.
    struct Case {
        QString tool;
        QString path;
        QString expected;
    } cases[] = {
        {QStringLiteral("get_file_type"), QStringLiteral("Photo.JPEG"),
         QStringLiteral("Extension: jpeg\nMIME: image/jpeg")},
        {QStringLiteral("get_file_type"), QStringLiteral("Makefile"),
         QStringLiteral("Extension: \nMIME: application/octet-stream")},
        {QStringLiteral("get_file_type"), QStringLiteral("/a.b/.bashrc"),
         QStringLiteral("Extension: \nMIME: application/octet-stream")},
        {QStringLiteral("get_file_type"), QStringLiteral("site/index.HTM/"),
         QStringLiteral("Extension: htm\nMIME: text/html")},
        {QStringLiteral("get_file_type"), QStringLiteral("x.tar.gz"),
         QStringLiteral("Extension: gz\nMIME: application/octet-stream")},
        {QStringLiteral("detect_language"), QStringLiteral("main.CC"),
         QStringLiteral("Language: C++ (from extension .cc)")},
        {QStringLiteral("detect_language"), QStringLiteral("README"),
         QStringLiteral("Language: Unknown (from extension .)")},
        {QStringLiteral("detect_language"), QStringLiteral("lib/x.hpp"),
         QStringLiteral("Language: C/C++ Header (from extension .hpp)")},
        {QStringLiteral("detect_language"), QStringLiteral("ci.yml"),
         QStringLiteral("Language: YAML (from extension .yml)")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call(c.tool, {{"path", c.path}}), c.expected) << c.path.toStdString();
    }
    EXPECT_EQ(call(QStringLiteral("get_file_type"), {}), QStringLiteral("Error: missing path"));
    EXPECT_EQ(call(QStringLiteral("detect_language"), {{"path", 3}}), QStringLiteral("Error: missing path"));
}

TEST_F(TextDataTools, FormatDateAgreesWithGnuDate) {
    // A zone with a half-hour offset, for the form read in the local time zone.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Kept as a QByteArray because its null state, distinct from empty, records that the variable
    // was not set at all.
    const QByteArray savedZone = qgetenv("TZ");
    // The tool runs inside this process, so the zone has to be changed here; GNU date runs as a
    // child and gets its zone through the environment passed to it.
    qputenv("TZ", "Asia/Kolkata");
    environment.insert(QStringLiteral("TZ"), QStringLiteral("Asia/Kolkata"));
    // GNU date's answer for the same instant, in `zone`.
    const auto gnuDate = [&environment](const QString& input, const QString& format, const QString& zone) {
        QProcessEnvironment in = environment;
        in.insert(QStringLiteral("TZ"), zone);
        return filtered(QStringLiteral("date"), {QStringLiteral("-d"), input, format}, {}, in).trimmed();
    };
    // The Z is plain text in this format, not something date works out, so it is true just when
    // the zone is UTC. Each row using this format therefore passes utc as its gnuZone.
    const QString iso = QStringLiteral("+%Y-%m-%dT%H:%M:%S.%3NZ");
    const QString unix = QStringLiteral("+%s");
    const QString utc = QStringLiteral("UTC");
    const QString local = QStringLiteral("Asia/Kolkata");
    // The first two fields go to the tool, the other three to GNU date, and both must describe the
    // same instant. A date without an offset is read in the local zone: 10:30 in Kolkata becomes
    // @1705294800. An offset moves the day as well: 23:59:59.999 on 29 February at -08:00 is
    // 07:59:59.999 on 1 March in UTC. "unix" drops the fraction of a second, and the unknown
    // format "custom" gives the ISO form. A plain number counts as seconds, with a fraction or
    // exponent allowed.
    struct Case {
        QString date;
        QString format;
        QString gnuInput;
        QString gnuFormat;
        QString gnuZone;
    } cases[] = {
        {QStringLiteral("2024-01-15T10:30:00.250Z"), QStringLiteral("iso"),
         QStringLiteral("2024-01-15T10:30:00.250Z"), iso, utc},
        {QStringLiteral("2024-01-15T10:30:00.5+05:30"), QStringLiteral("unix"),
         QStringLiteral("2024-01-15T10:30:00.5+05:30"), unix, utc},
        {QStringLiteral("2024-02-29T23:59:59.999-08:00"), QStringLiteral("custom"),
         QStringLiteral("2024-02-29T23:59:59.999-08:00"), iso, utc},
        {QStringLiteral("2024-01-15 10:30:00"), QStringLiteral("unix"), QStringLiteral("2024-01-15 10:30:00"),
         unix, local},
        {QStringLiteral("2024-01-15 10:30:00"), QStringLiteral("ISO"), QStringLiteral("@1705294800"), iso,
         utc},
        {QStringLiteral("1705314600"), QStringLiteral("unix"), QStringLiteral("@1705314600"), unix, utc},
        {QStringLiteral("1705314600.75"), QStringLiteral("iso"), QStringLiteral("@1705314600.75"), iso, utc},
        {QStringLiteral("1e9"), QStringLiteral("iso"), QStringLiteral("@1000000000"), iso, utc},
    };
    // 10:30 in Kolkata is 05:00 UTC.
    ASSERT_EQ(gnuDate(QStringLiteral("2024-01-15 10:30:00"), unix, local), QStringLiteral("1705294800"));
    for (const Case& c : cases) {
        const QString expected = gnuDate(c.gnuInput, c.gnuFormat, c.gnuZone);
        // If date failed, the expected value would be empty and the comparison would say nothing
        // useful about the tool.
        ASSERT_FALSE(expected.isEmpty()) << c.gnuInput.toStdString();
        EXPECT_EQ(call(QStringLiteral("format_date"), {{"date", c.date}, {"format", c.format}}), expected)
            << c.date.toStdString() << " " << c.format.toStdString();
    }
    // The short and long forms are checked loosely, without fixing their exact wording. The short
    // one merely must not be an error.
    const QString shortForm =
        call(QStringLiteral("format_date"), {{"date", "2024-01-15T10:30:00.000Z"}, {"format", "short"}});
    const QString longForm =
        call(QStringLiteral("format_date"), {{"date", "2024-01-15T10:30:00.000Z"}, {"format", "long"}});
    EXPECT_FALSE(shortForm.startsWith(QStringLiteral("Error"))) << shortForm.toStdString();
    // The long form shows local time: 10:30 UTC plus 5:30 is 16:00 in Kolkata. This check relies
    // on TZ still being changed, so the restoring below has to come after it.
    EXPECT_TRUE(longForm.contains(QStringLiteral("2024")) && longForm.contains(QStringLiteral("16:00:00")))
        << longForm.toStdString();
    // An empty TZ means UTC to the C library, whereas an unset one means the system's own zone, so
    // a variable that was not there has to be removed rather than set to nothing.
    if (savedZone.isNull()) {
        qunsetenv("TZ");
    } else {
        qputenv("TZ", savedZone);
    }
}

TEST_F(TextDataTools, FormatDateRefusesWhatItCannotRead) {
    // The date is a QJsonValue so that a row can pass a real number, which counts as missing
    // because the tool wants a string. An ISO date with a zone needs its fraction: "10:30:00Z" is
    // refused here, while the form with ".000Z" is accepted in the test above. Numbers must be
    // finite, above zero and free of leading spaces. 1e300 is a readable number, so it gets the
    // range error instead of the parse error.
    struct Case {
        QJsonValue date;
        QString expected;
    } cases[] = {
        {QJsonValue(1705314600), QStringLiteral("Error: missing date")},
        {QStringLiteral("2024-01-15T10:30:00Z"), QStringLiteral("Error: could not parse date")},
        {QStringLiteral("2024-02-30T10:30:00.000Z"), QStringLiteral("Error: could not parse date")},
        {QStringLiteral("0"), QStringLiteral("Error: could not parse date")},
        {QStringLiteral("-5"), QStringLiteral("Error: could not parse date")},
        {QStringLiteral(" 1705314600"), QStringLiteral("Error: could not parse date")},
        {QStringLiteral("nan"), QStringLiteral("Error: could not parse date")},
        {QStringLiteral("inf"), QStringLiteral("Error: could not parse date")},
        {QStringLiteral("1e300"), QStringLiteral("Error: date out of range (after the year 9999)")},
        {QStringLiteral("yesterday"), QStringLiteral("Error: could not parse date")},
    };
    for (const Case& c : cases) {
        QJsonObject arguments{{"format", "unix"}};
        arguments.insert(QStringLiteral("date"), c.date);
        EXPECT_EQ(call(QStringLiteral("format_date"), arguments), c.expected)
            << c.date.toVariant().toString().toStdString();
    }
}

TEST_F(TextDataTools, JsonIsPrettyPrintedAsPythonWritesItWithSortedKeysAndEscapedSlashes) {
    // Each value tries a different rule: an integer beside a fraction, a slash to be escaped, a
    // nested object, null, a non-ASCII letter to be kept as it is, and a capitalised key whose
    // place depends on how case is treated.
    const QByteArray document =
        R"({"zeta": [1, 2.5, "a/b"], "alpha": {"nested": true, "n": null}, "Beta": "é"})";
    // The separators put a space on both sides of the colon, the replace() turns a/b into a\/b,
    // and end='' leaves out print's final newline, so that the text can be compared exactly.
    QString python =
        filtered(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import json,sys; d=json.load(sys.stdin); "
                                 "print(json.dumps(d, indent=2, sort_keys=True, ensure_ascii=False, "
                                 "separators=(',', ' : ')).replace('/', '\\\\/'), end='')")},
                 document);
    // python sorts keys by code point; the tool ignores case, so "alpha" precedes "Beta".
    ASSERT_FALSE(python.isEmpty());
    const QString tool = call(QStringLiteral("json_parse"), {{"json", QString::fromUtf8(document)}});
    // The whole line can be moved, comma and newline included, because the value fits on one line
    // and "Beta" is last in neither order.
    const QString betaLine = QStringLiteral("  \"Beta\" : \"é\",\n");
    ASSERT_TRUE(python.contains(betaLine)) << python.toStdString();
    // Remove first, then search: the position of "zeta" must be taken in the shortened text, or
    // the line would be inserted too far along.
    python.remove(betaLine);
    python.insert(python.indexOf(QStringLiteral("  \"zeta\"")), betaLine);
    EXPECT_EQ(tool, python);

    // Runs of digits in keys are compared as numbers, so "9" precedes "10" and "a2" precedes
    // "a10". Plain code point order would reverse both pairs.
    EXPECT_EQ(call(QStringLiteral("json_parse"), {{"json", R"({"10":1,"9":2,"a2":3,"a10":4})"}}),
              QStringLiteral("{\n  \"9\" : 2,\n  \"10\" : 1,\n  \"a2\" : 3,\n  \"a10\" : 4\n}"));
    // A bare number or string is refused even when it is well formed: the top level has to be an
    // object or an array.
    for (const QJsonValue& bad : {QJsonValue(QStringLiteral("42")), QJsonValue(QStringLiteral("\"text\"")),
                                  QJsonValue(QStringLiteral("{\"a\":")), QJsonValue(QStringLiteral(""))}) {
        EXPECT_EQ(call(QStringLiteral("json_parse"), {{"json", bad}}), QStringLiteral("Error: invalid JSON"));
    }
    // An object passed directly is not parsed: the argument has to be a string holding JSON, and
    // another type counts as missing.
    EXPECT_EQ(call(QStringLiteral("json_parse"), {{"json", QJsonObject()}}),
              QStringLiteral("Error: missing json"));
}

TEST_F(TextDataTools, JsonNumbersComeBackAsWritten) {
    // Each number read into a double would come back changed or not at all.
    for (const char* number : {"9007199254740993", "12345678901234567891", "-12345678901234567891",
                               "0.1000000000000000000000000001", "1e400", "-0", "1.0", "2E-3"}) {
        SCOPED_TRACE(number);
        // One arg() call fills each %1, so the number appears as an object value, as a list
        // element and inside quotes, where it must stay a string. The answer puts "list" before
        // "n" because keys are sorted.
        const QString json = QStringLiteral(R"({"n":%1,"list":[%1,"%1"]})").arg(QLatin1StringView(number));
        EXPECT_EQ(call(QStringLiteral("json_parse"), {{"json", json}}),
                  QStringLiteral("{\n  \"list\" : [\n    %1,\n    \"%1\"\n  ],\n  \"n\" : %1\n}")
                      .arg(QLatin1StringView(number)));
    }
    // Numbers outside JSON's grammar, and a string that looks like the tool's own stand-in for a number.
    for (const char* bad : {"[01]", "[1.]", "[+1]", "[.5]", "[1e]", "[-]", "[0x10]", "[1 2]"}) {
        EXPECT_EQ(call(QStringLiteral("json_parse"), {{"json", bad}}), QStringLiteral("Error: invalid JSON"))
            << bad;
    }
    // The escaped quote does not end the first string, so the digit after it is still text and
    // must not be taken for a number.
    EXPECT_EQ(call(QStringLiteral("json_parse"), {{"json", R"(["a\"1", "number-x-0", 3])"}}),
              QStringLiteral("[\n  \"a\\\"1\",\n  \"number-x-0\",\n  3\n]"));
}

TEST_F(TextDataTools, Base64AgreesWithCoreutilsAndDecodesStrictly) {
    // The texts cover both kinds of padding: "hello" is 5 bytes and ends in one "=", while
    // "a\nb\n" is 4 bytes and ends in two. The second text has characters of two, three and four
    // UTF-8 bytes.
    for (const QString& text : {QStringLiteral("hello"), QStringLiteral("Grüße, 世界 \U0001F600"),
                                QStringLiteral("ab"), QStringLiteral("a\nb\n")}) {
        const QString encoded = call(QStringLiteral("base64_encode"), {{"text", text}});
        // With -w0 base64 neither wraps its output nor adds a final newline, so the two strings
        // can be compared untrimmed.
        EXPECT_EQ(encoded, filtered(QStringLiteral("base64"), {QStringLiteral("-w0")}, text.toUtf8()));
        EXPECT_EQ(call(QStringLiteral("base64_decode"), {{"text", encoded}}), text);
    }
    // Most rows damage "aGVsbG8=", which is "hello": a space inside, a newline after it, the
    // padding left off, or "=" too early. The underscore belongs to the URL-safe alphabet, which
    // is not accepted. Bytes that decode correctly must also form UTF-8, which has an error of its
    // own.
    struct Case {
        QString text;
        QString expected;
    } cases[] = {
        {QStringLiteral("//4="), QStringLiteral("Error: decoded data is not valid UTF-8")}, // FF FE
        {QStringLiteral("aGVs bG8="), QStringLiteral("Error: invalid Base64")},
        {QStringLiteral("aGVsbG8=\n"), QStringLiteral("Error: invalid Base64")},
        {QStringLiteral("aGVsbG8"), QStringLiteral("Error: invalid Base64")},
        {QStringLiteral("aG=sbG8="), QStringLiteral("Error: invalid Base64")},
        {QStringLiteral("aGVsbG8_"), QStringLiteral("Error: invalid Base64")},
        {QString(), QString()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call(QStringLiteral("base64_decode"), {{"text", c.text}}), c.expected)
            << c.text.toStdString();
    }
    EXPECT_EQ(call(QStringLiteral("base64_encode"), {}), QStringLiteral("Error: missing text"));
    EXPECT_EQ(call(QStringLiteral("base64_decode"), {{"text", 7}}), QStringLiteral("Error: missing text"));
}

TEST_F(TextDataTools, HashesAgreeWithCoreutilsForTextAndFiles) {
    // The text holds a backslash followed by the letter n, then a space and a real newline, so
    // unescaping or trimming it before hashing would change the result.
    const QByteArray bytes = QStringLiteral("Grüße\\n \n").toUtf8();
    // The length is given explicitly because the first added byte is zero and would otherwise end
    // the string. With FF after it the file is not valid UTF-8, so file_hash has to work on raw
    // bytes.
    write(QStringLiteral("data.bin"), bytes + QByteArray("\x00\xFF", 2));
    // md5sum and sha256sum print the hash, two spaces and a file name, so the first field is the
    // hash. The tools end their answer with a newline, which is added back here.
    const auto sum = [](const QString& program, const QByteArray& input) {
        return filtered(program, {}, input).section(u' ', 0, 0) + u'\n';
    };
    // MD5 is chosen by its name in either case. Other names, such as "sha1" and "sha512", and
    // values that are not strings give SHA-256 without an error.
    struct Case {
        QJsonValue algorithm;
        QString program;
    } cases[] = {
        {QJsonValue(), QStringLiteral("sha256sum")},
        {QStringLiteral("md5"), QStringLiteral("md5sum")},
        {QStringLiteral("MD5"), QStringLiteral("md5sum")},
        {QStringLiteral("sha1"), QStringLiteral("sha256sum")},
        {QStringLiteral("sha512"), QStringLiteral("sha256sum")},
        {QJsonValue(5), QStringLiteral("sha256sum")},
    };
    for (const Case& c : cases) {
        QJsonObject text{{"text", QString::fromUtf8(bytes)}};
        QJsonObject file{{"path", "data.bin"}};
        if (!c.algorithm.isUndefined()) {
            text.insert(QStringLiteral("algorithm"), c.algorithm);
            file.insert(QStringLiteral("algorithm"), c.algorithm);
        }
        EXPECT_EQ(call(QStringLiteral("hash_string"), text), sum(c.program, bytes))
            << c.program.toStdString();
        // The expected hash is taken from the file as it is on disk, which also includes the two
        // bytes added after the text.
        EXPECT_EQ(call(QStringLiteral("file_hash"), file), sum(c.program, read(QStringLiteral("data.bin"))));
    }
    EXPECT_EQ(call(QStringLiteral("hash_string"), {}), QStringLiteral("Error: missing text"));
    EXPECT_EQ(call(QStringLiteral("file_hash"), {}), QStringLiteral("Error: missing path"));
    EXPECT_EQ(call(QStringLiteral("file_hash"), {{"path", "nothing.bin"}}),
              QStringLiteral("Error: file not found"));
    // A folder is there, but has no bytes to hash.
    EXPECT_EQ(call(QStringLiteral("file_hash"), {{"path", "."}}),
              QStringLiteral("Error: could not read file: ") + root() + QStringLiteral("/."));
}

} // namespace
} // namespace tolva
