#pragma once

#include "brain/activity_store.h"
#include "core/cancellation_token.h"
#include "core/conversation.h"
#include "core/conversation_tool_calls.h"
#include "core/lsp_diagnostic.h"
#include "core/project_file_follower.h"
#include "engine/run/agent_turn.h"
#include "engine/run/follow_up_generator.h"
#include "engine/run/run_helpers.h"
#include "engine/run/run_host.h"
#include "engine/run/run_learning.h"
#include "engine/run/run_sink.h"
#include "engine/run/run_tool_tally.h"
#include "engine/run/streaming_activity.h"
#include "engine/run/task_notifier.h"
#include "os/clock.h"
#include "providers/multi_provider_ai_service.h"
#include "providers/stream_error.h"
#include "tools/tool_result.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>
#include <memory>
#include <optional>

namespace tolva {

// What a run works with besides its host and sink; all of it outlives the
// run, or at least the host.
struct RunServices {
    Clock& clock;
    // Streams each turn's answer with its own current model.
    MultiProviderAIService& provider;
    RunHelpers& helpers;
    ActivityStore& activity;
    // Hears of the files the run's tools read or write.
    ProjectFileFollower& projectFiles = ProjectFileFollower::none();
    // The language server's diagnostics, which the confidence assessment reads.
    const LSPDiagnosticsSource& diagnostics = LSPDiagnosticsSource::none();
    RunLearning& learning = RunLearning::none();
    const FollowUpGenerator& followUps = FollowUpGenerator::none();
    TaskNotifier& notifier = TaskNotifier::none();
    // Hears of every redraw of the streamed answer.
    StreamingActivity& streamingActivity = StreamingActivity::none();
};

// Which run this is, bound when it was asked for.
struct RunTicket {
    quint64 id = 0;
    // The run looks at it at its cancellation checks.
    CancellationToken cancellation;
    // None when no conversation was current at the start: the run's
    // messages are then dropped.
    std::optional<QUuid> conversationId;
    // The last message of the conversation when the run was asked for.
    // Once it is gone (the send was taken back) the run has nothing left
    // to answer.
    std::optional<QUuid> anchorMessageId;
};

// One agent run: from its plan, turn after turn (the request, the stream read
// to its end, the answer stored, the calls run together and their results
// stored in call order, a failed request tried again), to the step limit, a
// stop or the model's last word, and the clean-up after a normal end. It writes
// only to the conversation it was started for, whichever is on screen, asks its
// host for everything it does not hold itself, and shows what it does through
// its sink. GUI thread only.
//
// Its code is split by step: the loop and the end of a turn in run.cpp, the
// streamed text in streamed_text.cpp, stream failures in stream_failure.cpp,
// tool results in tool_results.cpp, its hold on its conversation in
// run_conversation.cpp and the clean-up in run_closing.cpp.
class Run {
public:
    // The most of a turn's text, and of its streamed thinking, that the live
    // answer and thinking show while it streams, in UTF-16 code units: a turn
    // that grows past it is shown as far as it, and the rest of its text comes
    // with the stored answer. Far beyond any answer a model writes, it keeps a
    // flood of text from being split, copied and drawn again at every piece.
    static constexpr qsizetype kLiveAnswerLimit = 64 * 1024;
    // What the run keeps of every tool result it stores.
    static constexpr qsizetype kToolResultChars = 12000;
    // The stored answer of a call that was still running when the host closed.
    inline static const QString& kCallInterruptedResult = ConversationToolCalls::kInterruptedResult;

    // The visible text: `text` without its "<thinking>" blocks. When it holds
    // one, `thinkingContent` becomes the blocks' insides, joined; otherwise it
    // is left alone.
    static QString extractThinkingBlocks(const QString& text, QString& thinkingContent);

