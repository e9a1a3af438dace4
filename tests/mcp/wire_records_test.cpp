/*
 * Checks the decoders and encoders of the wire records against literal JSON, and the JSON reader
 * against raw text. Most record tests go through checkTable(): a row's input is parsed and
 * decoded, and then either the failure's text is searched or the record is encoded again and
 * compared as compact text. Encoding again is what shows which fields a decoder keeps, drops or
 * normalises. The reader's table works on bytes, since malformed text would already fail in the Qt
 * parser that the other tables use. The tests share no state and can run in any order.
 */
#include "mcp/wire/json_rpc.h"
#include "mcp/wire/json_schema.h"
#include "mcp/wire/mcp_protocol.h"
#include "support/qt_printers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using testing::HasSubstr;

// The text is wrapped in an array, and its one element returned, so that bare values work too: "7"
// is parsed as "[7]". Text that is not valid JSON is reported as a failure, and an undefined value
// is returned.
QJsonValue parse(const char* text) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray("[") + text + "]", &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
    return document.array().at(0);
}

// QJsonObject keeps its keys sorted, so equal objects give equal text. Expected strings must list
// their keys in that order, whatever the order of the input.
QString compact(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// One row of a decoder table: the JSON given, and either the record encoded
// again (compact, keys sorted) or "fails: " and a part of the failure's text.
struct Row {
    const char* input;
    const char* expected;
};

// T has to be named by the caller, because it cannot be deduced from the lambdas. The assertions
// inside are fatal for the whole table: after a row that decodes when it should fail, or the
// reverse, the rows behind it are not run.
template<typename T>
void checkTable(std::function<Decoded<T>(const QJsonValue&)> decode,
                std::function<QJsonObject(const T&)> encode, std::initializer_list<Row> rows) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.input);
        const Decoded<T> decoded = decode(parse(row.input));
        const QString expected = QString::fromUtf8(row.expected);
        // An encoded object starts with "{", so this prefix cannot be mistaken for an expected
        // record.
        if (expected.startsWith(u"fails: ")) {
            ASSERT_FALSE(decoded.has_value());
            // mid(7) cuts off "fails: ", so "fails: id: Expected int or string" searches for "id:
            // Expected int or string". A part of the message is enough.
            EXPECT_THAT(decoded.error().description().toStdString(),
                        HasSubstr(expected.mid(7).toStdString()));
        } else {
            ASSERT_TRUE(decoded.has_value()) << decoded.error().description().toStdString();
            EXPECT_EQ(compact(encode(*decoded)), expected);
        }
    }
}

// The result is dereferenced unchecked, so the text must be one that decodes.
AnyCodableValue any(const char* text) {
    return *decodeAnyCodableValue(parse(text));
}

