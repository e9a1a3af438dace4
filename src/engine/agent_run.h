#pragma once

#include "core/cancellation_token.h"
#include "engine/run/run_tool_tally.h"
#include "engine/run/streamed_text_scan.h"
#include "engine/run/turn_tool_calls.h"
#include "os/clock.h"
#include "tools/offered_tools.h"
#include "tools/tool_result.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

namespace tolva {

// What one agent run holds for itself from start to end. The run writes only to
// the conversation it was started for, whichever conversation is on screen.
struct AgentRun {
    quint64 id = 0;
    CancellationToken cancellation;
    // None when no conversation was current at the start: the run's messages are
    // then dropped.
    std::optional<QUuid> conversationId;
    // The last message of the conversation when the run started. Once it is gone
    // (the send was taken back) the run has nothing left to answer.
    std::optional<QUuid> anchorMessageId;

    // Fixed by the run configuration when the run starts.
    QString prompt;
    // Exactly what may be called: the built-in tools, then the MCP tools.
    OfferedTools tools;
    // What the definitions of `tools` take of the context, counted once: a
    // count encodes them all, and every turn's request would count them twice.
    qint64 toolTokens = 0;
    // Why `tools` are fewer than the run was configured with: the model's
    // context had no room for them all.
    std::optional<QString> toolsNotice;
    qint64 stepLimit = 0;
    // The step limit, but at least 1.
    qint64 turnBound = 1;
    // Counts every turn, a repeated request included.
    qint64 turnIndex = 0;

    // What the run's own tool calls came to, for its clean-up.
    RunToolTally toolTally;
    // Stored tool message id -> the answer the model is given in its place: the
    // answers meant for the model alone (a keychain value), which the stored
    // message holds only as a note. Lives as long as the run, so later runs and
    // the conversation file see the note alone.
    QHash<QUuid, QString> modelOnlyAnswers;
    // Stored tool message id -> the images of its result, sent with it in this
    // run's requests; the stored message names them only, so the conversation
    // file stays small and later runs read the names.
    QHash<QUuid, QList<ImageAttachment>> toolResultImages;

    // The partial answer of an attempt that is being tried again: stored, but
    // left out of the retry's request. The retry takes its place once it has
    // an answer (or a partial one) of its own, so a turn leaves one answer in
    // the conversation and in the history the model is sent; a retry that
    // gets nothing leaves it where it is.
    struct RetriedPartial {
        QUuid messageId;
        QString text;
    };
    std::optional<RetriedPartial> retriedPartial;

    qint64 turnNumber() const { return turnIndex + 1; }
};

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
    // The live answer has been shown as far as kLiveAnswerLimit: later pieces
    // of text only join the text.
    bool liveAnswerFull = false;
    // What the text holds so far, kept up to date as it streams.
    StreamedTextScan scan;
};

} // namespace tolva
