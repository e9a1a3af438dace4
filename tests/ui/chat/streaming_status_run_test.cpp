// The streaming row on a real run: the chat view model answered by a loopback
// provider, time taken from the virtual clock, and the status line and the
// thinking header read as a user would read them at each redraw.
#include "engine/agent_scenario.h"
#include "ui/chat/message_list_view.h"
#include "ui/chat/premium_streaming_row.h"
#include "ui/chat/thinking_indicator_view.h"
#include "ui/kit/theme_manager.h"

#include <QLabel>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using test::SseScript;

class StreamingStatusRun : public test::AgentScenario {
protected:
    ThemeManager theme{h.defaults};
    BlockViewContext blocks{.theme = &theme};
};

// The thinking header of the streaming row the message list makes, as it reads
// now: its count, and whether it still counts.
struct ThinkingShown {
    QString count;
    bool counting = false;
    QString text;
    bool operator==(const ThinkingShown&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const ThinkingShown& shown) {
        return out << shown.count.toStdString() << (shown.counting ? " counting " : " frozen ")
                   << shown.text.toStdString();
    }
};

TEST_F(StreamingStatusRun, ThinkingThenARateThenDoneAndTheThinkingTimeStays) {
    ChatViewModel& model = start();
    StreamMetrics& metrics = *model.streamMetrics();
    // Every status the line shows, in order, each once.
    QStringList seen;
    PremiumStreamingRow row(theme, model, blocks, model.streamingContent(), model.agentMode(), metrics,
                            h.clock);
    // Fed the way the message list feeds it.
    QObject::connect(&model, &ChatViewModel::streamingContentChanged, &row,
                     [&] { row.setContent(model.streamingContent()); });
    for (const auto signal : {&StreamMetrics::phaseChanged, &StreamMetrics::tokensPerSecondChanged,
                              &StreamMetrics::elapsedTimeChanged}) {
        // Connected after the line's own refresh, so it reads what was just drawn.
        QObject::connect(&metrics, signal, &row, [&] {
            const QString text = row.statusLine().text();
            if (seen.isEmpty() || seen.last() != text) {
                seen.append(text);
            }
        });
    }
    row.show();

    SseScript answer;
    answer.text(u"<thinking>The fixture writes its config after the test reads it."_s)
        .text(u"</thinking>Move the"_s)
        .text(u" write into"_s)
        .text(u" SetUp."_s)
        .finish(u"stop"_s);
    script(answer.stalledAfter(1));
    send(u"Why does the config test fail?"_s);
    ASSERT_TRUE(server.waitForStalls(1));
    ASSERT_TRUE(pumpUntil([&] { return model.thinkingContent().contains(u"fixture"); }));
    ASSERT_NE(row.thinking(), nullptr);
    EXPECT_TRUE(row.thinking()->isActive());

    h.clock.advance(75s);
    EXPECT_EQ(row.thinking()->elapsedLabel().text(), u"1m 15s"_s);
    EXPECT_EQ(row.statusLine().text(), u"Thinking \u00B7 1m 15s"_s)
        << "only thinking so far, no rate from a single piece";

    // From here each streamed piece arrives half a second after the one before.
    QObject::connect(&metrics, &StreamMetrics::totalTokensChanged, &row, [&] { h.clock.advance(500ms); });
    server.releaseStalls();
    ASSERT_TRUE(finishRuns());

    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.first(), u"Thinking..."_s);
    const QRegularExpression withRate(u"^Generating \u00B7 [1-9][0-9]* tok/s \u00B7 1m 1[56]s$"_s);
    const auto rated =
        std::ranges::find_if(seen, [&](const QString& text) { return withRate.match(text).hasMatch(); });
    ASSERT_NE(rated, seen.end()) << seen.join(u" | "_s).toStdString();
    EXPECT_EQ(seen.last(), u"Done in 1m 16s"_s) << seen.join(u" | "_s).toStdString();

    // Nothing takes the finished state or the thinking time away later.
    h.clock.advance(10s);
    EXPECT_EQ(row.statusLine().text(), u"Done in 1m 16s"_s);
    ASSERT_NE(row.thinking(), nullptr);
    EXPECT_FALSE(row.thinking()->isActive());
    EXPECT_EQ(row.thinking()->elapsedLabel().text(), u"1m 15s"_s);
    EXPECT_EQ(row.thinking()->formattedElapsed(), u"1m 15s"_s);
}

