#pragma once

#include "engine/run/streamed_text_scan.h"
#include "engine/run/turn_tool_calls.h"
#include "os/clock.h"
#include "tools/tool_result.h"

#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

namespace tolva {

// A turn's calls with what they returned, handed to the result step.
struct TurnToolResults {
    QList<ToolCall> calls;
    // One per call, in call order; a call past the end was not run.
    QList<ToolResult> results;
    // The stored answer that made the calls; none when it was not stored.
    std::optional<QUuid> assistantMessageId;
    // The tool strip's generation once the turn had put its calls there.
    quint64 stripGeneration = 0;
};

// What one turn gathers from its stream.
struct AgentTurn {
    // The text as streamed, thinking written between markers and tool markup included.
    QString text;
    // What the provider streamed as thinking, apart from the text.
    QString thinking;
    // The provider's signature of the thinking behind the text, kept with it.
    std::optional<QString> textSignature;
    TurnToolCalls calls;
    // Empty until the stream reports one.
    QString finishReason;
    // When and how long the shown answer was last refreshed.
    Clock::Duration lastDisplayTime{0};
    qsizetype lastDisplayedLength = 0;
    // The visible text after the last chunk and its length in characters, so
    // the next chunk's length is counted from where this one ended.
    QString visibleText;
    qsizetype visibleLength = 0;
    // The live answer has been shown as far as Run::kLiveAnswerLimit: later
    // pieces of text only join the text.
    bool liveAnswerFull = false;
    // The model is shown thinking: from the start of the turn until its text
    // has something to show.
    bool showsThinking = false;
    // What the text holds so far, kept up to date as it streams.
    StreamedTextScan scan;
};

} // namespace tolva
