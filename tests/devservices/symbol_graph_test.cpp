/*
 * Checks how symbol graph JSON is decoded and how a decoded graph becomes the Markdown-like API
 * summary. The decoding tests feed raw JSON to SymbolGraph::decode and look at success, single
 * fields and the encoded result. The summary tests build symbols as Qt JSON objects, decode them,
 * load the graph into a new SymbolGraphService and compare the text it returns. A service keeps
 * its first summary after a load, so tests that need different budgets or graphs must not share
 * one. The last test uses a single service on purpose to show that caching.
 */
#include "core/graphemes.h"
#include "devservices/symbol_graph.h"
#include "devservices/symbol_graph_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace tolva {
namespace {

// A minimal valid document with `symbols` and `relationships` spliced in.
QByteArray document(const char* symbols = "[]", const char* relationships = "[]", const char* extra = "") {
    // The three arguments are pasted in as raw text. `extra` lands inside the outer object after
    // the relationships value, so it must bring its own leading comma, as in `, "extra": [1]`.
    return QByteArray(R"({"module": {"name": "Kit"}, "symbols": )") + symbols + R"(, "relationships": )" +
           relationships + extra + "}";
}

// Each case changes one thing, so a wrong result points at one key. Optional keys may be absent or
// null, but a present value of the wrong type fails the whole document, even deep inside an
// optional object such as location.position.line.
TEST(SymbolGraphDecoding, FailsTheWholeDocumentOnAnyMissingOrMistypedKey) {
    // Valid on its own, so in the case that puts a broken symbol after it only the second one can
    // cause the failure. That shows bad entries are not skipped in favour of the good ones.
    const char* symbol = R"({"identifier": {"precise": "s:1"}, "kind": {"identifier": "swift.struct"}})";
    const struct {
        const char* name;
        QByteArray json;
        bool decodes;
    } cases[] = {
        {"minimal, no metadata", document(), true},
        {"unknown keys anywhere",
         document(R"([{"identifier": {"precise": "s", "x": 1}, "kind": {"identifier": "k"}, "mixins": {}}])",
                  "[]", R"(, "extra": [1])"),
         true},
        {"explicit nulls for optionals",
         document(
             R"([{"identifier": {"precise": "s"}, "kind": {"identifier": "k"}, "names": null, "accessLevel": null, "location": {"position": {"line": null}}}])"),
         true},
        {"names without title, doc lines with only ranges",
         document(
             R"([{"identifier": {"precise": "s"}, "kind": {"identifier": "k"}, "names": {"navigator": []}, "docComment": {"lines": [{"range": {}}]}}])"),
         true},
        {"relationship without targetFallback",
         document("[]", R"([{"source": "a", "target": "b", "kind": "conformsTo"}])"), true},
        {"no module", R"({"symbols": [], "relationships": []})", false},
        {"module without name", R"({"module": {}, "symbols": [], "relationships": []})", false},
        {"no symbols", R"({"module": {"name": "Kit"}, "relationships": []})", false},
        {"no relationships", R"({"module": {"name": "Kit"}, "symbols": []})", false},
        {"symbols null", R"({"module": {"name": "Kit"}, "symbols": null, "relationships": []})", false},
        {"symbol without identifier", document(R"([{"kind": {"identifier": "k"}}])"), false},
        {"identifier without precise", document(R"([{"identifier": {}, "kind": {"identifier": "k"}}])"),
         false},
        {"kind a string", document(R"([{"identifier": {"precise": "s"}, "kind": "swift.struct"}])"), false},
        {"line a string",
         document(
             R"([{"identifier": {"precise": "s"}, "kind": {"identifier": "k"}, "location": {"position": {"line": "3"}}}])"),
         false},
        {"line a fraction",
         document(
             R"([{"identifier": {"precise": "s"}, "kind": {"identifier": "k"}, "location": {"position": {"line": 1.5}}}])"),
         false},
        {"title a number",
         document(
             R"([{"identifier": {"precise": "s"}, "kind": {"identifier": "k"}, "names": {"title": 3}}])"),
         false},
        {"pathComponents holding a number",
         document(
             R"([{"identifier": {"precise": "s"}, "kind": {"identifier": "k"}, "pathComponents": ["A", 1]}])"),
         false},
        {"metadata version minor a string",
         document("[]", "[]", R"(, "metadata": {"formatVersion": {"minor": "1"}})"), false},
        {"relationship without kind", document("[]", R"([{"source": "a", "target": "b"}])"), false},
        {"second symbol broken",
         document(
             (QByteArray("[") + symbol + R"(, {"identifier": {"precise": 2}, "kind": {"identifier": "k"}}])")
                 .constData()),
         false},
        {"not JSON", "{", false},
        {"an array", "[]", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = SymbolGraph::decode(c.json);
        // The error may be read only when decoding failed, hence the conditional. A case that
        // decodes against expectation prints no description, and the trace above names it.
        EXPECT_EQ(decoded.has_value(), c.decodes)
            << (decoded ? "" : decoded.error().description().toStdString());
    }
}

TEST(SymbolGraphDecoding, KeepsTheDeclaredKeysAndEncodesThemBack) {
    // Fills optional keys at every level, since a key missing here would not be covered by the
    // round trip below. The empty object in docComment.lines stands for a line without text.
    const QByteArray json = R"({
        "metadata": {"formatVersion": {"major": 0, "minor": 6, "patch": 0}, "generator": "extractor"},
        "module": {"name": "Kit", "platform": {"architecture": "x86_64", "operatingSystem": {"name": "linux", "minimumVersion": {"major": 1}}}},
        "symbols": [{"identifier": {"precise": "s:3Kit4UserV", "interfaceLanguage": "swift"},
                     "kind": {"identifier": "swift.struct", "displayName": "Structure"},
                     "pathComponents": ["User"], "names": {"title": "User", "subHeading": [{"kind": "keyword", "spelling": "struct"}]},
                     "docComment": {"lines": [{"text": "A user."}, {}]},
                     "declarationFragments": [{"kind": "identifier", "spelling": "User", "preciseIdentifier": "s:3Kit4UserV"}],
                     "accessLevel": "public", "location": {"uri": "file:///User.swift", "position": {"line": 2, "character": 14}}}],
        "relationships": [{"source": "s:3Kit4UserV", "target": "s:SH", "kind": "conformsTo", "targetFallback": "Swift.Hashable"}]
    })";
    const auto graph = SymbolGraph::decode(json);
    // Has to be an ASSERT, because the lines below dereference the graph.
    ASSERT_TRUE(graph.has_value()) << graph.error().description().toStdString();
    EXPECT_EQ(graph->symbols[0].location->position->character, 14);
    // A line without text stays in the list with an empty optional. It is neither dropped nor
    // turned into an empty string, either of which would also change the encoded form.
    EXPECT_FALSE(graph->symbols[0].docComment->lines->at(1).text.has_value());
    // Every declared key survives the round trip; nothing is added.
    EXPECT_EQ(graph->encode(), QJsonDocument::fromJson(json).object());
}

