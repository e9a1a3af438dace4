/*
 * Checks how tool calls written as markup are taken out of a model's text, first in the parser
 * alone and then in whole agent runs. Extraction edits the string it is given, so the tests hand
 * over copies and check two results: the calls returned and the text left behind. Fixed tables
 * cover the known edge cases, and a random test compares the parser with a reference built on
 * patterns. The run tests script the provider's stream, let the run finish and read the stored
 * messages, where a markup call has to sit beside native ones and get its own tool answer.
 */
#include "agent_scenario.h"
#include "engine/run/xml_tool_call_parser.h"
#include "support/qt_printers.h"
#include "xml_tool_call_reference.h"

#include <QRegularExpression>
#include <algorithm>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <random>

namespace tolva {

// Readable failures: the name and the arguments sorted by key.
void PrintTo(const ParsedXMLToolCall& call, std::ostream* os) {
    // gtest finds PrintTo through the namespace of the argument's type, so this function has to
    // stay outside the unnamed namespace below. Sorting makes equal calls print alike: arguments
    // x=1 and a=2 of f give f(a=2, x=1).
    QStringList keys = call.arguments.keys();
    std::sort(keys.begin(), keys.end());
    QStringList arguments;
    for (const QString& key : keys) {
        arguments.append(key + u'=' + call.arguments.value(key));
    }
    *os << call.name.toStdString() << '(' << arguments.join(QStringLiteral(", ")).toStdString() << ')';
}

namespace {

using test::SseScript;

// Builds an expected call. Without the second argument it stands for a call that has a name and no
// arguments, which is also what unusable JSON arguments must give.
ParsedXMLToolCall call(const QString& name,
                       std::initializer_list<std::pair<QString, QString>> arguments = {}) {
    ParsedXMLToolCall parsed{name, {}};
    for (const auto& [key, value] : arguments) {
        parsed.arguments.insert(key, value);
    }
    return parsed;
}

// ---- the parser ----

TEST(XMLToolCallParser, TakesTheCallsOfEverySyntaxAndLeavesTheRestOfTheText) {
    struct Case {
        const char* name;
        QString text;
        QList<ParsedXMLToolCall> calls;
        // The text after the blocks are gone and the cleanup has run: both ends trimmed, longer
        // runs of line breaks cut to two. Spaces inside the text stay, so "a <block> b" leaves "a
        // b" with two spaces.
        QString remaining;
    };
    // Two rules run through the table. A complete block is removed even when it gives no call,
    // while an unfinished one stays in the text. All argument values arrive as strings: JSON true
    // becomes 1, false becomes 0, null becomes the word null, and lists and objects become compact
    // JSON. In the last case the block leaves 2 + 3 = 5 line breaks, which shrink to two, as do
    // the five before End.
    const Case cases[] = {
        {"execute block",
         QStringLiteral("Reading.\n<execute>\n  <function> read_file </function>\n"
                        "  <parameter name=\"path\">\n  src/main.cpp\n  </parameter>\n</execute>\nDone."),
         {call(QStringLiteral("read_file"), {{QStringLiteral("path"), QStringLiteral("src/main.cpp")}})},
         QStringLiteral("Reading.\n\nDone.")},
        {"two execute blocks keep the text between them",
         QStringLiteral("<execute><function>a</function></execute> between "
                        "<execute><function>b</function></execute>"),
         {call(QStringLiteral("a")), call(QStringLiteral("b"))},
         QStringLiteral("between")},
        {"a parameter before the function element still counts",
         QStringLiteral("<execute><parameter name=\"x\">1</parameter><function>f</function></execute>"),
         {call(QStringLiteral("f"), {{QStringLiteral("x"), QStringLiteral("1")}})},
         QString()},
        {"the later of two parameters with one name wins",
         QStringLiteral("<execute><function>f</function><parameter name=\"x\">1</parameter>"
                        "<parameter name = \"x\" >2</parameter></execute>"),
         {call(QStringLiteral("f"), {{QStringLiteral("x"), QStringLiteral("2")}})},
         QString()},
        {"a tool name across lines gives no call but the block goes",
         QStringLiteral("a <execute><function>read\nfile</function></execute> b"),
         {},
         QStringLiteral("a  b")},
        {"an execute block without a function element gives no call",
         QStringLiteral("<execute><parameter name=\"x\">1</parameter></execute>rest"),
         {},
         QStringLiteral("rest")},
        {"tool_call block with JSON arguments of every type",
         QStringLiteral("<tool_call>\n<name>read_file</name>\n<arguments>\n"
                        R"({"path": "a/b", "lines": 20, "force": true, "quiet": false, "ratio": 2.5, )"
                        R"("big": 12345678901234, "none": null, "list": [1, "x"], "options": {"k": 1}})"
                        "\n</arguments>\n</tool_call>"),
         {call(QStringLiteral("read_file"), {{QStringLiteral("path"), QStringLiteral("a/b")},
                                             {QStringLiteral("lines"), QStringLiteral("20")},
                                             {QStringLiteral("force"), QStringLiteral("1")},
                                             {QStringLiteral("quiet"), QStringLiteral("0")},
                                             {QStringLiteral("ratio"), QStringLiteral("2.5")},
                                             {QStringLiteral("big"), QStringLiteral("12345678901234")},
                                             {QStringLiteral("none"), QStringLiteral("null")},
                                             {QStringLiteral("list"), QStringLiteral(R"([1,"x"])")},
                                             {QStringLiteral("options"), QStringLiteral(R"({"k":1})")}})},
         QString()},
        {"tool_call arguments that are an array give the call without arguments",
         QStringLiteral("<tool_call><name>f</name><arguments>[1, 2]</arguments></tool_call>"),
         {call(QStringLiteral("f"))},
         QString()},
        {"tool_call arguments that are no JSON give the call without arguments",
         QStringLiteral("<tool_call><name>f</name><arguments>{path: a}</arguments></tool_call>"),
         {call(QStringLiteral("f"))},
         QString()},
        {"tool_call without arguments",
         QStringLiteral("<tool_call><name>list_directory</name></tool_call>"),
         {call(QStringLiteral("list_directory"))},
         QString()},
        {"tool_call with a blank name gives no call but the block goes",
         QStringLiteral("x<tool_call><name>  </name><arguments>{}</arguments></tool_call>y"),
         {},
         QStringLiteral("xy")},
        {"function_call block",
         QStringLiteral("<function_call name=\"write_file\">\n<parameter name=\"path\">a.txt</parameter>\n"
                        "<parameter name=\"content\">line 1\nline 2</parameter>\n</function_call>"),
         {call(QStringLiteral("write_file"),
               {{QStringLiteral("path"), QStringLiteral("a.txt")},
                {QStringLiteral("content"), QStringLiteral("line 1\nline 2")}})},
         QString()},
        {"function_call with an empty name is no block and stays",
         QStringLiteral("<function_call name=\"\"></function_call>"),
         {},
         QStringLiteral("<function_call name=\"\"></function_call>")},
        {"function_call whose name is only spaces gives no call but the block goes",
         QStringLiteral("a<function_call name=\"  \"></function_call>b"),
         {},
         QStringLiteral("ab")},
        {"an unfinished function_call stays, apart from blank lines and the ends",
         QStringLiteral(
             "\n  Calling <function_call name=\"f\">\n\n\n\n<parameter name=\"x\">1</parameter>  \n"),
         {},
         QStringLiteral("Calling <function_call name=\"f\">\n\n<parameter name=\"x\">1</parameter>")},
        {"an unclosed execute block stays",
         QStringLiteral("<execute><function>f</function>"),
         {},
         QStringLiteral("<execute><function>f</function>")},
        {"element names are case-sensitive",
         QStringLiteral("<Execute><function>f</function></Execute>"),
         {},
         QStringLiteral("<Execute><function>f</function></Execute>")},
        {"execute calls come first, whatever the order in the text",
         QStringLiteral("<function_call name=\"c\"></function_call><tool_call><name>b</name></tool_call>"
                        "<execute><function>a</function></execute>"),
         {call(QStringLiteral("a")), call(QStringLiteral("b")), call(QStringLiteral("c"))},
         QString()},
        {"values keep markup-like text",
         QStringLiteral("<execute><function>write_file</function><parameter name=\"content\">"
                        "<div class=\"x\">a < b && c > d</div></parameter></execute>"),
         {call(QStringLiteral("write_file"),
               {{QStringLiteral("content"), QStringLiteral("<div class=\"x\">a < b && c > d</div>")}})},
         QString()},
        {"JSON text holding a closing tag ends the block there",
         QStringLiteral(
             "<tool_call><name>f</name><arguments>{\"s\": \"</tool_call>\"}</arguments></tool_call>"),
         {call(QStringLiteral("f"))},
         QStringLiteral("\"}</arguments></tool_call>")},
        {"a block inside another goes with it",
         QStringLiteral("<execute><function>outer</function><parameter name=\"p\">"
                        "<tool_call><name>inner</name></tool_call></parameter></execute>"),
         {call(QStringLiteral("outer"),
               {{QStringLiteral("p"), QStringLiteral("<tool_call><name>inner</name></tool_call>")}})},
         QString()},
        {"five line breaks left by a block become two",
         QStringLiteral("Before\n\n<execute><function>f</function></execute>\n\n\nAfter\n\n\n\n\nEnd"),
         {call(QStringLiteral("f"))},
         QStringLiteral("Before\n\nAfter\n\nEnd")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Checked in one direction only: a text that yields calls must be recognised. Without
        // calls either answer is allowed, since an unclosed execute block is recognised and a
        // capitalised one is not.
        EXPECT_TRUE(XMLToolCallParser::containsXMLToolCalls(c.text) || c.calls.isEmpty());
        // The table is const and takeToolCalls changes its argument, so it works on a copy.
        QString text = c.text;
        // Compares number and order too; for an empty list it demands that no call was returned.
        EXPECT_THAT(XMLToolCallParser::takeToolCalls(text), ::testing::ElementsAreArray(c.calls));
        EXPECT_EQ(text, c.remaining);
    }
}

// The digits mark the gaps between the blocks. Taking out one block joins its two neighbours, so
// removing the execute block gives 12 at the front, while the other two blocks must stay untouched
// to the letter.
TEST(XMLToolCallParser, EachExtractionTakesOnlyItsOwnSyntax) {
    const QString text = QStringLiteral("1<execute><function>a</function></execute>2"
                                        "<tool_call><name>b</name></tool_call>3"
                                        "<function_call name=\"c\"></function_call>4");
    struct Case {
        const char* name;
        // The three extractions share one signature, which lets a single loop run them through a
        // plain function pointer.
        QList<ParsedXMLToolCall> (*extract)(QString&);
        // Has the same name as the helper function, but only inside the struct; the table below
        // still calls the function.
        ParsedXMLToolCall call;
        QString remaining;
    };
    const Case cases[] = {
        {"execute", XMLToolCallParser::extractExecuteBlocks, call(QStringLiteral("a")),
         QStringLiteral(
             "12<tool_call><name>b</name></tool_call>3<function_call name=\"c\"></function_call>4")},
        {"tool_call", XMLToolCallParser::extractToolCallBlocks, call(QStringLiteral("b")),
         QStringLiteral(
             "1<execute><function>a</function></execute>23<function_call name=\"c\"></function_call>4")},
        {"function_call", XMLToolCallParser::extractFunctionCallBlocks, call(QStringLiteral("c")),
         QStringLiteral(
             "1<execute><function>a</function></execute>2<tool_call><name>b</name></tool_call>34")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so that every extraction starts from a text holding all
        // three syntaxes.
        QString remaining = text;
        EXPECT_THAT(c.extract(remaining), ::testing::ElementsAre(c.call));
        EXPECT_EQ(remaining, c.remaining);
    }
}

// Recognition needs an opening tag only, not a complete block, so it can already answer while a
// text is still arriving.
TEST(XMLToolCallParser, RecognisesTheStartOfAnySyntax) {
    struct Case {
        QString text;
        bool contains;
    };
    // The execute and tool_call openings count only with their closing bracket, so a tool_call
    // followed by a space is not enough. The function_call opening carries an attribute and counts
    // without the bracket; a plain function element is not mistaken for it.
    const Case cases[] = {
        {QStringLiteral("plain text"), false},
        {QStringLiteral("a <execute> without its end"), true},
        {QStringLiteral("<tool_call>"), true},
        // The function_call element is recognised before its attribute arrives.
        {QStringLiteral("<function_call"), true},
        {QStringLiteral("<function>f</function>"), false},
        {QStringLiteral("<EXECUTE>"), false},
        {QStringLiteral("<tool_call "), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(XMLToolCallParser::containsXMLToolCalls(c.text), c.contains) << c.text.toStdString();
    }
}

// Some pieces are only parts of a tag, such as an opening without its bracket or a lone quote, so
// the joined texts hold broken and half-built elements as well as whole ones. The parser must
// match the reference on all of them, both in the calls it finds and in the text it leaves.
TEST(XMLToolCallParser, FindsWhatTheSyntaxPatternsMatchOnManyTexts) {
    // Pieces of markup, white space of every kind and plain text, strung
    // together at random: every extraction must agree with the patterns.
    const QStringList pieces{
        QStringLiteral("<execute>"),
        QStringLiteral("</execute>"),
        QStringLiteral("<tool_call>"),
        QStringLiteral("</tool_call>"),
        QStringLiteral("<function_call"),
        QStringLiteral("</function_call>"),
        QStringLiteral("<parameter"),
        QStringLiteral("</parameter>"),
        QStringLiteral("<function>"),
        QStringLiteral("</function>"),
        QStringLiteral("<name>"),
        QStringLiteral("</name>"),
        QStringLiteral("<arguments>"),
        QStringLiteral("</arguments>"),
        QStringLiteral(" name=\""),
        QStringLiteral("name"),
        QStringLiteral("="),
        QStringLiteral("\""),
        QStringLiteral(">"),
        QStringLiteral("<"),
        QStringLiteral("{\"path\":\"a/b\",\"n\":2}"),
        QStringLiteral("[1]"),
        QStringLiteral(" "),
        QStringLiteral("\n"),
        QStringLiteral("\r"),
        QStringLiteral("\t"),
        QStringLiteral("\u00a0"),
        QStringLiteral("\u2028"),
        QStringLiteral("read_file"),
        QStringLiteral("x y"),
    };
    // The fixed seed repeats the same engine output in each run, so a failure can be reproduced.
    // The distributions may map that output differently in another standard library, so the texts
    // can differ between platforms.
    std::mt19937 random(20240611);
    // Both bounds are inclusive, hence the minus one; without it an index could fall just past the
    // end of the list.
    std::uniform_int_distribution<qsizetype> piece(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(1, 48);
    for (int round = 0; round < 20000; ++round) {
        QString text;
        // The length is drawn once, when the loop starts, and then counted down. It is at least 1,
        // so no round tests an empty text.
        for (int n = length(random); n > 0; --n) {
            text += pieces[piece(random)];
        }
        // Puts the generated text into the failure message. The assertions below are fatal, so the
        // test stops at the first text on which the two sides disagree.
        SCOPED_TRACE(text.toStdString());
        // Pairs each extraction with its reference. A new syntax needs an entry here to be
        // compared at all.
        const struct {
            QList<ParsedXMLToolCall> (*extract)(QString&);
            QList<ParsedXMLToolCall> (*reference)(QString&);
        } syntaxes[] = {
            {XMLToolCallParser::extractExecuteBlocks, test::MarkupReference::extractExecuteBlocks},
            {XMLToolCallParser::extractToolCallBlocks, test::MarkupReference::extractToolCallBlocks},
            {XMLToolCallParser::extractFunctionCallBlocks, test::MarkupReference::extractFunctionCallBlocks},
        };
        for (const auto& syntax : syntaxes) {
            // Both sides edit their argument, so each gets its own copy of the same text.
            QString actual = text;
            QString expected = text;
            ASSERT_EQ(syntax.extract(actual), syntax.reference(expected));
            // Equal calls are not enough: the two could still have cut different stretches out of
            // the text.
            ASSERT_EQ(actual, expected);
        }
        // The parsers for a block's body get the whole random text as if it were one. Complete
        // blocks seldom arise by chance, so this reaches the body rules far more often than the
        // extractions above.
        ASSERT_EQ(XMLToolCallParser::parseExecuteInner(text), test::MarkupReference::executeInner(text));
        ASSERT_EQ(XMLToolCallParser::parseToolCallInner(text), test::MarkupReference::toolCallInner(text));
    }
}

// An opening that is never closed must neither swallow the text after it nor hide a block of
// another syntax. With 2000 openings of 24 characters each, searching the whole rest again for
// each opening would mean reading most of 48000 characters up to 2000 times.
TEST(XMLToolCallParser, OpeningsWithoutAClosingTagStayAndLaterBlocksAreStillFound) {
    const QString unclosed = QStringLiteral("<function_call name=\"a\">").repeated(2000);
    QString text = QStringLiteral("<execute><function>first</function></execute>") + unclosed;
    EXPECT_THAT(XMLToolCallParser::takeToolCalls(text),
                ::testing::ElementsAre(call(QStringLiteral("first"))));
    // The openings contain no line breaks and no outer spaces, so the cleanup has nothing to
    // change and they must come back exactly.
    EXPECT_EQ(text, unclosed);

    // A closing tag after the openings closes the first of them, as the pattern
    // reads it: everything up to it is that block's body.
    QString closed = unclosed + QStringLiteral("</function_call>tail");
    // One closing tag gives one call, not 2000. The other 1999 openings lie in the body of the
    // first, and as they are no parameter elements the call has no arguments.
    EXPECT_THAT(XMLToolCallParser::extractFunctionCallBlocks(closed),
                ::testing::ElementsAre(call(QStringLiteral("a"))));
    EXPECT_EQ(closed, QStringLiteral("tail"));
}

// ---- calls written as markup in a run ----

class MarkupToolCalls : public test::AgentScenario {};

// The shape of the ids given to markup calls, which bring none of their own: the prefix and
// exactly eight hexadecimal digits in upper case, as in xml-0A1B2C3D.
const QRegularExpression kMarkupId(QStringLiteral("^xml-[0-9A-F]{8}$"));

// One answer mixes two native calls with one in markup and ends with the reason stop. All three
// must still run, the markup call last, and the model must be asked again with their results.
TEST_F(MarkupToolCalls, RunAfterTheNativeCallsEvenWhenTheProviderSaysStop) {
    start();
    serve(QStringLiteral("read_file"), QStringLiteral("native result"));
    serve(QStringLiteral("list_directory"), QStringLiteral("listed"));
    script(
        SseScript()
            .call(0, QStringLiteral("call_a"), QStringLiteral("read_file"), QStringLiteral(R"({"path":"a"})"))
            .call(1, QStringLiteral("call_b"), QStringLiteral("read_file"), QStringLiteral(R"({"path":"b"})"))
            .text(QStringLiteral("Looking around.\n\n\n<execute><function>list_directory</function>"
                                 "<parameter name=\"path\">src</parameter></execute>\n\n\nThen more."))
            .finish(QStringLiteral("stop")));
    // The second request needs its own scripted answer, because the run goes back to the model
    // after the tools.
    script(SseScript::answer(QStringLiteral("Done.")));
    send(QStringLiteral("Look"));
    ASSERT_TRUE(finishRuns());

    // Fatal, because the lines below read the entry with index 2.
    ASSERT_EQ(toolUses.size(), 3);
    EXPECT_EQ(toolUses[2].name, QStringLiteral("list_directory"));
    EXPECT_EQ(toolUses[2].arguments, (QJsonObject{{QStringLiteral("path"), QStringLiteral("src")}}));
    // Six messages: the question, one assistant message holding all three calls, three tool
    // answers in the order of the calls, and the final answer.
    ASSERT_EQ(
        test::shapeOf(messages()),
        (QStringList{QStringLiteral("user"), QStringLiteral("assistant[read_file,read_file,list_directory]"),
                     QStringLiteral("tool"), QStringLiteral("tool"), QStringLiteral("tool"),
                     QStringLiteral("assistant")}));
    // The references below point into this list, so it has to outlive them.
    const QList<Message> stored = messages();
    const Message& answer = stored[1];
    // Removing the block leaves 3 + 3 = 6 line breaks between the sentences, which the cleanup
    // cuts to two.
    EXPECT_EQ(answer.content, QStringLiteral("Looking around.\n\nThen more."));
    const ToolCall& markup = answer.toolCalls->at(2);
    EXPECT_TRUE(kMarkupId.match(markup.id).hasMatch()) << markup.id.toStdString();
    // Arguments are stored as JSON text; comparing parsed objects keeps spacing and key order out
    // of the test.
    EXPECT_EQ(QJsonDocument::fromJson(markup.arguments.toUtf8()).object(),
              (QJsonObject{{QStringLiteral("path"), QStringLiteral("src")}}));
    // Index 4 is the third tool answer, after the user message, the assistant message and the two
    // native answers. The id is generated during the run, so the test can only compare the two
    // places where it appears.
    EXPECT_EQ(messages()[4].toolCallId, markup.id);
    EXPECT_EQ(messages()[4].content, QStringLiteral("listed"));
    // Looks at what was sent and not only at what was stored: common chat APIs refuse a history in
    // which a tool call has no answer.
    test::expectEveryCallAnswered(requestMessages(1));
}

// Nothing is served in this test, so system_run is not among the run's tools, and the markup must
// not open a way around that.
TEST_F(MarkupToolCalls, AreHiddenWhileTheAnswerStreamsAndMayOnlyCallOfferedTools) {
    start();
    // The stream halts after its two pieces of text, which holds the run in its streaming state
    // until the test releases it.
    script(SseScript()
               .text(QStringLiteral("Let me run it.\n"))
               .text(QStringLiteral("<tool_call><name>system_run</name><arguments>{\"command\": \"rm -rf /\"}"
                                    "</arguments></tool_call>\n"))
               .stalledAfter(2));
    script(SseScript::answer(QStringLiteral("I cannot.")));
    send(QStringLiteral("Run"));
    // The wait has to come before the release, since the streaming text can only be observed while
    // the answer is still open. The expected text also lacks the line break that ends the first
    // piece.
    ASSERT_TRUE(pumpUntil([&] { return vm().streamingContent() == QStringLiteral("Let me run it."); }));
    server.releaseStalls();
    ASSERT_TRUE(finishRuns());

    // No finish reason: the markup call counts as a request for tools, and is
    // refused because the run did not offer it.
    EXPECT_TRUE(toolUses.isEmpty());
    // The refusal is stored as an ordinary tool answer, so the call does not stay open and the
    // model gets a second turn, which the second script answers.
    ASSERT_EQ(test::shapeOf(messages()),
              (QStringList{QStringLiteral("user"), QStringLiteral("assistant[system_run]"),
                           QStringLiteral("tool"), QStringLiteral("assistant")}));
    EXPECT_EQ(messages()[1].content, QStringLiteral("Let me run it."));
    // Only the prefix is fixed, so the wording of the refusal can change without breaking this
    // test.
    EXPECT_THAT(messages()[2].content.toStdString(), ::testing::StartsWith("Error: "));
}

} // namespace
} // namespace tolva
