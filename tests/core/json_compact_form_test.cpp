// The compact form written straight from an object's text beside what toJson
// writes of fromJson's object, and the objects it leaves to Qt. Arbitrary bytes
// are compared the same way by fuzz/json_reader_fuzzer.cpp.
#include "core/json_compact_form.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace tolva {
namespace {

TEST(JsonCompactForm, WritesWhatToJsonWritesOfTheObject) {
    const char* const cases[] = {
        R"({})",
        R"({"path": "src/ui/chat_view.cpp","limit": 200})",
        // Keys sorted by their bytes, at every depth.
        R"({"b":[1, -2, true,false,null,{"z":1,"a":[]}],"a":{} , "B":"x/y~ ","_":0})",
        R"( {"a ":5,"aa":4,"a":3,"Z":-123456789012345}  )",
        R"({"nested":[[[]],[{}],{"k":[null]}]})",
    };
    for (const char* json : cases) {
        const QByteArray expected =
            QJsonDocument(QJsonDocument::fromJson(json).object()).toJson(QJsonDocument::Compact);
        EXPECT_EQ(jsonCompactForm(json), std::optional(expected)) << json;
    }
}

TEST(JsonCompactForm, LeavesToQtWhatItDoesNotWriteAsQtDoes) {
    const char* const cases[] = {
        // Numbers Qt writes otherwise, or that are no plain short integer.
        R"({"n":-0})",
        R"({"n":1.0})",
        R"({"n":1e2})",
        R"({"n":.5})",
        R"({"n":1234567890123456})",
        // Escapes, text beyond printable ASCII, in keys and strings.
        R"({"s":"a\nb"})",
        R"({"s\u0041":1})",
        "{\"s\":\"caf\xC3\xA9\"}",
        "{\"s\":\"a\x7F\"}",
        "{\"s\":\"\xEF\xBB\xBFmark\"}",
        // A key given twice, whose last Qt keeps.
        R"({"a":1,"a":2})",
        // No object, or not one whole text.
        R"([1])",
        R"("text")",
        R"({"a":1} {})",
        R"({"a":1)",
        R"({"a":01})",
    };
    for (const char* json : cases) {
        EXPECT_EQ(jsonCompactForm(json), std::nullopt) << json;
    }
    // Nesting beyond what it writes itself.
    EXPECT_EQ(jsonCompactForm("{\"a\":" + QByteArray(100, '[') + QByteArray(100, ']') + "}"), std::nullopt);
}

} // namespace
} // namespace tolva