// One symbol of `kind` named `name`.
QJsonObject symbol(const QString& kind, const QString& name, const QJsonObject& extra = {}) {
    // The precise identifier is the name with "s:" in front, so "y" gives "s:y". The golden text
    // relies on this where a symbol has no other name to show.
    QJsonObject object{
        {QStringLiteral("identifier"), QJsonObject{{QStringLiteral("precise"), QStringLiteral("s:") + name}}},
        {QStringLiteral("kind"), QJsonObject{{QStringLiteral("identifier"), kind}}},
        {QStringLiteral("names"), QJsonObject{{QStringLiteral("title"), name}}}};
    // Values in `extra` replace whole top-level keys and are not merged into them. An extra "kind"
    // must therefore repeat the identifier, or the symbol no longer decodes.
    for (auto it = extra.begin(); it != extra.end(); ++it) {
        object.insert(it.key(), it.value());
    }
    return object;
}

// Builds a new service for every call, so no summary cached by an earlier call can leak into the
// result. Both arrays are always written, even when empty, because decoding requires the keys. The
// default of 3000 tokens corresponds to the 12000 characters measured in the cut test, four to a
// token.
QString summaryOf(const QJsonArray& symbols, const QJsonArray& relationships = {}, qint64 maxTokens = 3000) {
    const auto graph = SymbolGraph::decode(
        QJsonObject{{QStringLiteral("module"), QJsonObject{{QStringLiteral("name"), QStringLiteral("Kit")}}},
                    {QStringLiteral("symbols"), symbols},
                    {QStringLiteral("relationships"), relationships}});
    EXPECT_TRUE(graph.has_value());
    SymbolGraphService service;
    service.load(*graph);
    return service.apiSummary(maxTokens);
}