// A null result reads like a missing one, while [], {} and "42" are kept as they are. The version
// text is required but not compared, as the "1.0" row shows. A reply with both a result and an
// error keeps both, and unknown keys inside the error are dropped.
TEST(JsonRpcRecords, RepliesDecodeByTheirRules) {
    // An id may be a whole number, a string, null or absent; 1.5, true and [1] are refused.
    // Failures begin with the path of the field, such as "error.code", so a missing nested key can
    // be told from a missing outer one.
    checkTable<JSONRPCResponse>(
        [](const QJsonValue& v) { return decodeJSONRPCResponse(v); }, encodeJSONRPCResponse,
        {
            {R"({"jsonrpc":"2.0","id":1,"result":{"a":[1,2.5,"x",true,null]}})",
             R"({"id":1,"jsonrpc":"2.0","result":{"a":[1,2.5,"x",true,null]}})"},
            {R"({"jsonrpc":"2.0","id":1,"result":null})", R"({"id":1,"jsonrpc":"2.0"})"},
            {R"({"jsonrpc":"2.0","id":1})", R"({"id":1,"jsonrpc":"2.0"})"},
            {R"({"jsonrpc":"2.0","id":2,"result":[]})", R"({"id":2,"jsonrpc":"2.0","result":[]})"},
            {R"({"jsonrpc":"2.0","id":2,"result":{}})", R"({"id":2,"jsonrpc":"2.0","result":{}})"},
            {R"({"jsonrpc":"2.0","id":2,"result":"42"})", R"({"id":2,"jsonrpc":"2.0","result":"42"})"},
            {R"({"jsonrpc":"2.0","id":"abc"})", R"({"id":"abc","jsonrpc":"2.0"})"},
            {R"({"jsonrpc":"2.0","id":null})", R"({"jsonrpc":"2.0"})"},
            {R"({"jsonrpc":"1.0"})", R"({"jsonrpc":"1.0"})"},
            {R"({"jsonrpc":"2.0","id":3,"result":1,"error":{"code":-32601,"message":"no","extra":1}})",
             R"({"error":{"code":-32601,"message":"no"},"id":3,"jsonrpc":"2.0","result":1})"},
            {R"({"jsonrpc":"2.0","error":{"code":1,"message":"m","data":{"k":[null]}}})",
             R"({"error":{"code":1,"data":{"k":[null]},"message":"m"},"jsonrpc":"2.0"})"},
            {R"({"jsonrpc":"2.0","id":1.5})", "fails: id: Expected int or string"},
            {R"({"jsonrpc":"2.0","id":true})", "fails: id: Expected int or string"},
            {R"({"jsonrpc":"2.0","id":[1]})", "fails: id: Expected int or string"},
            {R"({"id":1})", "fails: jsonrpc: key not found"},
            {R"({"jsonrpc":2})", "fails: jsonrpc: expected a string"},
            {R"({"jsonrpc":"2.0","error":{"message":"m"}})", "fails: error.code: key not found"},
            {R"({"jsonrpc":"2.0","error":{"code":1}})", "fails: error.message: key not found"},
            {R"({"jsonrpc":"2.0","error":{"code":1.5,"message":"m"}})",
             "fails: error.code: expected a whole number"},
            {R"([1])", "fails: expected an object"},
        });
}

TEST(JsonRpcRecords, WholeNumbersAndFractionsStayApart) {
    // Neither the decoded reply nor its result is checked before use, so this helper suits only
    // texts with an array as the result.
    const auto result = [](const char* text) {
        return decodeJSONRPCResponse(parse(text))->result->toArray();
    };
    // 9223372036854775807 is the largest qint64 and stays an integer. The next number up no longer
    // fits and becomes a real. The "1" in quotes remains a string.
    const AnyCodableValue::Array values = result(
        R"({"jsonrpc":"2.0","result":[1,2.5,"x",true,null,9223372036854775807,9223372036854775808,"1"]})");
    using K = AnyCodableValue::Kind;
    const K kinds[] = {K::integer, K::real, K::string, K::boolean, K::null, K::integer, K::real, K::string};
    // The loop indexes kinds[] by position, so the sizes have to match before it starts.
    ASSERT_EQ(values.size(), std::size(kinds));
    for (qsizetype i = 0; i < values.size(); ++i) {
        EXPECT_EQ(values[i].kind(), kinds[i]) << i;
    }
    // The kind alone would not show a loss of digits: a detour through double would round this
    // value up to 2^63.
    EXPECT_EQ(values[5].toInteger(), std::numeric_limits<qint64>::max());

    EXPECT_EQ(*decodeJSONRPCId(parse("7")), JSONRPCId(qint64(7)));
    // The ids 1 and "1" differ, so a reply with one cannot be matched to a request with the other.
    EXPECT_NE(*decodeJSONRPCId(parse("1")), *decodeJSONRPCId(parse(R"("1")")));
}

TEST(JsonRpcRecords, ValuesCompareByKindAndPayload) {
    struct Case {
        AnyCodableValue a;
        AnyCodableValue b;
        bool equal;
    };
    // Key order does not count in objects, but order does count in arrays. Integer 1 and real 1.0
    // are unequal because the kind is compared as well, also deep inside an object. NaN is unequal
    // to itself, as usual for floating point, and a default value equals null.
    const Case cases[] = {
        {any(R"({"a":1,"b":2})"), any(R"({"b":2,"a":1})"), true},
        {any("[1,2]"), any("[2,1]"), false},
        {AnyCodableValue::integer(1), AnyCodableValue::real(1.0), false},
        {AnyCodableValue::real(NAN), AnyCodableValue::real(NAN), false},
        {AnyCodableValue::string(QStringLiteral("1")), AnyCodableValue::integer(1), false},
        {AnyCodableValue(), any("null"), true},
        {AnyCodableValue::object(
             {{QStringLiteral("x"), AnyCodableValue::array({AnyCodableValue::boolean(true)})}}),
         any(R"({"x":[true]})"), true},
        {any(R"({"x":[1]})"),
         AnyCodableValue::object({{QStringLiteral("x"), AnyCodableValue::array({AnyCodableValue::real(1)})}}),
         false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal)
            << compact(QJsonObject{{"a", c.a.toJson()}, {"b", c.b.toJson()}}).toStdString();
    }
}

