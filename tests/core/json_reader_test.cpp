// The one JSON reader beside QJsonDocument::fromJson: what it takes and refuses,
// the values it reads (Qt's leniencies, its integers and doubles, its strings),
// skipping, a stretch of a list read on its own, and where a fault is told.
// Arbitrary bytes are compared the same way by fuzz/json_reader_fuzzer.cpp.
#include "core/json_reader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace tolva {
namespace {

// The one element of a one-element array, as fromJson reads it; none when it
// refuses the text.
std::optional<QJsonValue> qtElement(const QByteArray& json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        return std::nullopt;
    }
    return document.array().first();
}

TEST(JsonReader, TakesAndReadsStringsAsFromJsonDoes) {
    const char* const cases[] = {
        R"("plain")",
        R"("")",
        R"("\"\\\/\b\f\n\r\t")",
        R"("\u0041\u00e9\u4e2d\u001b\u0000")",
        "\"caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x9A\x80\"",
        "\"\xF4\x8F\xBF\xBD\"",          // U+10FFFD, the last character
        R"("\ud83d\ude80")",             // a pair of escaped surrogates
        R"("\udc00")",                   // a lone one, kept
        "\"\xEF\xB7\x90 \xEF\xBF\xBE\"", // noncharacters
        "\"\xEF\xBB\xBF\x61\"",          // an opening byte order mark, dropped
        "\"a\xEF\xBB\xBF\"",             // one further in, kept
        "\"\\n\xEF\xBB\xBF\"",           // and after an escape
        "\"a\tb\x01\"",                  // control characters
        R"("\x\q")",                     // unknown escapes: the byte itself
        "\"\\\xC3\"",                    // an escaped byte that is not ASCII
        "\"\\\xC3\xA9\"",                // which cuts a character in two
        "\"\xC3\"",                      // cut short
        "\"\xE0\x80\xAF\"",              // overlong
        "\"\xF4\x90\x80\x80\"",          // past U+10FFFF
        "\"\xED\xB0\x80\"",              // an encoded surrogate
        "\"\x80\"",                      // a lone continuation byte
        R"("\u12")",                     // a short escape
        R"("a long run of plain text, longer than sixteen bytes, then an escape\n")",
        R"("open)",
    };
    QList<QByteArray> texts(std::begin(cases), std::end(cases));
    // Short strings are decoded as they are scanned, longer ones in two
    // passes: the same text on either side of the bound, escapes and
    // characters falling across the sixteen-byte blocks.
    for (const qsizetype length : {15, 16, 17, 250, 255, 256, 257, 300}) {
        for (const QByteArray& tail :
             {QByteArray("\\n"), QByteArray("\xC3\xA9"), QByteArray("\xF0\x9F\x9A\x80"),
              QByteArray("\\u00e9"), QByteArray("\\\xC3"), QByteArray("\xC3")}) {
            texts.append('"' + QByteArray(length, 'a') + tail + QByteArray(length % 7, 'b') + '"');
        }
    }
    for (const QByteArray& c : texts) {
        const QByteArray json = QByteArray("[") + c + "]";
        JsonReader reader(json);
        std::optional<QString> value;
        reader.enterArray();
        while (reader.nextElement()) {
            value = reader.string();
        }
        const std::optional<QJsonValue> expected = qtElement(json);
        ASSERT_EQ(reader.atEnd(), expected.has_value()) << c.constData();
        if (expected) {
            EXPECT_EQ(value, expected->toString()) << c.constData();
        }
        JsonReader skipping(json);
        EXPECT_EQ(skipping.skip() && skipping.atEnd(), expected.has_value()) << c.constData();
    }
}

