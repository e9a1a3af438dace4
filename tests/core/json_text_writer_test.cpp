/*
 * Checks the text JsonTextWriter builds, against literal texts and against what QJsonDocument
 * writes for the same value. String tests send one text through writtenString and qtString and
 * want the same bytes from both, and number tests also read the result back with fromJson. The
 * nesting, failure and readable-form tests make the begin, key, value and end calls in document
 * order and finish with take(), which hands over the text and leaves the writer empty, or gives
 * nothing when a value could not be written.
 */
#include "core/json_text_writer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace tolva {
namespace {

// A writer that failed gives "(failed)", which has no quotes and so equals no JSON string: the
// failure shows as a plain mismatch in the caller's comparison.
QByteArray writtenString(const QString& text) {
    JsonTextWriter json;
    json.string(text);
    return json.take().value_or("(failed)");
}

// What QJsonDocument writes for the string, which escapes the same characters
// the same way; the conversations file was written by it before.
QByteArray qtString(const QString& text) {
    // QJsonDocument holds an array or an object at the top, not a bare string, so the text travels
    // in a one-element array and loses the brackets after: the 5 bytes of ["a"] leave the 3 from
    // index 1.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.sliced(1, array.size() - 2);
}

// The units are copied by count, not up to a terminator, so U+0000 and unpaired surrogates get
// into the string as they are.
QString units(std::initializer_list<char16_t> list) {
    return QString(reinterpret_cast<const QChar*>(list.begin()), qsizetype(list.size()));
}

TEST(JsonTextWriter, StringsEscapeOnlyWhatJsonRequires) {
    struct Case {
        const char* name;
        QString text;
        QByteArray json;
    };
    const Case cases[] = {
        {"empty", QString(), R"("")"},
        {"quote and backslash", QStringLiteral(R"(say "hi" to C:\dir\)"), R"("say \"hi\" to C:\\dir\\")"},
        {"short escapes", QStringLiteral("\b\f\n\r\t"), R"("\b\f\n\r\t")"},
        {"other control characters", units({0x00, 0x01, 0x1B, 0x1F}), R"("\u0000\u0001\u001b\u001f")"},
        {"slash, DEL and line separator stay", QStringLiteral(u"/\u007F\u2028"), "\"/\x7F\xE2\x80\xA8\""},
        {"non-ASCII as UTF-8", QStringLiteral(u"Grüße 日本語"),
         "\"Gr\xC3\xBC\xC3\x9F"
         "e \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\""},
        {"surrogate pair", QStringLiteral(u"a🚀b"),
         "\"a\xF0\x9F\x9A\x80"
         "b\""},
        // No UTF-8 for these: escaped, so the same UTF-16 reads back.
        {"lone surrogates", units({0xD800, u'x', 0xDC00, 0xDE00, 0xD83D}), R"("\ud800x\udc00\ude00\ud83d")"},
        {"reversed pair", units({0xDE80, 0xD83D}), R"("\ude80\ud83d")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray json = writtenString(c.text);
        EXPECT_EQ(json, c.json);
        EXPECT_EQ(json, qtString(c.text));
        EXPECT_EQ(QJsonDocument::fromJson("[" + json + "]").array().at(0).toString(), c.text);
    }
}

// The fast scan looks at eight bytes at a time: every special character at
// every offset in and across a word, between multi-byte characters whose bytes
// are all above 0x7F, and at the very end.
TEST(JsonTextWriter, EscapesAreFoundAtEveryOffset) {
    const QString specials = QStringLiteral("\"\\\n\x01\x1F");
    for (const QChar special : specials) {
        for (int at = 0; at < 20; ++at) {
            for (const QString& filler : {QStringLiteral("a"), QStringLiteral(u"ü"), QStringLiteral(u"€")}) {
                // The filler's width shifts the first special character: with at = 3 it lies at
                // byte 3 after "a", 6 after "ü" and 9 after "€". The second one follows after up
                // to two fillers and ends the string, where no full word may be left to scan.
                const QString text = filler.repeated(at) + special + filler.repeated(at % 3) + special;
                ASSERT_EQ(writtenString(text), qtString(text)) << at << " " << int(special.unicode());
            }
        }
    }
    // As UTF-8 already, the bytes go through the same escaping.
    const QString text = QStringLiteral(u"0123456789\"ü\\\t€ end");
    JsonTextWriter json;
    // The temporary from toUtf8() lives until the end of this statement, which is as long as the
    // view needs it.
    json.string(QUtf8StringView(text.toUtf8()));
    EXPECT_EQ(json.take(), qtString(text));
}

// Long strings are written a few thousand units at a time: a pair, a run of
// lone high surrogates and escapes that fall on any boundary come out whole.
TEST(JsonTextWriter, LongStringsComeOutAsQtWritesThem) {
    const QString rocket = QStringLiteral(u"🚀");
    const QString high = units({0xD83D});
    // The lengths lie around multiples of 4096. After 4095 letters the rocket's high surrogate is
    // unit 4095 and its low one unit 4096, so a cut after 4096 units would part them; the run of
    // 5000 high surrogates is longer than such a block.
    for (const qsizetype before : {4094, 4095, 4096, 8191, 12000}) {
        for (const QString& tail : {rocket, high + rocket, high.repeated(5000) + rocket,
                                    QStringLiteral("\"\n\x01"), QStringLiteral(u"ü€")}) {
            const QString text =
                QStringLiteral("a").repeated(before) + tail + QStringLiteral("z").repeated(before % 7);
            ASSERT_EQ(writtenString(text), qtString(text)) << before << " " << tail.size();
        }
    }
}

TEST(JsonTextWriter, NumbersAreWholeOrShortestRoundTrip) {
    struct Case {
        double number;
        QByteArray json;
    };
    // Whole values keep all their digits at least up to 2^53, 9007199254740992, while 1e16 takes
    // the exponent form. Minus zero loses its sign, which the comparison after reading back lets
    // pass because -0.0 == 0.0.
    const Case cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {-1.0, "-1"},
        {0.25, "0.25"},
        {0.1, "0.1"},
        {787654321.123456, "787654321.123456"},
        {-31536000.5, "-31536000.5"},
        {9007199254740991.0, "9007199254740991"},
        {9007199254740992.0, "9007199254740992"},
        {1e16, "1e+16"},
        {1e-7, "1e-07"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
    };
    for (const Case& c : cases) {
        JsonTextWriter json;
        json.number(c.number);
        const QByteArray text = json.take().value_or("(failed)");
        EXPECT_EQ(text, c.json) << c.number;
        EXPECT_EQ(QJsonDocument::fromJson("[" + text + "]").array().at(0).toDouble(), c.number)
            << c.json.data();
    }
    JsonTextWriter json;
    // The smallest qint64 has no positive counterpart, so writing a minus sign and then the
    // negated value would overflow.
    json.integer(std::numeric_limits<qint64>::min());
    EXPECT_EQ(json.take(), "-9223372036854775808");
}

TEST(JsonTextWriter, ANumberJsonCannotHoldFailsTheText) {
    for (const double number :
         {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        JsonTextWriter json;
        json.beginArray();
        json.integer(1);
        json.value(QJsonObject{{"weight", number}});
        json.endArray();
        // The bad number sits inside a QJsonObject within an array, and the failure still reaches
        // the writer. The text goes on with null in its place and both brackets closed, so the
        // text alone does not tell of the failure; failed() and take() do.
        EXPECT_TRUE(json.failed());
        EXPECT_EQ(json.text(), "[1,{\"weight\":null}]");
        EXPECT_EQ(json.take(), std::nullopt);
        // Taking empties the writer, failure included.
        json.boolean(false);
        // No comma or bracket comes before the new value, so taking has also ended the list that
        // was being written.
        EXPECT_EQ(json.take(), "false");
    }
}

TEST(JsonTextWriter, NestingKeepsKeysInWrittenOrderAndCommasBetween) {
    JsonTextWriter json;
    json.beginObject();
    json.key(u"z");
    json.beginArray();
    json.integer(1);
    json.beginObject();
    // Keys and strings come as UTF-16 in some calls and as 8-bit text in others, and both must
    // share the same state for commas and nesting.
    json.key("b");
    json.boolean(true);
    json.key("a");
    json.null();
    json.endObject();
    json.beginArray();
    json.endArray();
    json.string(u"x");
    json.endArray();
    json.key(u"a \"quoted\" key");
    json.beginObject();
    json.endObject();
    // QJsonObject members come in its own sorted order.
    json.key("value");
    json.value(QJsonObject{{"y", QJsonArray{1.5, "s", QJsonValue()}}, {"x", false}});
    json.endObject();
    EXPECT_EQ(
        json.take(),
        R"({"z":[1,{"b":true,"a":null},[],"x"],"a \"quoted\" key":{},"value":{"x":false,"y":[1.5,"s",null]}})");
}

TEST(JsonTextWriter, TheReadableFormIndentsSortsKeysByValueAndEscapesSlashes) {
    // The keys come as 10, 2, 1 and must leave as 1, 2, 10. Empty lists and objects still open
    // over several lines, with a blank one between the brackets.
    const QJsonDocument document = QJsonDocument::fromJson(
        R"({"10":{"url":"https://a/b","list":[1,2.5,true,null,[],{}]},"2":[],"1":{},"b":"x","B":"y","a":"z"})");
    const std::optional<QByteArray> text = JsonTextWriter::readableText(document.object());
    EXPECT_EQ(text, QByteArray(R"({
  "1" : {

  },
  "2" : [

  ],
  "10" : {
    "list" : [
      1,
      2.5,
      true,
      null,
      [

      ],
      {

      }
    ],
    "url" : "https:\/\/a\/b"
  },
  "a" : "z",
  "B" : "y",
  "b" : "x"
})"));
    // Blank lines, indents and escaped slashes change only the look: the text reads back as an
    // equal document.
    EXPECT_EQ(QJsonDocument::fromJson(*text), document);
    // Slashes in keys too, and in text already in UTF-8.
    JsonTextWriter json(JsonTextStyle::readable);
    json.beginObject();
    json.key(u"a/b");
    json.string("/x//");
    json.endObject();
    EXPECT_EQ(json.take(), "{\n  \"a\\/b\" : \"\\/x\\/\\/\"\n}");
}

// The list is in rising order and each pair is compared both ways, an entry with itself included,
// which must give false as sorting requires. "item2" comes before "item10x" because 2 < 10. "01"
// and "1" have equal values and "Ab", "aB" and "ab" equal letters, so a further rule has to part
// them; without one they would count as the same key.
TEST(JsonTextWriter, ReadableKeyOrderComparesDigitRunsByValueAndIgnoresCaseFirst) {
    const QStringList ordered{"",    "01", "1",  "2",  "9", "10",    "a1",     "A2",
                              "a10", "Ab", "aB", "ab", "b", "item2", "item10x"};
    for (qsizetype i = 0; i < ordered.size(); ++i) {
        for (qsizetype j = 0; j < ordered.size(); ++j) {
            EXPECT_EQ(jsonKeyReadableLess(ordered[i], ordered[j]), i < j)
                << ordered[i].toStdString() << " vs " << ordered[j].toStdString();
        }
    }
}

} // namespace
} // namespace tolva