TEST(JsonRpcRecords, OutgoingMessagesHaveTheirFixedShape) {
    // Missing params leave the key out; they are not written as null.
    EXPECT_EQ(JSONRPCMessage::request(1, QStringLiteral("tools/list"), std::nullopt),
              R"({"id":1,"jsonrpc":"2.0","method":"tools/list"})");
    // 9007199254740993 is 2^53 + 1, which a double cannot hold. It would turn into
    // 9007199254740992 if the id passed through one.
    EXPECT_EQ(JSONRPCMessage::request(9007199254740993, QStringLiteral("x"), QJsonObject{{"a", 1}}),
              R"({"id":9007199254740993,"jsonrpc":"2.0","method":"x","params":{"a":1}})");
    EXPECT_EQ(JSONRPCMessage::notification(QStringLiteral("notifications/initialized"), std::nullopt),
              R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    // A string id goes back as a string, and an empty result is still written, since a reply
    // without "result" would not count as a success.
    EXPECT_EQ(JSONRPCMessage::result(QJsonValue(QStringLiteral("s-1")), QJsonObject{}),
              R"({"id":"s-1","jsonrpc":"2.0","result":{}})");
    EXPECT_EQ(JSONRPCMessage::error(QJsonValue(4), -32601, QStringLiteral("Method not found")),
              R"({"error":{"code":-32601,"message":"Method not found"},"id":4,"jsonrpc":"2.0"})");
}

TEST(McpProtocolRecords, InitializeResultsAndCapabilities) {
    // The protocol version can be any string, even "1"; the decoder does not judge it.
    // "instructions" is dropped. A logging capability counts by its presence, so the 5 becomes {},
    // whereas tools must be an object and true is refused.
    checkTable<MCPInitializeResult>(
        [](const QJsonValue& v) { return decodeMCPInitializeResult(v); }, encodeMCPInitializeResult,
        {
            {R"({"protocolVersion":"2024-11-05","capabilities":{},"serverInfo":{"name":"s","version":"1"}})",
             R"({"capabilities":{},"protocolVersion":"2024-11-05","serverInfo":{"name":"s","version":"1"}})"},
            {R"({"protocolVersion":"2025-06-18","instructions":"x","capabilities":{"tools":{},"logging":5,
                 "resources":{"subscribe":true},"prompts":{"listChanged":false}},"serverInfo":{"name":"s","version":"1"}})",
             R"({"capabilities":{"logging":{},"prompts":{"listChanged":false},"resources":{"subscribe":true},"tools":{}},)"
             R"("protocolVersion":"2025-06-18","serverInfo":{"name":"s","version":"1"}})"},
            {R"({"protocolVersion":"1","serverInfo":{"name":"s","version":"1"}})",
             "fails: capabilities: key not found"},
            {R"({"protocolVersion":"1","capabilities":{},"serverInfo":{"name":"s"}})",
             "fails: serverInfo.version: key not found"},
            {R"({"protocolVersion":"1","capabilities":{"tools":true},"serverInfo":{"name":"s","version":"1"}})",
             "fails: capabilities.tools: expected an object"},
        });
    // The two capabilities left as nullopt must give no key at all, because a peer reads an empty
    // object as support.
    const MCPServerCapabilities capabilities{ToolsCapability{true}, std::nullopt, std::nullopt,
                                             LoggingCapability{}};
    EXPECT_EQ(compact(encodeMCPServerCapabilities(capabilities)),
              R"({"logging":{},"tools":{"listChanged":true}})");
}

