#include "agent_scenario.h"
#include "engine/run/run.h"
#include "engine/run/stream_refresh_throttle.h"
#include "engine/run/streamed_text_scan.h"
#include "engine/run/thinking_blocks.h"
#include "engine/run/xml_tool_call_parser.h"
#include "support/qt_printers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace std::chrono_literals;
using test::SseScript;

// ---- thinking blocks ----

// Each case streams its chunks; after every chunk the whole text so far is
// split, as the agent loop does, and compared with the expected visible and
// thinking texts (none: the thinking text is left as it was).
TEST(ThinkingBlocks, SplitTheWholeTextAfterEveryChunk) {
    struct Step {
        QString chunk;
        QString visible;
        std::optional<QString> thinking;
    };
    struct Case {
        const char* name;
        QList<Step> steps;
    };
    const Case cases[] = {
        {"a block between two words",
         {{QStringLiteral("one <thinking>two</thinking>three"), QStringLiteral("one three"),
           QStringLiteral("two")}}},
        {"two blocks join without a separator",
         {{QStringLiteral("<thinking>A</thinking>X<thinking>B</thinking>"), QStringLiteral("X"),
           QStringLiteral("AB")}}},
        {"an open block reaches to the end",
         {{QStringLiteral("<thinking>abc"), QString(), QStringLiteral("abc")}}},
        {"a closing marker alone stays visible",
         {{QStringLiteral("a</thinking>b"), QStringLiteral("a</thinking>b"), std::nullopt}}},
        {"markers are case-sensitive",
         {{QStringLiteral("<Thinking>x</Thinking>"), QStringLiteral("<Thinking>x</Thinking>"),
           std::nullopt}}},
        {"an opening marker cut over two chunks",
         {{QStringLiteral("Hi <thin"), QStringLiteral("Hi <thin"), std::nullopt},
          {QStringLiteral("king>pl"), QStringLiteral("Hi "), QStringLiteral("pl")},
          {QStringLiteral("an</thinking> there"), QStringLiteral("Hi  there"), QStringLiteral("plan")}}},
        {"a closing marker cut over two chunks",
         {{QStringLiteral("<thinking>plan</thi"), QString(), QStringLiteral("plan</thi")},
          {QStringLiteral("nking>Answer"), QStringLiteral("Answer"), QStringLiteral("plan")}}},
        {"a second block grows the thinking of the whole turn",
         {{QStringLiteral("<thinking>a</thinking>x"), QStringLiteral("x"), QStringLiteral("a")},
          {QStringLiteral("<thinking>b"), QStringLiteral("x"), QStringLiteral("ab")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString text;
        for (const Step& step : c.steps) {
            text += step.chunk;
            const ThinkingSplit split = ThinkingBlocks::split(text);
            EXPECT_EQ(split.visible, step.visible) << text.toStdString();
            EXPECT_EQ(split.thinking, step.thinking) << text.toStdString();
        }
    }
}

// ---- the refresh throttle ----

// However a text is cut into pieces, the scan kept piece by piece gives after
// every piece what splitting and searching the whole text so far gives: every
// way of cutting each text in three, and one character at a time.
TEST(StreamedTextScan, MatchesTheWholeTextHoweverItIsCut) {
    const QString texts[] = {
        QStringLiteral("Hi <thinking>plan</thinking> there <thinking>more"),
        QStringLiteral("<thinking><thinking>x</thinking></thinking>y<<thinking>"),
        QStringLiteral("a</thinking>b <thinkin <thinking>c</thinkin</thinking>d"),
        QStringLiteral("run <tool_call>{}</tool_call> then <function_call name=x>"),
        QStringLiteral("<thinking><execute>ls</execute></thinking>no call <execut"),
        QStringLiteral("<exe<thinking>x</thinking>cute> <<execute>"),
    };
    const auto expectSame = [](const StreamedTextScan& scan, const QString& text) {
        const ThinkingSplit whole = ThinkingBlocks::split(text);
        ASSERT_EQ(scan.split(), whole) << text.toStdString();
        ASSERT_EQ(scan.visibleHasToolMarkup(), XMLToolCallParser::containsXMLToolCalls(whole.visible))
            << text.toStdString();
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        for (qsizetype first = 0; first <= text.size(); ++first) {
            for (qsizetype second = first; second <= text.size(); ++second) {
                StreamedTextScan scan;
                for (const qsizetype end : {first, second, text.size()}) {
                    scan.extend(text.first(end));
                    expectSame(scan, text.first(end));
                }
            }
        }
        StreamedTextScan scan;
        for (qsizetype end = 1; end <= text.size(); ++end) {
            scan.extend(text.first(end));
            expectSame(scan, text.first(end));
        }
    }
}

TEST(StreamRefreshThrottle, RefreshesByTimeByGrowthOrAtALineBreak) {
    struct Case {
        double tokensPerSecond;
        Clock::Duration since;
        qsizetype grown;
        bool lineBreak;
        bool due;
    };
    const Case cases[] = {
        // Above 80 tokens per second: every 8 ms or 8 characters.
        {100, 7ms, 7, false, false},
        {100, 8ms, 0, false, true},
        {100, 0ms, 8, false, true},
        // Exactly 80 is the next tier: 16 ms or 16 characters.
        {80, 15ms, 15, false, false},
        {80, 16ms, 0, false, true},
        {80, 0ms, 16, false, true},
        // Exactly 40: 25 ms or 32 characters.
        {40, 24ms, 31, false, false},
        {40, 25ms, 0, false, true},
        {40, 0ms, 32, false, true},
        // 20 or slower, and before any rate: 33 ms or 32 characters.
        {20, 32ms, 31, false, false},
        {20, 33ms, 0, false, true},
        {0, 0ms, 32, false, true},
        // A line break refreshes at once.
        {0, 1ms, 1, true, true},
        {100, 0ms, -3, true, true},
        // A shrunk text (a thinking marker completed) waits for the time rule.
        {100, 0ms, -8, false, false},
        {100, 8ms, -8, false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StreamRefreshThrottle::isDue(c.since, c.grown, c.tokensPerSecond, c.lineBreak), c.due)
            << c.tokensPerSecond << " tokens/s, " << c.since.count() << " ms, " << c.grown << " characters, "
            << (c.lineBreak ? "line break" : "no line break");
    }
}

TEST(StreamRefreshThrottle, CountsCharactersFromWhereTheLastChunkEnded) {
    struct Case {
        const char* name;
        QString earlier;
        QString text;
        qsizetype count;
    };
    const Case cases[] = {
        {"first chunk", QString(), QStringLiteral("abc"), 3},
        {"plain growth", QStringLiteral("abc"), QStringLiteral("abcdef"), 6},
        {"a combining accent joins the last character", QStringLiteral("cafe"), QStringLiteral("cafe\u0301!"),
         5},
        {"the second half of a flag joins the first", QStringLiteral("go \U0001F1E9"),
         QStringLiteral("go \U0001F1E9\U0001F1EA"), 4},
        {"a shrunk text is counted whole", QStringLiteral("Hi <thin"), QStringLiteral("Hi "), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype earlierCount = StreamRefreshThrottle::characterCount(QString(), 0, c.earlier);
        EXPECT_EQ(StreamRefreshThrottle::characterCount(c.earlier, earlierCount, c.text), c.count);
    }
}

// ---- the live answer of a run ----

// What the chat shows at one redraw of the streamed answer.
struct Redraw {
    QString shown;
    QString thinking;
    bool isThinking = false;

    bool operator==(const Redraw&) const = default;
};

void PrintTo(const Redraw& redraw, std::ostream* os) {
    *os << '{' << ::testing::PrintToString(redraw.shown.toStdString()) << ", thinking "
        << ::testing::PrintToString(redraw.thinking.toStdString())
        << (redraw.isThinking ? ", still thinking}" : "}");
}

class StreamedText : public test::AgentScenario {
protected:
    void SetUp() override {
        AgentScenario::SetUp();
        start();
        h.streamingActivity.onMark = [this] {
            redraws.append({vm().streamingContent(), vm().thinkingContent(), vm().isThinking()});
        };
    }

    void answerInChunks(const QStringList& chunks) {
        SseScript answer;
        for (const QString& chunk : chunks) {
            answer.text(chunk);
        }
        script(answer.finish(QStringLiteral("stop")));
    }

    // Every redraw asked the frame loop for half a second of streaming frames.
    void expectOneMarkPerRedraw() {
        EXPECT_EQ(h.streamingActivity.periods.size(), redraws.size());
        for (const Clock::Duration period : h.streamingActivity.periods) {
            EXPECT_EQ(period, 500ms);
        }
    }

    QList<Redraw> redraws;
};

// Virtual time stands still while these answers stream, so only a line break
// or 32 new characters redraw (no rate has been measured yet). The cases run one
// after another in one chat; every run starts without thinking text.
TEST_F(StreamedText, RedrawsAtLineBreaksAndBatchesAndKeepsThinkingApart) {
    struct Case {
        const char* name;
        QStringList chunks;
        QList<Redraw> redraws;
        QString thinkingAfter;
    };
    const Case cases[] = {
        {"short chunks without a line break wait for the end of the stream",
         {QStringLiteral("Hel"), QStringLiteral("lo")},
         {},
         QString()},
        {"a line break redraws at once",
         {QStringLiteral("One\n"), QStringLiteral("Two"), QStringLiteral("\nThree")},
         {{QStringLiteral("One\n"), QString(), false}, {QStringLiteral("One\nTwo\nThree"), QString(), false}},
         QString()},
        {"32 new characters redraw",
         {QString(31, u'a'), QStringLiteral("b"), QStringLiteral("c")},
         {{QString(31, u'a') + u'b', QString(), false}},
         QString()},
        {"an opening marker cut over two chunks shows its first half until the next redraw",
         {QStringLiteral("Hi\n<thin"), QStringLiteral("king>plan"), QStringLiteral("</thinking>ok\n")},
         {{QStringLiteral("Hi\n<thin"), QString(), false},
          {QStringLiteral("Hi\nok\n"), QStringLiteral("plan"), false}},
         QStringLiteral("plan")},
        {"blank visible text keeps the model thinking",
         {QStringLiteral("<thinking>abc\n"), QStringLiteral("def</thinking>\n"), QStringLiteral("Answer\n")},
         {{QString(), QStringLiteral("abc\n"), true},
          {QStringLiteral("\n"), QStringLiteral("abc\ndef"), true},
          {QStringLiteral("\nAnswer\n"), QStringLiteral("abc\ndef"), false}},
         QStringLiteral("abc\ndef")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        redraws.clear();
        h.streamingActivity.periods.clear();
        answerInChunks(c.chunks);
        send(QStringLiteral("Go"));
        ASSERT_TRUE(finishRuns());
        EXPECT_THAT(redraws, ::testing::ElementsAreArray(c.redraws));
        expectOneMarkPerRedraw();
        EXPECT_EQ(vm().thinkingContent(), c.thinkingAfter);
        EXPECT_FALSE(vm().isThinking());
        EXPECT_EQ(vm().streamingContent(), QString());
        // The stored answer keeps the text as it streamed, thinking included.
        EXPECT_EQ(messages().last().content, c.chunks.join(QString()));
    }
}

TEST_F(StreamedText, ATurnWithoutThinkingKeepsTheThinkingOfTheTurnBefore) {
    serve(QStringLiteral("read_file"), QStringLiteral("read"));
    script(SseScript()
               .text(QStringLiteral("<thinking>read it first</thinking>"))
               .call(0, QStringLiteral("call_1"), QStringLiteral("read_file"), QStringLiteral("{}"))
               .finish(QStringLiteral("tool_calls")));
    answerInChunks({QStringLiteral("Done.\n")});
    send(QStringLiteral("Go"));
    ASSERT_TRUE(finishRuns());
    EXPECT_THAT(redraws, ::testing::ElementsAre(
                             Redraw{QStringLiteral("Done.\n"), QStringLiteral("read it first"), false}));
    EXPECT_EQ(vm().thinkingContent(), QStringLiteral("read it first"));
}

// Thinking the provider streams apart shows as thinking, before the thinking
// the text writes between markers, and is not stored as the answer.
TEST_F(StreamedText, ThinkingStreamedApartShowsAsThinkingAndStaysOutOfTheAnswer) {
    script(SseScript()
               .thinking(QStringLiteral("Plan: "))
               .thinking(QStringLiteral("answer.\n"))
               .text(QStringLiteral("<thinking>more</thinking>Answer\n"))
               .finish(QStringLiteral("stop")));
    send(QStringLiteral("Go"));
    ASSERT_TRUE(finishRuns());
    EXPECT_THAT(redraws, ::testing::ElementsAre(Redraw{QStringLiteral("Answer\n"),
                                                       QStringLiteral("Plan: answer.\nmore"), false}));
    EXPECT_EQ(vm().thinkingContent(), QStringLiteral("Plan: answer.\nmore"));
    EXPECT_EQ(messages().last().content, QStringLiteral("<thinking>more</thinking>Answer\n"));
    // Thinking is output too: 1 + 2 tokens of it, 8 of the text.
    EXPECT_EQ(vm().streamMetrics()->totalTokens(), 11);
}

TEST_F(StreamedText, RedrawsOnceTheIntervalHasPassed) {
    script(SseScript()
               .text(QStringLiteral("ab"))
               .text(QStringLiteral("cd"))
               .text(QStringLiteral("ef"))
               .finish(QStringLiteral("stop"))
               .stalledAfter(1));
    send(QStringLiteral("Go"));
    ASSERT_TRUE(pumpUntil([&] { return vm().streamMetrics()->totalTokens() == 1; }));
    EXPECT_TRUE(redraws.isEmpty());
    EXPECT_FALSE(vm().isThinking());
    // Below 20 tokens per second the answer is redrawn every 33 ms.
    h.clock.advance(33ms);
    server.releaseStalls();
    ASSERT_TRUE(finishRuns());
    EXPECT_THAT(redraws, ::testing::ElementsAre(Redraw{QStringLiteral("abcd"), QString(), false}));
    expectOneMarkPerRedraw();
}

TEST_F(StreamedText, ReportsAQuarterOfEachChunkAsTokens) {
    // 3 characters count as 1 token, 10 as 2, 9 user-perceived characters as 2.
    answerInChunks({QStringLiteral("abc"), QStringLiteral("abcdefghij"),
                    QStringLiteral("e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301")});
    send(QStringLiteral("Go"));
    ASSERT_TRUE(finishRuns());
    EXPECT_EQ(vm().streamMetrics()->totalTokens(), 5);
}

// A turn far longer than any answer: the live answer grows as far as the live
// limit, says it was cut there and no longer changes; the stored answer holds
// every piece.
TEST_F(StreamedText, ATurnPastTheLiveLimitIsShownAsFarAsItAndStoredWhole) {
    const qsizetype piece = Run::kLiveAnswerLimit / 4;
    QStringList chunks;
    for (int i = 0; i < 8; ++i) {
        chunks.append(QString(piece - 1, QChar(u'a' + i)) + u'\n');
    }
    qsizetype longest = 0;
    QObject::connect(&vm(), &ChatViewModel::streamingContentChanged, &vm(),
                     [&] { longest = std::max(longest, vm().streamingContent().size()); });
    QList<bool> cut;
    QObject::connect(&vm(), &ChatViewModel::liveAnswerCutChanged, &vm(),
                     [&] { cut.append(vm().isLiveAnswerCut()); });
    answerInChunks(chunks);
    send(QStringLiteral("Go"));
    ASSERT_TRUE(finishRuns());
    EXPECT_EQ(longest, Run::kLiveAnswerLimit);
    // Four pieces fill the limit; the fifth is the last redraw, cut at it.
    EXPECT_EQ(redraws.size(), 5);
    EXPECT_EQ(redraws.last().shown, chunks.join(QString()).left(Run::kLiveAnswerLimit));
    // Said while it streamed, and no more once the stored answer holds it all.
    EXPECT_EQ(cut, (QList<bool>{true, false}));
    EXPECT_EQ(messages().last().content, chunks.join(QString()));
}

} // namespace
} // namespace tolva