const QJsonObject kPrivate{{QStringLiteral("accessLevel"), QStringLiteral("private")}};

TEST(SymbolGraphSummary, GoldenSummaries) {
    // Repeats the identifier beside the display name because this object replaces the symbol's own
    // kind. The heading then reads "Structures" where it would otherwise be "swift.structs".
    const QJsonObject structure{
        {QStringLiteral("kind"), QJsonObject{{QStringLiteral("identifier"), QStringLiteral("swift.struct")},
                                             {QStringLiteral("displayName"), QStringLiteral("Structure")}}}};
    // The excerpt is cut at 80 characters after joining the lines that have text: "First line." is
    // 11, the line break 1, and 68 of the 90 x's fill the rest. The empty object adds nothing, not
    // even a second break.
    const QJsonObject documented{
        {QStringLiteral("docComment"),
         QJsonObject{{QStringLiteral("lines"),
                      QJsonArray{QJsonObject{{QStringLiteral("text"), QStringLiteral("First line.")}},
                                 QJsonObject(), QJsonObject{{QStringLiteral("text"), QString(90, u'x')}}}}}}};
    QJsonObject documentedStructure = structure;
    for (auto it = documented.begin(); it != documented.end(); ++it) {
        documentedStructure.insert(it.key(), it.value());
    }
    // Has names but no title, so the last path component, "Inner", is shown.
    QJsonObject untitled = symbol(QStringLiteral("swift.class"), QStringLiteral("x"));
    untitled.insert(QStringLiteral("names"), QJsonObject());
    untitled.insert(QStringLiteral("pathComponents"),
                    QJsonArray{QStringLiteral("Outer"), QStringLiteral("Inner")});
    // Has neither names nor path components, which leaves the precise identifier "s:y" as the last
    // resort.
    QJsonObject bare = symbol(QStringLiteral("swift.class"), QStringLiteral("y"));
    bare.remove(QStringLiteral("names"));
    // The fragments are joined without separators and the one without a spelling is skipped. "func
    // " takes 5 of the 100 characters allowed, so 95 of the 120 f's remain.
    const QJsonObject longDeclaration{
        {QStringLiteral("declarationFragments"),
         QJsonArray{QJsonObject{{QStringLiteral("spelling"), QStringLiteral("func ")}},
                    QJsonObject{{QStringLiteral("kind"), QStringLiteral("text")}},
                    QJsonObject{{QStringLiteral("spelling"), QString(120, u'f')}}}}};

    const struct {
        const char* name;
        // Type headings count private symbols, so Bus and Hidden give "(2)" although only Bus is
        // listed. Member headings count the non-private ones, and a kind with only private
        // members, like the property here, gets no heading. An empty list of doc lines still
        // yields the dash, with nothing after it.
        QJsonArray symbols;
        // Entries come out grouped by kind, so the second conformsTo moves ahead of inheritsFrom.
        // The targetFallback is shown in place of the target when there is one, and memberOf is
        // left out.
        QJsonArray relationships;
        // The whole text is compared, including its end: a list of symbols closes with a line
        // break, the relationships section does not.
        QString expected;
    } cases[] = {
        {"only other kinds",
         {symbol(QStringLiteral("swift.init"), QStringLiteral("init")),
          symbol(QStringLiteral("swift.var"), QStringLiteral("v"))},
         {},
         QStringLiteral("## Project API Surface: Kit\n")},
        {"types, the display name and its s, doc excerpts",
         {symbol(QStringLiteral("swift.struct"), QStringLiteral("Bus"), documentedStructure),
          symbol(QStringLiteral("swift.struct"), QStringLiteral("Hidden"), kPrivate), untitled, bare,
          symbol(QStringLiteral("swift.protocol"), QStringLiteral("Drives"),
                 QJsonObject{
                     {QStringLiteral("docComment"), QJsonObject{{QStringLiteral("lines"), QJsonArray()}}}})},
         {},
         QStringLiteral("## Project API Surface: Kit\n\n### Structures (2)\n- `Bus` — First line.\n") +
             QString(68, u'x') +
             QStringLiteral(
                 "\n\n### swift.classs (2)\n- `Inner`\n- `s:y`\n\n### swift.protocols (1)\n- `Drives` — \n")},
        {"members: private ones dropped, declarations cut at 100",
         {symbol(QStringLiteral("swift.method"), QStringLiteral("hidden"), kPrivate),
          symbol(QStringLiteral("swift.method"), QStringLiteral("run"), longDeclaration),
          symbol(QStringLiteral("swift.property"), QStringLiteral("p"), kPrivate),
          symbol(QStringLiteral("swift.func"), QStringLiteral("free"))},
         {},
         QStringLiteral("## Project API Surface: Kit\n\n### swift.methods (1 non-private)\n- `func ") +
             QString(95, u'f') + QStringLiteral("`\n\n### swift.funcs (1 non-private)\n- `free`\n")},
        {"relationships, other kinds not shown",
         {},
         {QJsonObject{{QStringLiteral("source"), QStringLiteral("a")},
                      {QStringLiteral("target"), QStringLiteral("s:SH")},
                      {QStringLiteral("kind"), QStringLiteral("conformsTo")},
                      {QStringLiteral("targetFallback"), QStringLiteral("Swift.Hashable")}},
          QJsonObject{{QStringLiteral("source"), QStringLiteral("a")},
                      {QStringLiteral("target"), QStringLiteral("s:B")},
                      {QStringLiteral("kind"), QStringLiteral("inheritsFrom")}},
          QJsonObject{{QStringLiteral("source"), QStringLiteral("a")},
                      {QStringLiteral("target"), QStringLiteral("s:C")},
                      {QStringLiteral("kind"), QStringLiteral("memberOf")}},
          QJsonObject{{QStringLiteral("source"), QStringLiteral("b")},
                      {QStringLiteral("target"), QStringLiteral("s:E")},
                      {QStringLiteral("kind"), QStringLiteral("conformsTo")}}},
         QStringLiteral("## Project API Surface: Kit\n\n### Relationships\n- conformsTo: Swift.Hashable\n- "
                        "conformsTo: s:E\n- inheritsFrom: s:B")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(summaryOf(c.symbols, c.relationships).toStdString(), c.expected.toStdString());
    }
}

TEST(SymbolGraphSummary, CountsAllTypesButListsTheVisibleAmongTheFirstThirty) {
    QJsonArray forty;
    for (int i = 0; i < 40; ++i) {
        forty.append(symbol(QStringLiteral("swift.struct"), QStringLiteral("S%1").arg(i)));
    }
    const QStringList fortyLines = summaryOf(forty).split(u'\n');
    EXPECT_EQ(fortyLines[2], QStringLiteral("### swift.structs (40)"));
    EXPECT_EQ(fortyLines.filter(QRegularExpression(QStringLiteral("^- `S\\d+`$"))).size(), 30);

    // Ten private and twenty visible symbols make exactly thirty, so the limit drops none of them.
    // The heading still says 30 while the list holds 20.
    QJsonArray mixed;
    for (int i = 0; i < 10; ++i) {
        mixed.append(symbol(QStringLiteral("swift.struct"), QStringLiteral("P%1").arg(i), kPrivate));
    }
    for (int i = 0; i < 20; ++i) {
        mixed.append(symbol(QStringLiteral("swift.struct"), QStringLiteral("S%1").arg(i)));
    }
    const QStringList mixedLines = summaryOf(mixed).split(u'\n');
    EXPECT_EQ(mixedLines[2], QStringLiteral("### swift.structs (30)"));
    EXPECT_EQ(mixedLines.filter(QRegularExpression(QStringLiteral("^- `S\\d+`$"))).size(), 20);
    // The backtick is needed in the search, since a bare P also occurs in the title.
    EXPECT_FALSE(mixedLines.join(u'\n').contains(QStringLiteral("`P")));

    EXPECT_FALSE(summaryOf({symbol(QStringLiteral("swift.method"), QStringLiteral("m"), kPrivate)})
                     .contains(QStringLiteral("###")));
}

// A one-struct graph whose summary is exactly `graphemes` characters, ending in a
// family emoji (one character of several code points) when `emojiAtEnd`.
QJsonArray graphOfLength(qsizetype graphemes) {
    const QString head = QStringLiteral("## Project API Surface: Kit\n\n### swift.structs (1)\n- `");
    const QString tail = QStringLiteral("`\n");
    const QString family = QStringLiteral("👨‍👩‍👧‍👦");
    // The final 1 is the family emoji, which counts as one character though it takes 11 UTF-16
    // units. The head is 54 characters and the tail 2, so a request for 12000 needs 11943 a's.
    // Below 57 the fill would turn negative and the length would no longer match.
    const qsizetype fill = graphemes - Graphemes::count(head) - Graphemes::count(tail) - 1;
    return {symbol(QStringLiteral("swift.struct"), QString(fill, u'a') + family)};
}

TEST(SymbolGraphSummary, CutsAtTheBudgetInUserPerceivedCharacters) {
    // Exactly at the budget nothing is cut; the next call goes one character over.
    const QString whole = summaryOf(graphOfLength(12000));
    EXPECT_EQ(Graphemes::count(whole), 12000);
    EXPECT_FALSE(whole.contains(QStringLiteral("truncated")));

    const QString cut = summaryOf(graphOfLength(12001));
    ASSERT_TRUE(cut.endsWith(QStringLiteral("\n\n... (truncated)")));
    // The truncation note comes on top of the budget, so it is removed before counting. Of the
    // 12001 characters only the closing line break was lost.
    const QString kept = cut.chopped(QStringLiteral("\n\n... (truncated)").size());
    EXPECT_EQ(Graphemes::count(kept), 12000);
    // The family is the 11,999th character and survives whole; the last one kept is the backtick.
    EXPECT_TRUE(kept.endsWith(QStringLiteral("👨‍👩‍👧‍👦`")));
}

TEST(SymbolGraphService, ServesTheFirstSummaryAndFeedsThePromptOnlyWithAGraph) {
    SymbolGraphService service;
    EXPECT_EQ(service.symbolCount(), 0);
    EXPECT_EQ(service.apiSummary(3000),
              QStringLiteral("No symbol graph loaded. Run extractSymbolGraph() first."));
    // Asking twice shows the notice is stable, and the real summary after the load shows that it
    // was never cached as the first one.
    EXPECT_EQ(service.apiSummary(3000),
              QStringLiteral("No symbol graph loaded. Run extractSymbolGraph() first."));

    const auto graph = SymbolGraph::decode(document(
        R"([{"identifier": {"precise": "s:A"}, "kind": {"identifier": "swift.struct"}, "names": {"title": "A"}}])"));
    ASSERT_TRUE(graph.has_value());
    service.load(*graph);
    EXPECT_EQ(service.symbolCount(), 1);
    EXPECT_EQ(service.lastExtractedModule(), QStringLiteral("Kit"));
    const QString first = service.apiSummary(3000);
    EXPECT_EQ(first, QStringLiteral("## Project API Surface: Kit\n\n### swift.structs (1)\n- `A`\n"));
    // A smaller budget later still gets the cached, longer text.
    EXPECT_EQ(service.apiSummary(1), first);
}

} // namespace
} // namespace tolva