TEST(McpProtocolRecords, ToolsResultsResourcesAndPrompts) {
    // A null description reads as absent, and "title" is dropped. An input schema that is an
    // object is kept unchanged, even with a list as its type, which decodeJSONSchema() refuses. A
    // schema that is no object is dropped, and the tool survives without it.
    checkTable<MCPToolDefinition>(
        [](const QJsonValue& v) { return decodeMCPToolDefinition(v); }, encodeMCPToolDefinition,
        {
            {R"({"name":"t"})", R"({"name":"t"})"},
            {R"({"name":"t","description":null,"title":"T"})", R"({"name":"t"})"},
            {R"({"description":"d"})", "fails: name: key not found"},
            {R"({"name":"t","inputSchema":{"type":["string","null"],"items":false}})",
             R"({"inputSchema":{"items":false,"type":["string","null"]},"name":"t"})"},
            {R"({"name":"t","inputSchema":true})", R"({"name":"t"})"},
        });
    // One odd block does not spoil the result: an unknown type turns into a text block that names
    // it, and type names are case-sensitive, so "Text" is unknown. Missing content reads as an
    // empty array, but content of the wrong kind fails the whole result. An isError of false is
    // kept apart from an absent one.
    checkTable<MCPToolResult>(
        [](const QJsonValue& v) { return decodeMCPToolResult(v); }, encodeMCPToolResult,
        {
            {R"({"content":[]})", R"({"content":[]})"},
            {R"({"content":[],"isError":true})", R"({"content":[],"isError":true})"},
            {R"({"content":[{"type":"text","text":"a"},{"type":"image","data":"AA==","mimeType":"image/png"},
                 {"type":"resource","resource":{"uri":"file:///x","text":"t"}}]})",
             R"({"content":[{"text":"a","type":"text"},{"data":"AA==","mimeType":"image/png","type":"image"},)"
             R"({"resource":{"text":"t","uri":"file:///x"},"type":"resource"}]})"},
            {R"({"content":[{"type":"audio","data":"AAAA","mimeType":"audio/wav"},
                 {"type":"resource_link","uri":"file:///y","name":"y","mimeType":"text/plain"}],
                 "structuredContent":{"n":1}})",
             R"({"content":[{"data":"AAAA","mimeType":"audio/wav","type":"audio"},)"
             R"({"mimeType":"text/plain","name":"y","type":"resource_link","uri":"file:///y"}],"structuredContent":{"n":1}})"},
            {R"({"content":[{"type":"video","data":"..."}]})",
             R"({"content":[{"text":"[unknown content type: video]","type":"text"}]})"},
            {R"({"content":[{"type":"Text","text":"a"}]})",
             R"({"content":[{"text":"[unknown content type: Text]","type":"text"}]})"},
            // A block that does not decode costs itself alone (modelText() names it).
            {R"({"content":[{"type":"image","data":"..."},{"type":"text","text":"a"}]})",
             R"({"content":[{"text":"a","type":"text"}]})"},
            {R"({"content":[{"type":"resource","resource":{"text":"t"}}]})", R"({"content":[]})"},
            {R"({"isError":false})", R"({"content":[],"isError":false})"},
            {R"({"content":{"type":"text"}})", "fails: content: expected an array"},
        });
    // The name is required as well as the uri; "size" is accepted and dropped.
    checkTable<MCPResource>([](const QJsonValue& v) { return decodeMCPResource(v); }, encodeMCPResource,
                            {
                                {R"({"uri":"u","name":"n","size":3})", R"({"name":"n","uri":"u"})"},
                                {R"({"uri":"u"})", "fails: name: key not found"},
                            });
    // Unlike a content block, a broken argument fails the whole prompt. The path carries its
    // index, here arguments[0].
    checkTable<MCPPrompt>(
        [](const QJsonValue& v) { return decodeMCPPrompt(v); }, encodeMCPPrompt,
        {
            {R"({"name":"p","arguments":[{"name":"a","required":true}]})",
             R"({"arguments":[{"name":"a","required":true}],"name":"p"})"},
            {R"({"name":"p","arguments":[{"required":true}]})", "fails: arguments[0].name: key not found"},
        });

    MCPToolResult result;
    result.content = {{MCPContentBlock::Text{QStringLiteral("a")}},
                      {MCPContentBlock::Image{QStringLiteral("AA=="), QStringLiteral("image/png")}},
                      {MCPContentBlock::Text{QStringLiteral("b")}}};
    // Text blocks are joined by a line break. The image between them adds nothing, not even an
    // empty line.
    EXPECT_EQ(result.textContent(), QStringLiteral("a\nb"));
    result.content = {{MCPContentBlock::Image{QStringLiteral("AA=="), QStringLiteral("image/png")}}};
    EXPECT_EQ(result.textContent(), QString());

    // The helper dereferences the decoded result, so its input has to decode as a whole; single
    // broken blocks are allowed.
    const auto modelText = [](const char* json) { return decodeMCPToolResult(parse(json))->modelText(); };
    // Media is replaced by a note with its type and decoded size. Base64 gives 3 bytes for 4
    // characters, less one for each "=": "AAAAAA==" has 8 characters and 2 signs, so 6 - 2 = 4
    // bytes, and "AA==" gives 3 - 2 = 1. An embedded text resource is written out under its uri,
    // while a link shows its name, uri and description.
    EXPECT_EQ(
        modelText(
            R"({"content":[{"type":"text","text":"a"},{"type":"image","data":"AAAAAA==","mimeType":"image/png"},
        {"type":"audio","data":"AAAA","mimeType":"audio/wav"},
        {"type":"resource","resource":{"uri":"file:///t","text":"inside"}},
        {"type":"resource","resource":{"uri":"file:///b","mimeType":"application/zip","blob":"AA=="}},
        {"type":"resource_link","uri":"file:///l","name":"l","description":"a file"}]})"),
        QStringLiteral(
            "a\n[image: image/png, 4 bytes]\n[audio: audio/wav, 3 bytes]\n[resource: file:///t]\ninside\n"
            "[resource file:///b: application/zip, 1 bytes]\n[resource link: l <file:///l>: a file]"));
    EXPECT_EQ(modelText(R"({"content":[{"type":"text","text":"it broke"}],"isError":true})"),
              QStringLiteral("Error: it broke"))
        << "a failed result reads as every failed tool's does";
    EXPECT_EQ(modelText(R"({"content":[{"type":"text","text":"n is one"}],"structuredContent":{"n":1}})"),
              QStringLiteral("n is one"))
        << "structured content that the text gives is not repeated";
    // With no content blocks, the structured content is the answer, written as compact JSON.
    EXPECT_EQ(modelText(R"({"content":[],"structuredContent":{"n":1}})"), QStringLiteral("{\"n\":1}"));
    // What server-filesystem's read_media_file answers: the image once, as a
    // block, and never its base64 as text, not even from structured content.
    const char* media = R"({"content":[{"type":"image","data":"AAAAAA==","mimeType":"image/png"}],
        "structuredContent":{"content":[{"type":"image","data":"AAAAAA==","mimeType":"image/png"}]}})";
    EXPECT_EQ(modelText(media), QStringLiteral("[image: image/png, 4 bytes]"));
    // Inside structured content the base64 strings are swapped for the same kind of note, in
    // place, and the other keys stay. This covers "data" in an image object as well as "blob".
    // Without a mimeType the note says "unknown type".
    EXPECT_EQ(modelText(R"({"content":[],"structuredContent":{"files":[{"type":"image","data":"AAAAAA==",
        "mimeType":"image/png"},{"uri":"file:///z","blob":"AA=="}]}})"),
              QStringLiteral(
                  R"({"files":[{"data":"[image: image/png, 4 bytes]","mimeType":"image/png","type":"image"},)"
                  R"({"blob":"[resource: unknown type, 1 bytes]","uri":"file:///z"}]})"));
    // The decoder leaves the broken block out of the content, yet the model is told about it. The
    // index in content[1] is the block's place in the message as sent.
    EXPECT_EQ(
        modelText(R"({"content":[{"type":"text","text":"kept"},{"type":"image","data":"AA=="}]})"),
        QStringLiteral(
            "kept\n[content block left out, it could not be read: content[1].mimeType: key not found]"));
    // A failure without any content still has to read as one, so the prefix stands alone.
    EXPECT_EQ(modelText(R"({"isError":true})"), QStringLiteral("Error: "));

    const MCPToolDefinition a{QStringLiteral("t"), QStringLiteral("one"), std::nullopt};
    const MCPToolDefinition b{QStringLiteral("t"), QStringLiteral("two"), std::nullopt};
    // The two definitions share a name and differ only in the description, so equality must look
    // beyond the name. That is what lets a changed tool be noticed.
    EXPECT_NE(a, b);
}

