#include "engine/chat_view_model.h"

#include "core/graphemes.h"
#include "engine/xml_tool_call_parser.h"

namespace tolva {

namespace {

const QString kThinkingOpen = QStringLiteral("<thinking>");
const QString kThinkingClose = QStringLiteral("</thinking>");

Clock::Duration seconds(double value) {
    return Clock::Duration(qint64(value * 1000.0 + 0.5));
}

// The character count of `text`, walking only what it adds to `earlier` when it
// extends it; counting the whole answer at every chunk would make a turn's cost
// grow with the square of its length. The new part may still join the last
// character of `earlier` (a combining mark, the second half of a flag), so that
// character is counted again with it. A character longer than the window is
// joined from its end, which ends the same way.
qsizetype extendedCount(const QString& earlier, qsizetype earlierCount, const QString& text) {
    constexpr qsizetype kLastCharacterWindow = 64;
    if (earlier.isEmpty() || !text.startsWith(earlier)) {
        return Graphemes::count(text);
    }
    const QString last = Graphemes::suffix(earlier.right(kLastCharacterWindow), 1);
    return earlierCount - 1 + Graphemes::count(last + text.mid(earlier.size()));
}

} // namespace

QString ChatViewModel::extractThinkingBlocks(const QString& text, QString& thinkingContent) {
    if (!text.contains(kThinkingOpen)) {
        return text;
    }
    QString visible;
    QString thinking;
    QStringView rest(text);
    for (;;) {
        const qsizetype open = rest.indexOf(kThinkingOpen);
        if (open < 0) {
            break;
        }
        visible += rest.left(open);
        const QStringView after = rest.mid(open + kThinkingOpen.size());
        const qsizetype close = after.indexOf(kThinkingClose);
        if (close < 0) {
            // An open block reaches to the end of the text.
            thinking += after;
            rest = QStringView();
            break;
        }
        thinking += after.left(close);
        rest = after.mid(close + kThinkingClose.size());
    }
    visible += rest;
    thinkingContent = thinking;
    return visible;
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

    // The faster the stream, the more often and the less at a time the answer
    // is redrawn; a line break is always shown at once.
    const Clock::Duration now = clock_.monotonicNow();
    const qsizetype length = extendedCount(turn.visibleText, turn.visibleLength, visible);
    turn.visibleText = visible;
    turn.visibleLength = length;
    const double speed = streamMetrics_.tokensPerSecond();
    const bool due = now - turn.lastDisplayTime >= seconds(StreamMetrics::recommendedUpdateInterval(speed)) ||
                     length - turn.lastDisplayedLength >= StreamMetrics::recommendedBatchSize(speed) ||
                     chunk.contains(u'\n');
    if (!due) {
        return;
    }
    turn.lastDisplayTime = now;
    turn.lastDisplayedLength = length;
    QString shown = visible;
    if (XMLToolCallParser::containsXMLToolCalls(shown)) {
        XMLToolCallParser::takeToolCalls(shown);
    }
    setStreamingContent(shown);
}

void ChatViewModel::applyFinalThinkingSplit(const QString& savedText) {
    QString thinking = thinkingContent_;
    setStreamingContent(extractThinkingBlocks(savedText, thinking));
    setThinkingContent(thinking);
    setIsThinking(false);
}

} // namespace tolva