    // `hostAlive` expires when the host goes, and with it the sink and what
    // the host gave of the services: from then on the run touches none of them
    // and returns at its next step.
    Run(RunTicket ticket, RunHost& host, RunSink& sink, RunServices services,
        std::weak_ptr<const bool> hostAlive);
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    quint64 id() const { return ticket_.id; }

    // The whole run; the sink hears runEnded() once it is over, unless the
    // host went first.
    QCoro::Task<> execute();

    // The host closes while the run is still going: the calls running get an
    // answer in the conversation, and the answer streaming is kept as a
    // partial answer, as a stream cut short would leave it.
    void answerInterruptedToolCalls();
    void keepInterruptedAnswer();
    // The conversation whose calls are running now (or whose history is being
    // read after them).
    std::optional<QUuid> conversationOfRunningCalls() const;

private:
    enum class TurnEnd { nextTurn, cleanUp, quiet };
    class Closing;

    // ---- the loop (run.cpp) ----
    QCoro::Task<> runAgentLoop();
    // Opens the turn's stream and reads it to its end; the error it failed
    // with, if any.
    QCoro::Task<std::optional<StreamError>> readTurnStream(AgentTurn& turn);
    // After the stream: stores the answer and runs its calls.
    QCoro::Task<TurnEnd> finishTurn(AgentTurn& turn);
    // The turn's calls, run together: one result per call, in call order. A
    // call that names no tool is answered so without running.
    QCoro::Task<QList<ToolResult>> runTurnToolCalls(QList<ToolCall> calls);
    void endCancelledTurn(const AgentTurn& turn, const QString& savedText, const QList<ToolCall>& calls);
    // The calls of a stored answer that are not run, each answered so.
    void answerCallsNotRun(const QList<ToolCall>& calls);
    Message assistantMessage(const QString& content, const QList<ToolCall>& calls,
                             std::optional<QString> thoughtSignature = std::nullopt) const;
    qint64 turnNumber() const { return turnIndex_ + 1; }
    bool isGone() const { return hostAlive_.expired(); }

    // ---- streamed text (streamed_text.cpp) ----
    void handleStreamedText(AgentTurn& turn, const QString& chunk);
    void handleStreamedThinking(AgentTurn& turn, const QString& chunk);
    // The turn's thinking on show: what came as thinking, then what its text
    // wrote between markers (`marked`); with neither, the thinking shown stays.
    void showTurnThinking(const AgentTurn& turn, const std::optional<QString>& marked);
    void applyFinalThinkingSplit(const AgentTurn& turn, const QString& savedText);

    // ---- stream failures (stream_failure.cpp) ----
    QCoro::Task<TurnEnd> handleStreamFailure(QString partialAnswer, StreamError error, int attempt);
    // Takes the partial answer of the attempt being retried out of the
    // conversation: the retry has an answer of its own to put in its place.
    void dropRetriedPartial();
    // The stored form of an answer cut short: its text and the note that says so.
    Message partialMessage(const QString& partialAnswer) const;

    // ---- tool results (tool_results.cpp) ----
    // One result after the other, in call order: its tool message, its status in
    // the strip (only while the strip shows this turn), the activity log, the
    // run's tally, the loop check, the code change and, for a failed build or
    // test, the regression note. All of them keep the result's recorded text; an
    // answer for the model alone goes only into the run's next requests. A run
    // superseded meanwhile stores only the remaining results, right after their
    // calls.
    QCoro::Task<> handleToolResults(TurnToolResults turn);
    // What a turn's results change, gathered: a turn may answer hundreds of
    // calls, and each change of the conversation, the strip or the activity
    // log costs as much for one result as for all of them.
    struct ToolResultBatch {
        // The results and the notes between them, in their order.
        QList<Message> messages;
        QHash<QUuid, QString> modelOnlyAnswers;
        QHash<QUuid, QList<ImageAttachment>> toolResultImages;
        QList<FinishedToolCall> finished;
        QList<ActivityEntry> activity;
    };
    // Applies what the batch gathered for the strip of `stripGeneration`, and
    // empties it.
    void applyToolResults(quint64 stripGeneration, ToolResultBatch& batch);