TEST(JsonSchemaRecords, TheSubsetIsKeptAndEverythingElseDropped) {
    // Keywords outside the subset, such as "title", "format" and "minLength", are dropped without
    // a failure. A supported keyword of an unexpected form does fail: a list as type, numbers in
    // an enum, a list as items. additionalProperties is kept at the top, where it must be a
    // Boolean, and dropped inside a property. A null default reads as no default.
    checkTable<JSONSchema>(
        [](const QJsonValue& v) { return decodeJSONSchema(v); }, encodeJSONSchema,
        {
            {R"({"type":"object","properties":{"path":{"type":"string","description":"File path to read"}},"required":["path"]})",
             R"({"properties":{"path":{"description":"File path to read","type":"string"}},"required":["path"],"type":"object"})"},
            {R"({"type":"object","title":"T","properties":{"p":{"type":"string","format":"uri","minLength":1,
                 "additionalProperties":false}}})",
             R"({"properties":{"p":{"type":"string"}},"type":"object"})"},
            {R"({})", R"({})"},
            {R"({"additionalProperties":false})", R"({"additionalProperties":false})"},
            {R"({"properties":{"p":{"enum":["a","b"],"default":3}}})",
             R"({"properties":{"p":{"default":3,"enum":["a","b"]}}})"},
            {R"({"properties":{"p":{"default":null}}})", R"({"properties":{"p":{}}})"},
            {R"({"items":{"type":"array","items":{"type":"array","items":{"type":"string"}}}})",
             R"({"items":{"items":{"items":{"type":"string"},"type":"array"},"type":"array"}})"},
            {R"({"properties":{"o":{"type":"object","properties":{"x":{"type":"number"}},"required":["x"]}}})",
             R"({"properties":{"o":{"properties":{"x":{"type":"number"}},"required":["x"],"type":"object"}}})"},
            {R"({"type":["string","null"]})", "fails: type: expected a string"},
            {R"({"additionalProperties":{}})", "fails: additionalProperties: expected a Boolean"},
            {R"({"properties":{"p":{"enum":[1,2]}}})", "fails: properties.p.enum[0]: expected a string"},
            {R"({"properties":{"p":{"items":[{"type":"string"}]}}})",
             "fails: properties.p.items: expected an object"},
            {R"({"properties":{"p":{"type":"array","items":{"type":["a"]}}}})",
             "fails: properties.p.items.type: expected a string"},
            {R"({"required":"p"})", "fails: required: expected an array"},
        });

    // Each call parses and decodes afresh, so the two values compared below have no storage in
    // common from the start.
    const auto nestedArrays = [] {
        return *decodeJSONSchemaProperty(
            parse(R"({"type":"array","items":{"type":"array","items":{"type":"string"}}})"));
    };
    const JSONSchemaProperty first = nestedArrays();
    const JSONSchemaProperty second = nestedArrays();
    EXPECT_EQ(first, second);
    // The nested items lie at different addresses although the properties are equal, so the
    // comparison above went by content and not by pointer.
    EXPECT_NE(&first.items->value(), &second.items->value());
    EXPECT_EQ(first.items->value().items->value().type, QStringLiteral("string"));
    // The default keeps its kind: 3 is an integer and not the real 3.0.
    EXPECT_EQ(decodeJSONSchemaProperty(parse(R"({"default":3})"))->defaultValue, AnyCodableValue::integer(3));
}

} // namespace
} // namespace tolva

