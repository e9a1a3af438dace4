/*
 * Checks the JSON layer with a small record that has one field of each supported kind. Text is
 * parsed into a QJsonValue, JsonDecoder reads the fields from it, and the result is either the
 * whole record or an error with the path of the fault. The last tests cover the writing side and
 * the mapping between enumerations and their text.
 */
#include "core/json_coding.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace tolva {
namespace {

enum class Shade { light, dark };

} // namespace

// A specialization has to stand in a namespace that encloses its template, so the unnamed
// namespace is closed before it and opened again afterwards.
template<> struct RawValues<Shade> {
    static constexpr std::pair<Shade, std::u16string_view> table[] = {{Shade::light, u"light"},
                                                                      {Shade::dark, u"dark"}};
};

namespace {

struct Sample {
    QString name;
    std::optional<QString> note;
    bool flag = false;
    Date when;
    QUuid id;
    Shade shade = Shade::light;
    QList<QString> tags;
};

// The getters return plain values and not errors, so the decoder holds on to a fault until
// finish(), which yields either the record or that error. The path says where the value sits in
// the document and becomes the start of the error's path.
Decoded<Sample> decodeSample(const QJsonValue& value, const QString& path = {}) {
    JsonDecoder d(value, path);
    Sample s;
    s.name = d.string(QStringLiteral("name"));
    s.note = d.optionalString(QStringLiteral("note"));
    s.flag = d.boolean(QStringLiteral("flag"));
    s.when = d.date(QStringLiteral("when"));
    s.id = d.uuid(QStringLiteral("id"));
    s.shade = d.enumeration<Shade>(QStringLiteral("shade"));
    s.tags = d.stringArray(QStringLiteral("tags"));
    return d.finish(std::move(s));
}

QJsonValue json(const char* text) {
    return parseJson(QByteArray(text)).value();
}

// The tests below change this record by replacing pieces of its text, so spelling and spacing have
// to match theirs. It leaves out "note" and carries the unknown key "extra".
constexpr const char* kValid =
    R"({"name":"n","flag":true,"when":-1.5,"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","shade":"dark","tags":["a"],"extra":1})";

TEST(JsonDecoderTest, ReadsEveryFieldAndIgnoresExtraKeys) {
    const auto sample = decodeSample(json(kValid));
    ASSERT_TRUE(sample) << sample.error().description().toStdString();
    EXPECT_EQ(sample->name, QStringLiteral("n"));
    EXPECT_EQ(sample->note, std::nullopt);
    EXPECT_TRUE(sample->flag);
    EXPECT_EQ(sample->when.referenceSeconds(), -1.5);
    EXPECT_EQ(uuidText(sample->id), QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
    EXPECT_EQ(sample->shade, Shade::dark);
    EXPECT_EQ(sample->tags, QList<QString>{QStringLiteral("a")});
}

TEST(JsonDecoderTest, FailsTheRecordWithThePathOfTheFirstFault) {
    struct Case {
        const char* label;
        const char* replaceKey;
        const char* replacement;
        const char* expectedPath;
    };
    // Each replacement has to leave valid JSON with a single fault, which is why the first one
    // also removes the comma. QUuid itself accepts braces, so refusing them is up to the decoder.
    const Case cases[] = {
        {"missing required", "\"flag\":true,", "", "[0].flag"},
        {"Boolean as text", "\"flag\":true", "\"flag\":\"true\"", "[0].flag"},
        {"date as text", "\"when\":-1.5", "\"when\":\"0\"", "[0].when"},
        {"braced UUID", "\"id\":\"e621e1f8-c36c-495a-93fc-0c247a3e6e5f\"",
         "\"id\":\"{e621e1f8-c36c-495a-93fc-0c247a3e6e5f}\"", "[0].id"},
        {"unknown enumeration text", "\"shade\":\"dark\"", "\"shade\":\"Dark\"", "[0].shade"},
        {"optional present with another type", "\"extra\":1", "\"note\":5", "[0].note"},
        {"array element of another type", "[\"a\"]", "[\"a\",2]", "[0].tags[1]"},
    };
    for (const Case& c : cases) {
        // The array around the record gives the [0] in the expected paths. In the last case the 2
        // is the second tag, hence [0].tags[1].
        QByteArray text = "[" + QByteArray(kValid) + "]";
        text.replace(c.replaceKey, c.replacement);
        const auto list = decodeJsonArray<Sample>(json(text.constData()), decodeSample);
        ASSERT_FALSE(list) << c.label;
        EXPECT_EQ(list.error().path, QString::fromLatin1(c.expectedPath)) << c.label;
    }
}

TEST(JsonDecoderTest, NullOrMissingOptionalIsNone) {
    QByteArray text(kValid);
    text.replace("\"extra\":1", "\"note\":null");
    const auto sample = decodeSample(json(text.constData()));
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->note, std::nullopt);
}

TEST(JsonDecoderTest, SyntaxErrorsAndNonObjectsFail) {
    EXPECT_FALSE(parseJson("[1,"));
    EXPECT_FALSE(decodeSample(QJsonValue(3)));
    // An object isn't taken for a list, while an empty array is a valid list without elements.
    EXPECT_FALSE((decodeJsonArray<Sample>(json("{}"), decodeSample)));
    EXPECT_TRUE((decodeJsonArray<Sample>(json("[]"), decodeSample)).value().isEmpty());
}

TEST(JsonEncodeTest, WritesDatesAsNumbersAndUuidsUpperCase) {
    QJsonObject object;
    object.insert(QStringLiteral("when"), JsonEncode::date(Date::fromReferenceSeconds(-1)));
    object.insert(QStringLiteral("id"),
                  JsonEncode::uuid(QUuid::fromString(u"e621e1f8-c36c-495a-93fc-0c247a3e6e5f")));
    // An empty optional leaves its key out instead of writing null. QJsonObject sorts its keys, so
    // id comes before when in the output although it was inserted later.
    JsonEncode::insertIfPresent(object, QStringLiteral("none"), std::optional<QString>());
    JsonEncode::insertIfPresent(object, QStringLiteral("some"), std::optional<QString>(QStringLiteral("x")));
    EXPECT_EQ(JsonEncode::compact(object),
              QByteArray(R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","some":"x","when":-1})"));
}

TEST(RawEnumTest, TextRoundTripsAndUnknownTextGivesNoValue) {
    EXPECT_EQ(rawValue(Shade::dark), QStringLiteral("dark"));
    EXPECT_EQ(fromRaw<Shade>(u"light"), Shade::light);
    EXPECT_EQ(fromRaw<Shade>(u"LIGHT"), std::nullopt);
    // The cases come in the order of the RawValues table.
    EXPECT_EQ(allCases<Shade>(), (std::vector<Shade>{Shade::light, Shade::dark}));
}

} // namespace
} // namespace tolva
