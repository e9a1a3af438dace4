#include "core/graphemes.h"
#include "engine/chat_view_model.h"
#include "engine/run/stream_refresh_throttle.h"
#include "engine/run/streamed_text_scan.h"
#include "engine/run/thinking_blocks.h"
#include "engine/run/xml_tool_call_parser.h"

#include <algorithm>
#include <limits>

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

namespace {

// `text` as far as the live answer shows it: cut at kLiveAnswerLimit, never
// inside a surrogate pair.
QString liveShown(const QString& text) {
    if (text.size() <= ChatViewModel::kLiveAnswerLimit) {
        return text;
    }
    qsizetype cut = ChatViewModel::kLiveAnswerLimit;
    if (text.at(cut - 1).isHighSurrogate()) {
        --cut;
    }
    return text.first(cut);
}

// The estimate of a piece of streamed text: a quarter of its characters, at least 1.
int estimatedTokens(const QString& chunk) {
    return int(std::clamp<qsizetype>(Graphemes::count(chunk) / 4, 1, std::numeric_limits<int>::max()));
}

} // namespace

void ChatViewModel::showTurnThinking(const AgentTurn& turn, const std::optional<QString>& marked) {
    if (turn.thinking.isEmpty() && !marked) {
        return;
    }
    setThinkingContent(liveShown(turn.thinking + marked.value_or(QString())));
}

void ChatViewModel::handleStreamedThinking(AgentTurn& turn, const QString& chunk) {
    streamMetrics_.recordTokens(estimatedTokens(chunk));
    // Streamed thinking is shown, never stored: past the limit it is dropped.
    if (turn.thinking.size() >= kLiveAnswerLimit) {
        return;
    }
    turn.thinking = liveShown(turn.thinking + chunk);
    // The scan has seen all of the text while it fits the live answer.
    showTurnThinking(turn, turn.text.size() <= kLiveAnswerLimit
                               ? turn.scan.split().thinking
                               : ThinkingBlocks::split(liveShown(turn.text)).thinking);
}

void ChatViewModel::handleStreamedText(AgentTurn& turn, const QString& chunk) {
    turn.text += chunk;
    streamMetrics_.recordTokens(estimatedTokens(chunk));
    if (turn.liveAnswerFull) {
        return;
    }
    // The last refresh shows the text as far as the limit.
    const bool lastRefresh = turn.text.size() > kLiveAnswerLimit;
    turn.liveAnswerFull = lastRefresh;
    if (lastRefresh) {
        setLiveAnswerCut(true);
    }

    // A marker may arrive cut over several chunks; the scan finds it as a
    // split of the whole text would. The last refresh is of a cut text.
    ThinkingSplit split;
    bool toolMarkup = false;
    if (lastRefresh) {
        split = ThinkingBlocks::split(liveShown(turn.text));
        toolMarkup = XMLToolCallParser::containsXMLToolCalls(split.visible);
    } else {
        turn.scan.extend(turn.text);
        split = turn.scan.split();
        toolMarkup = turn.scan.visibleHasToolMarkup();
    }
    showTurnThinking(turn, split.thinking);
    const QString visible = std::move(split.visible);
    if (isThinking_ && !visible.trimmed().isEmpty()) {
        setIsThinking(false);
        streamMetrics_.setPhase(StreamMetrics::StreamPhase::streaming());
    }

    const Clock::Duration now = clock_.monotonicNow();
    const qsizetype length =
        StreamRefreshThrottle::characterCount(turn.visibleText, turn.visibleLength, visible);
    turn.visibleText = visible;
    turn.visibleLength = length;
    if (!lastRefresh &&
        !StreamRefreshThrottle::isDue(now - turn.lastDisplayTime, length - turn.lastDisplayedLength,
                                      streamMetrics_.tokensPerSecond(), chunk.contains(u'\n'))) {
        return;
    }
    turn.lastDisplayTime = now;
    turn.lastDisplayedLength = length;
    // Calls written as markup are taken from the text when the stream ends;
    // until then their blocks are only kept out of sight.
    QString shown = visible;
    if (toolMarkup) {
        XMLToolCallParser::takeToolCalls(shown);
    }
    setStreamingContent(shown);
    streamingActivity_.markStreaming(kStreamingHintPeriod);
}

void ChatViewModel::applyFinalThinkingSplit(const AgentTurn& turn, const QString& savedText) {
    ThinkingSplit split = ThinkingBlocks::split(savedText);
    setStreamingContent(liveShown(split.visible));
    showTurnThinking(turn, split.thinking);
    setIsThinking(false);
}

} // namespace tolva