namespace tolva {
namespace {

TEST(JsonValueReader, ReadsJsonTextAsItsKindsAndRefusesTheRest) {
    struct Case {
        // A QByteArray can hold the generated input of the depth row and bytes that are not valid
        // UTF-8.
        QByteArray input;
        const char* expected; // compact Qt form, or "fails: " and part of the error
    };
    // Of duplicate keys the last one wins, and a byte that is not UTF-8 becomes U+FFFD. A number
    // too large for a double is refused, but one too small becomes 0. Offsets count from 0: in
    // "[1,]" the bracket at 3 is the invalid value, and in "01" the 0 is a complete value, so the
    // 1 at offset 1 is garbage. The last row opens one array too many and must fail for its depth,
    // before the end of the text is noticed.
    const Case cases[] = {
        {R"( {"a":[1,2.5,"x",true,false,null],"b":{}} )", R"({"a":[1,2.5,"x",true,false,null],"b":{}})"},
        {R"({"k":1,"k":2})", R"({"k":2})"},
        {R"(["\"\\\/\b\f\n\r\t", "caf\u00e9", "\ud83d\ude00"])",
         "[\"\\\"\\\\/\\b\\f\\n\\r\\t\",\"café\",\"😀\"]"},
        {"[\"a\xff\"]", "[\"a\xef\xbf\xbd\"]"},
        {"[-0, 0.5e1, 1E-2, -12]", "[0,5,0.01,-12]"},
        {"1e400", "fails: Unsupported JSON type"},
        {"[1,]", "fails: invalid value at offset 3"},
        {R"({"a" 1})", "fails: expected ':'"},
        {"01", "fails: garbage after the value at offset 1"},
        {"tru", "fails: invalid literal"},
        {"[\"a\x01\"]", "fails: control character in string"},
        {R"(["\u12"])", "fails: invalid escape"},
        {R"(["\q"])", "fails: invalid escape"},
        {"{}x", "fails: garbage after the value"},
        {"[1.]", "fails: invalid number"},
        {"[-]", "fails: invalid value at offset 2"},
        {"[1e-400]", "[0]"},
        {"", "fails: unexpected end of text"},
        {"\"open", "fails: unterminated string"},
        {QByteArray(kMaxJsonDepth + 1, '['), "fails: nested too deep"},
    };
    for (const Case& c : cases) {
        // The input is cut to 40 bytes because the depth row would flood the trace.
        SCOPED_TRACE(c.input.left(40).toStdString());
        const JsonReadResult result = readJsonValue(c.input);
        const QString expected = QString::fromUtf8(c.expected);
        if (expected.startsWith(u"fails: ")) {
            ASSERT_FALSE(result.value.has_value());
            EXPECT_THAT(result.error.toStdString(), HasSubstr(expected.mid(7).toStdString()));
        } else {
            ASSERT_TRUE(result.value.has_value()) << result.error.toStdString();
            // fromVariant() takes an object or an array alike, so no branch is needed. It gives an
            // empty document for a bare value, which is why the rows that succeed have an object
            // or an array outermost.
            EXPECT_EQ(QString::fromUtf8(QJsonDocument::fromVariant(result.value->toJson().toVariant())
                                            .toJson(QJsonDocument::Compact)),
                      expected);
        }
    }
    const auto values =
        readJsonValue("[1, 1.0, 9223372036854775807, 9223372036854775808, 1e3]").value->toArray();
    using K = AnyCodableValue::Kind;
    EXPECT_EQ(values[0].kind(), K::integer);
    // The way a number is written decides its kind: 1.0 and 1e3 are whole but become reals,
    // because they have a fraction or an exponent.
    EXPECT_EQ(values[1].kind(), K::real);
    // The largest qint64 must arrive exactly; one more, in the next element, falls back to a real.
    EXPECT_EQ(values[2].toInteger(), std::numeric_limits<qint64>::max());
    EXPECT_EQ(values[3].kind(), K::real);
    EXPECT_EQ(values[4].kind(), K::real);
    // The limit is inclusive: exactly kMaxJsonDepth nested arrays are read without an error, while
    // the table above shows that one more is refused.
    EXPECT_EQ(readJsonValue(QByteArray(kMaxJsonDepth, '[') + QByteArray(kMaxJsonDepth, ']')).error,
              QString());
}

} // namespace
} // namespace tolva