// The count is of the thinking alone: the wait for an answer, a tool's run and
// the wait before a retry are not thinking, a new answer's thinking counts
// afresh, and the figure beside "Done" is the last answer's thinking, however
// often the list made its row again.
TEST_F(StreamingStatusRun, TheThinkingCountStopsWithTheThinkingAndNeverCountsAWait) {
    ChatViewModel& model = start();
    MessageListView list(MessageListDependencies{
        .viewModel = model, .theme = theme, .clock = h.clock, .defaults = h.defaults});
    list.resize(800, 600);
    list.show();
    const auto shown = [&] {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ThinkingIndicatorView* thinking = nullptr;
        for (PremiumStreamingRow* row : list.findChildren<PremiumStreamingRow*>()) {
            thinking = row->isVisible() ? row->thinking() : thinking;
        }
        return thinking ? ThinkingShown{thinking->elapsedLabel().text(), thinking->isActive(),
                                        model.thinkingContent()}
                        : ThinkingShown{u"no header"_s};
    };
    serve(u"read_file"_s, u"contents"_s);

    // A turn that thinks and calls a tool, then one that thinks and answers.
    test::ScriptedResponse call =
        SseScript::toolCall(u"c1"_s, u"read_file"_s, u"{\"path\":\"a\"}"_s).response();
    call.chunks.prepend(SseScript().thinking(u"Read the file first."_s).response().chunks.first());
    call.stallAfterChunks = 1;
    script(call);
    script(SseScript()
               .thinking(u"It reads fine."_s)
               .text(u"The file is fine."_s)
               .finish(u"stop"_s)
               .stalledAfter(1));
    send(u"Check a"_s);
    ASSERT_TRUE(server.waitForStalls(1));
    ASSERT_TRUE(pumpUntil([&] { return !model.thinkingContent().isEmpty(); }));
    h.clock.advance(5s);
    EXPECT_EQ(shown(), (ThinkingShown{u"5s"_s, true, u"Read the file first."_s}));
    server.releaseStalls();
    ASSERT_TRUE(server.waitForStalls(1));
    ASSERT_TRUE(pumpUntil([&] { return model.thinkingContent() == u"It reads fine."_s; }));
    h.clock.advance(2s);
    server.releaseStalls();
    ASSERT_TRUE(finishRuns());
    h.clock.advance(3s);
    EXPECT_EQ(shown(), (ThinkingShown{u"2s"_s, false, u"It reads fine."_s}));

    // An answer cut while it thinks, retried after a wait.
    SseScript cut;
    cut.thinking(u"Look again."_s).thinking(u" And again."_s).finish(u"stop"_s);
    test::ScriptedResponse broken = cut.stalledAfter(1);
    broken.disconnectAfterChunks = 2;
    script(broken);
    script(SseScript().thinking(u"Once more."_s).text(u"Still fine."_s).finish(u"stop"_s).stalledAfter(1));
    send(u"And now?"_s);
    ASSERT_TRUE(server.waitForStalls(1));
    ASSERT_TRUE(pumpUntil([&] { return model.thinkingContent() == u"Look again."_s; }));
    h.clock.advance(5s);
    server.releaseStalls();
    ASSERT_TRUE(pumpUntil([&] { return model.retryNote().has_value(); }));
    EXPECT_EQ(shown(), (ThinkingShown{u"5s"_s, false, u"Look again. And again."_s}));
    h.clock.advance(10s);
    ASSERT_TRUE(pumpUntil([&] { return !model.retryNote().has_value(); }));
    ASSERT_TRUE(server.waitForStalls(1));
    ASSERT_TRUE(pumpUntil([&] { return model.thinkingContent() == u"Once more."_s; }));
    h.clock.advance(2s);
    server.releaseStalls();
    ASSERT_TRUE(finishRuns());
    EXPECT_EQ(shown(), (ThinkingShown{u"2s"_s, false, u"Once more."_s}));
}

} // namespace
} // namespace tolva
