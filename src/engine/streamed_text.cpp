#include "engine/chat_view_model.h"

#include "core/graphemes.h"
#include "engine/stream_refresh_throttle.h"
#include "engine/thinking_blocks.h"
#include "engine/xml_tool_call_parser.h"

namespace tolva {

namespace {

// Each redraw keeps the interface's frames at the streaming rate this long; with
// no further redraw it falls back to its idle rate.
constexpr Clock::Duration kStreamingHintPeriod = std::chrono::milliseconds(500);

} // namespace

QString ChatViewModel::extractThinkingBlocks(const QString& text, QString& thinkingContent) {
    ThinkingSplit split = ThinkingBlocks::split(text);
    if (split.thinking) {
        thinkingContent = std::move(*split.thinking);
    }
    return std::move(split.visible);
}

void ChatViewModel::handleStreamedText(AgentTurn& turn, const QString& chunk) {
    turn.text += chunk;
    streamMetrics_.recordTokens(int(std::max<qsizetype>(Graphemes::count(chunk) / 4, 1)));

    // The whole text each time: a marker may arrive cut over several chunks.
    QString thinking = thinkingContent_;
    const QString visible = extractThinkingBlocks(turn.text, thinking);
    setThinkingContent(thinking);
    if (isThinking_ && !visible.trimmed().isEmpty()) {
        setIsThinking(false);
        streamMetrics_.setPhase(StreamMetrics::StreamPhase::streaming());
    }

    const Clock::Duration now = clock_.monotonicNow();
    const qsizetype length =
        StreamRefreshThrottle::characterCount(turn.visibleText, turn.visibleLength, visible);
    turn.visibleText = visible;
    turn.visibleLength = length;
    if (!StreamRefreshThrottle::isDue(now - turn.lastDisplayTime, length - turn.lastDisplayedLength,
                                      streamMetrics_.tokensPerSecond(), chunk.contains(u'\n'))) {
        return;
    }
    turn.lastDisplayTime = now;
    turn.lastDisplayedLength = length;
    // Calls written as markup are taken from the text when the stream ends;
    // until then their blocks are only kept out of sight.
    QString shown = visible;
    if (XMLToolCallParser::containsXMLToolCalls(shown)) {
        XMLToolCallParser::takeToolCalls(shown);
    }
    setStreamingContent(shown);
    streamingActivity_.markStreaming(kStreamingHintPeriod);
}

void ChatViewModel::applyFinalThinkingSplit(const QString& savedText) {
    QString thinking = thinkingContent_;
    setStreamingContent(extractThinkingBlocks(savedText, thinking));
    setThinkingContent(thinking);
    setIsThinking(false);
}

} // namespace tolva
