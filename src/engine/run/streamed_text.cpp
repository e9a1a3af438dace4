#include "core/graphemes.h"
#include "engine/run/run.h"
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

// `text` as far as the live answer shows it: cut at kLiveAnswerLimit, never
// inside a surrogate pair.
QString liveShown(const QString& text) {
    if (text.size() <= Run::kLiveAnswerLimit) {
        return text;
    }
    qsizetype cut = Run::kLiveAnswerLimit;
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

QString Run::extractThinkingBlocks(const QString& text, QString& thinkingContent) {
    ThinkingSplit split = ThinkingBlocks::split(text);
    if (split.thinking) {
        thinkingContent = std::move(*split.thinking);
    }
    return std::move(split.visible);
}

void Run::showTurnThinking(const AgentTurn& turn, const std::optional<QString>& marked) {
    if (turn.thinking.isEmpty() && !marked) {
        return;
    }
    sink_.setThinkingContent(liveShown(turn.thinking + marked.value_or(QString())));
}

void Run::handleStreamedThinking(AgentTurn& turn, const QString& chunk) {
    services_.helpers.streamMetrics.recordTokens(estimatedTokens(chunk));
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

void Run::handleStreamedText(AgentTurn& turn, const QString& chunk) {
    StreamMetrics& metrics = services_.helpers.streamMetrics;
    turn.text += chunk;
    metrics.recordTokens(estimatedTokens(chunk));
    if (turn.liveAnswerFull) {
        return;
    }
    // The last refresh shows the text as far as the limit.
    const bool lastRefresh = turn.text.size() > kLiveAnswerLimit;
    turn.liveAnswerFull = lastRefresh;
    if (lastRefresh) {
        sink_.setLiveAnswerCut(true);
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
    if (turn.showsThinking && !visible.trimmed().isEmpty()) {
        turn.showsThinking = false;
        sink_.setIsThinking(false);
        metrics.setPhase(StreamMetrics::StreamPhase::streaming());
    }

    const Clock::Duration now = services_.clock.monotonicNow();
    const qsizetype length =
        StreamRefreshThrottle::characterCount(turn.visibleText, turn.visibleLength, visible);
    turn.visibleText = visible;
    turn.visibleLength = length;
    if (!lastRefresh &&
        !StreamRefreshThrottle::isDue(now - turn.lastDisplayTime, length - turn.lastDisplayedLength,
                                      metrics.tokensPerSecond(), chunk.contains(u'\n'))) {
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
    sink_.setStreamingContent(shown);
    services_.streamingActivity.markStreaming(kStreamingHintPeriod);
}

void Run::applyFinalThinkingSplit(const AgentTurn& turn, const QString& savedText) {
    ThinkingSplit split = ThinkingBlocks::split(savedText);
    sink_.setStreamingContent(liveShown(split.visible));
    showTurnThinking(turn, split.thinking);
    sink_.setIsThinking(false);
}

} // namespace tolva