TEST(JsonReader, KeepsNumbersAsQtKeepsThem) {
    const char* const cases[] = {
        "0",
        "-0",
        "42",
        "-7",
        "999999999999999",
        "9007199254740993",
        "9223372036854775807",
        "-9223372036854775808",
        "9223372036854775808",
        "1.5",
        "1.0",
        "-0.0",
        "1.",
        ".5",
        "-.5",
        "0.1",
        "123.456",
        "1e3",
        "1E+2",
        "2.5e-3",
        "1e400",
        "1e-400",
        "5e-324",
        "2e-324",
        "12345678901234567890123456789012345678901234567890",
        "01",
        "-",
        ".",
        "+1",
        "1e",
        "1.5e+",
    };
    for (const char* c : cases) {
        const QByteArray json = QByteArray("[") + c + "]";
        JsonReader reader(json);
        std::optional<JsonReader::Number> number;
        reader.enterArray();
        while (reader.nextElement()) {
            number = reader.number();
        }
        const std::optional<QJsonValue> expected = qtElement(json);
        ASSERT_EQ(reader.atEnd(), expected.has_value()) << c;
        if (!expected) {
            continue;
        }
        ASSERT_TRUE(number) << c;
        EXPECT_EQ(number->value, expected->toDouble()) << c;
        // Qt keeps an integer exactly where toInteger() gives what toDouble() rounds.
        const bool keptAsInteger =
            QJsonDocument(QJsonArray{*expected}).toJson(QJsonDocument::Compact) ==
            QJsonDocument(QJsonArray{expected->toInteger()}).toJson(QJsonDocument::Compact);
        EXPECT_EQ(number->integer.has_value(), keptAsInteger) << c;
        if (number->integer) {
            EXPECT_EQ(*number->integer, expected->toInteger()) << c;
        }
    }
}

// Whole texts: the grammar around the values, the last of two equal keys, the
// opening byte order mark, the depth Qt allows.
TEST(JsonReader, TakesTheTextsFromJsonTakes) {
    const QByteArray deepest = QByteArray(1024, '[') + QByteArray(1024, ']');
    const QByteArray tooDeep = QByteArray(1025, '[') + QByteArray(1025, ']');
    const QByteArray cases[] = {
        R"({"a":1,"b":[true,false,null],"c":{}})",
        " \t\r\n{ \"a\" : [ 1 , 2 ] } \n",
        R"({"a":1,"a":{"b":2}})",
        "\xEF\xBB\xBF{\"a\":1}",
        "[1]\xEF\xBB\xBF",
        R"({"a":1,})",
        R"([1,])",
        R"([,1])",
        R"({"a" 1})",
        R"({"a":})",
        R"({a:1})",
        R"([1 2])",
        R"([tru])",
        R"([nul, 1])",
        R"([1]])",
        R"({"a":1}{})",
        R"([01])",
        // The compact form's steps, and what breaks them.
        R"({"a":1"b":2})",
        R"({,"a":1})",
        R"({"a":1,,"b":2})",
        R"({"a":1 ,"b" :2, "c":{ }})",
        R"({"a":1,"b\"":2,"\u0063":3})",
        R"({"a")",
        R"({"a":)",
        R"({"a":1)",
        R"([-])",
        R"([-0,-12,0.5,1e2])",
        R"([123456789012345678,1234567890123456789012])",
        R"([1e999])",
        R"([-01])",
        deepest,
        tooDeep,
    };
    for (const QByteArray& json : cases) {
        const QByteArray shown = json.left(60);
        QJsonParseError error;
        const QJsonDocument expected = QJsonDocument::fromJson(json, &error);
        JsonReader skipping(json);
        EXPECT_EQ(skipping.skip() && skipping.atEnd(), error.error == QJsonParseError::NoError)
            << shown.constData();
        if (error.error != QJsonParseError::NoError || !expected.isObject()) {
            continue;
        }
        // The members as a caller keeps them: the last of each key wins.
        JsonReader reader(json);
        QJsonObject read;
        QByteArrayView key;
        reader.enterObject();
        while (reader.nextMember(key)) {
            const QString name = QString::fromUtf8(key);
            read.insert(name,
                        QJsonDocument::fromJson(reader.valueText()->toByteArray().prepend('[').append(']'))
                            .array()
                            .first());
        }
        EXPECT_TRUE(reader.atEnd()) << shown.constData();
        EXPECT_EQ(read, expected.object()) << shown.constData();
    }
}