    // ---- the run's conversation (run_conversation.cpp) ----
    bool isSuperseded() const { return host_.isSuperseded(ticket_.id); }
    // The run was cancelled or has nothing left to answer.
    bool isRunStopped() const;
    // The run's conversation as it stands now; null when there is none.
    const Conversation* runConversation() const;
    bool runConversationGone() const;
    // The run's conversation as its next request gives it to the model: the
    // stored messages, with the run's answers for the model alone in place of
    // the notes kept for them, and without the attempt a retry repeats.
    std::optional<QList<Message>> modelHistory() const;
    // Appends to the run's conversation; dropped (false) when the run has no
    // conversation, it is gone, or the run was superseded.
    bool appendToRunConversation(const Message& message);
    // The messages in their order, in one change of the conversation.
    bool appendToRunConversation(const QList<Message>& messages);
    // Stores a tool message for every call of the assistant message that has
    // none yet, directly after the answers it already has: the i-th call gets the
    // i-th result, calls past the results get `missingResult`. Used where the
    // conversation may have moved on past the assistant message.
    void answerToolCallsInPlace(const QUuid& assistantMessageId, const QList<ToolCall>& calls,
                                const QList<ToolResult>& results, const QString& missingResult);

    // ---- post-run clean-up (run_closing.cpp) ----
    // Where what a finished run still has to say goes: its own conversation,
    // right after the last message of the run, whichever conversation is on
    // screen and whatever was sent since.
    struct NoticePlace {
        QUuid conversationId;
        // None when the conversation was empty: the notice then goes at its end.
        std::optional<QUuid> afterMessageId;
    };
    // The closing pass of a run that ended normally (PostRunSequence).
    QCoro::Task<> runPostAgentCleanup(qint64 iterationCount);
    // Inserts an assistant message at `place` and moves the place past it;
    // false when the conversation or the message it follows is gone.
    static bool insertRunNotice(RunHost& host, const Clock& clock, NoticePlace& place,
                                const QString& content);

    const RunTicket ticket_;
    RunHost& host_;
    RunSink& sink_;
    RunServices services_;
    const std::weak_ptr<const bool> hostAlive_;

    RunPlan plan_;
    // The step limit, but at least 1.
    qint64 turnBound_ = 1;
    // Counts every turn, a repeated request included.
    qint64 turnIndex_ = 0;
    // What the run's own tool calls came to, for its clean-up.
    RunToolTally toolTally_;
    // Stored tool message id -> the answer the model is given in its place: the
    // answers meant for the model alone (a keychain value), which the stored
    // message holds only as a note. Lives as long as the run, so later runs and
    // the conversation file see the note alone.
    QHash<QUuid, QString> modelOnlyAnswers_;
    // Stored tool message id -> the images of its result, sent with it in this
    // run's requests; the stored message names them only, so the conversation
    // file stays small and later runs read the names.
    QHash<QUuid, QList<ImageAttachment>> toolResultImages_;
    // The partial answer of an attempt that is being tried again: stored, but
    // left out of the retry's request. The retry takes its place once it has
    // an answer (or a partial one) of its own, so a turn leaves one answer in
    // the conversation and in the history the model is sent; a retry that
    // gets nothing leaves it where it is.
    struct RetriedPartial {
        QUuid messageId;
        QString text;
    };
    std::optional<RetriedPartial> retriedPartial_;
    // The turn whose stream is being read; it lives in the run's coroutine while
    // it reads.
    const AgentTurn* liveTurn_ = nullptr;
    // The calls of the turn whose tools are running, to answer them should the
    // host close first.
    struct PendingToolCalls {
        QUuid assistantMessageId;
        QList<ToolCall> calls;
        // What the calls returned, once they have; empty while they run.
        QList<ToolResult> results;
    };
    std::optional<PendingToolCalls> pendingToolCalls_;
};

} // namespace tolva