// A key that opens with a byte order mark is one Qt's lookups find by no name:
// the reader gives it with the mark, so that it matches no name either.
TEST(JsonReader, AKeyOpeningWithAByteOrderMarkMatchesNoName) {
    // Plain, and with an escape.
    for (const char* json : {"{\"\xEF\xBB\xBFkey\":1}", "{\"\xEF\xBB\xBFkey\\n\":1}"}) {
        const QJsonObject qt = QJsonDocument::fromJson(json).object();
        JsonReader reader(json);
        QByteArrayView key;
        ASSERT_TRUE(reader.enterObject());
        ASSERT_TRUE(reader.nextMember(key));
        for (const QString& name : {QStringLiteral("key"), QStringLiteral("key\n")}) {
            EXPECT_TRUE(qt.value(name).isUndefined()) << json;
            EXPECT_NE(key, name.toUtf8()) << json;
        }
        EXPECT_TRUE(key.startsWith("\xEF\xBB\xBF")) << json;
        EXPECT_TRUE(reader.skip()) << json;
        EXPECT_FALSE(reader.nextMember(key)) << json;
        EXPECT_TRUE(reader.atEnd()) << json;
    }
}

// A list cut into stretches where its elements start reads each on its own, and
// a fault counts its offset from the start of the whole text.
TEST(JsonReader, ReadsAStretchOfAListOnItsOwnAndTellsWhereAFaultLies) {
    const QByteArray json = R"({"list": [ {"n": 1}, {"n": 2} , {"n": 3}, {"n": tru} ]})";
    JsonReader whole(json);
    ASSERT_TRUE(whole.enterObject());
    QByteArrayView key;
    ASSERT_TRUE(whole.nextMember(key));
    ASSERT_EQ(key, "list");
    JsonReader pass = whole;
    std::vector<const char*> starts;
    pass.enterArray();
    while (pass.nextElement()) {
        (void)pass.next();
        starts.push_back(pass.position());
        pass.skip();
    }
    ASSERT_TRUE(pass.failed());
    ASSERT_EQ(pass.error()->offset, json.indexOf("tru"));
    ASSERT_EQ(starts.size(), 4u);

    JsonReader stretch(whole, starts[1], starts[3]);
    for (const qint64 expected : {2, 3}) {
        ASSERT_TRUE(stretch.enterObject());
        ASSERT_TRUE(stretch.nextMember(key));
        EXPECT_EQ(stretch.number()->integer, expected);
        EXPECT_FALSE(stretch.nextMember(key));
        stretch.passSeparator();
    }
    EXPECT_TRUE(stretch.atEnd());
}

// What the reader asked for is not what comes: it fails there and stays failed.
TEST(JsonReader, AValueOfAnotherKindFailsTheReadingForGood) {
    const QByteArray json = R"({"a":"text","b":2})";
    JsonReader reader(json);
    QByteArrayView key;
    ASSERT_TRUE(reader.enterObject());
    ASSERT_TRUE(reader.nextMember(key));
    EXPECT_FALSE(reader.number());
    EXPECT_TRUE(reader.failed());
    EXPECT_EQ(reader.error()->offset, json.indexOf("\"text\""));
    EXPECT_FALSE(reader.nextMember(key));
    EXPECT_EQ(reader.next(), JsonReader::Kind::none);
    EXPECT_FALSE(reader.atEnd());

    // What a caller that takes any kind reads: the value, or nothing with it passed.
    JsonReader lenient(json);
    ASSERT_TRUE(lenient.enterObject());
    ASSERT_TRUE(lenient.nextMember(key));
    EXPECT_FALSE(lenient.numberOrSkip());
    ASSERT_TRUE(lenient.nextMember(key));
    EXPECT_FALSE(lenient.stringOrSkip());
    EXPECT_FALSE(lenient.nextMember(key));
    EXPECT_TRUE(lenient.atEnd());
}

} // namespace
} // namespace tolva
