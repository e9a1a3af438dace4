/*
 * Carries out the closing pass of a run that has ended. runPostAgentCleanup() builds a Closing in
 * its own coroutine frame and hands it to PostRunSequence::run(), whose steps reach through the
 * run to its host, sink, services and tool tally. The place for notices is fixed when the Closing
 * is built and moves past each notice inserted, so they read in the order they were posted.
 * Learning from the run is started but not awaited, so its notice callback carries a copy of the
 * place and goes through the static insertRunNotice() instead of the Closing.
 */
#include "core/uuid_text.h"
#include "core/worker_task.h"
#include "engine/run/after_queued_drawing.h"
#include "engine/run/post_run_sequence.h"
#include "engine/run/run.h"
#include "engine/run/run_outcome_recording.h"

#include <algorithm>

namespace tolva {

// The steps of the closing pass for one run. They work on the run's own
// conversation and the run's own tool calls, never on whatever is on screen or
// newest in the shared activity log.
class Run::Closing final : public PostRunSteps {
public:
    explicit Closing(Run& run) : run_(run), place_(noticePlace(run)) {}

    // Can still be asked after the host is gone, because it reads only the run's weak pointer.
    // Most other steps go through the host, the sink or the services.
    bool isGone() const override { return run_.isGone(); }

    // Null when the run has no conversation or it is gone. It is looked up again at each call, so
    // a step that follows a suspension sees the conversation as it then stands.
    const Conversation* conversation() const override {
        return run_.runConversationGone() ? nullptr : run_.runConversation();
    }

    void clearStepIndicator() override {
        run_.sink_.setCurrentAgentStep(std::nullopt);
        run_.sink_.setCurrentAgentStepMax(std::nullopt);
    }

    // Without a place the content is dropped. The same happens when the message to follow has been
    // removed: the place then stays as it was, so later notices find no spot either.
    void appendAssistantMessage(const QString& content) override {
        if (place_) {
            insertRunNotice(run_.host_, run_.services_.clock, *place_, content);
        }
    }

    void startToolStripClearing() override { run_.sink_.clearToolCallsLater(); }

    void endStreamMetrics() override { helpers().streamMetrics.endStream(); }
    QCoro::Task<> afterNextFrame() override { co_await afterQueuedDrawing(); }

    AgentMode agentMode() const override { return run_.host_.agentMode(); }
    // Returns a copy, so clearRunCodeChanges() can empty the shared list without touching what a
    // caller still holds.
    QList<CodeChange> runCodeChanges() const override { return helpers().codeChanges; }
    QCoro::Task<std::optional<AdversarialReviewReport>>
    reviewCodeChanges(QList<CodeChange> changes, QString conversationContext) override {
        return helpers().adversarialReview.review(std::move(changes), std::move(conversationContext),
                                                  run_.host_.effectiveModel());
    }
    void clearRunCodeChanges() override { helpers().codeChanges.clear(); }

    QList<RecentToolResult> recentToolResults() const override {
        QList<RecentToolResult> recent;
        for (const RunToolTally::Result& result :
             run_.toolTally_.newestResults(PostRunSequence::kRecentToolResults)) {
            recent.append(RecentToolResult{result.toolName, result.success});
        }
        return recent;
    }
    // The level is read at the moment of the call, so the outcome counts for whichever level is
    // current then.
    void recordCalibrationOutcome(bool success) override {
        ConfidenceCalibration& calibration = helpers().confidenceCalibration;
        calibration.recordOutcome(calibration.currentLevel(), success);
    }

    int loopPivots() const override { return run_.toolTally_.loopPivots(); }
    void recordPivotOutcome(bool success) override {
        helpers().cognitiveLoopDetector.recordPivotOutcome(success);
    }
    void resetLoopDetector() override { helpers().cognitiveLoopDetector.reset(); }

    bool hasActiveIntent() const override { return helpers().intentContinuity.activeIntent().has_value(); }
    void createIntent(const ExtractedIntent& intent) override {
        helpers().intentContinuity.createIntent(intent.goal, QString(), intent.milestones,
                                                run_.services_.clock.now());
    }
    void updateActiveIntent(const QUuid& conversationId) override {
        helpers().intentContinuity.updateActiveIntent(std::nullopt, {}, {}, uuidText(conversationId),
                                                      run_.services_.clock.now());
    }

    void assessConfidence(const QList<RecentToolResult>& recentToolResults, const QStringList& targetFiles,
                          const QString& taskDescription, int loopPivots) override {
        QMap<QString, qsizetype> diagnosticCounts;
        const LSPDiagnosticsByFile& diagnostics = run_.services_.diagnostics.lspDiagnostics();
        // Only the number of diagnostics per file is handed on: a file with three entries is
        // passed as 3, and a file listed with none stays in the map with 0.
        for (auto file = diagnostics.cbegin(); file != diagnostics.cend(); ++file) {
            diagnosticCounts.insert(file.key(), file.value().size());
        }
        helpers().confidenceCalibration.assess(recentToolResults, diagnosticCounts, targetFiles,
                                               taskDescription, 0, loopPivots, run_.services_.clock.now());
    }

    // The screen is checked before the work, to spare it, and again after the wait. In the second
    // check isGone() has to come first, since answerIsOnScreen() asks the host.
    QCoro::Task<> showFollowUps(QString answer) override {
        if (!answerIsOnScreen()) {
            co_return;
        }
        // The generator and the mode are fetched before the worker starts, and the answer is moved
        // into the lambda, so the worker thread touches neither the run nor the host.
        const FollowUpGenerator* generator = &run_.services_.followUps;
        const AgentMode mode = run_.host_.agentMode();
        QList<FollowUpSuggestion> suggestions = co_await runOnWorker(
            [generator, answer = std::move(answer), mode] { return generator->generate(answer, mode); });
        // The user may have moved on while the answer was read.
        if (isGone() || !answerIsOnScreen()) {
            co_return;
        }
        run_.sink_.setFollowUpSuggestions(suggestions);
    }

    // Works without a conversation too: the facts then carry no id and an empty request, the
    // transcript is empty, and the lesson outcome is still recorded.
    void recordRunOutcome(const PostRunResult& result) override {
        const Conversation* runConversation = conversation();
        const QStringList injectedIds = run_.host_.takeInjectedLessonIds();
        const Message* request = nullptr;
        if (runConversation) {
            // Takes the first user message of the whole conversation, not the one this run
            // answers. It stays null when there is none.
            const auto first =
                std::find_if(runConversation->messages.cbegin(), runConversation->messages.cend(),
                             [](const Message& m) { return m.role == Message::Role::user; });
            request = first != runConversation->messages.cend() ? &*first : nullptr;
        }
        const Clock& clock = run_.services_.clock;
        const RunOutcome outcome = RunOutcomeRecording::buildOutcome(
            RunOutcomeRecording::RunFacts{
                runConversation ? std::optional(runConversation->id) : std::nullopt,
                request ? request->content : QString(),
                result,
                run_.toolTally_,
                injectedIds,
            },
            clock.now());
        RunLearning& learning = run_.services_.learning;
        learning.recordLessonOutcome(injectedIds, result.success);

        // Gathered before the learning starts, because the conversation may change while it goes
        // on. The lessons are read after recordLessonOutcome(), so they are as that call left
        // them.
        RunOutcomeRecording::LearningInputs inputs{
            outcome,
            learning.learningSettings(),
            runConversation ? RunOutcomeRecording::transcriptTail(runConversation->messages) : QString(),
            learning.lessons(injectedIds),
            run_.host_.effectiveModel(),
        };
        // The notice goes after the run's last words as they stand now. The
        // learning outlives the run: it holds the host, which it stops
        // touching once that is gone.
        auto postNotice = [host = &run_.host_, clock = &clock,
                           place = place_](const QString& notice) mutable {
            // The lambda is mutable so that its own copy of the place moves on with each notice.
            // That leaves place_ in the Closing where it was.
            if (place) {
                insertRunNotice(*host, *clock, *place, notice);
            }
        };
        // Not awaited: it finishes on its own, and stops once the host is gone.
        QCoro::Task<> learningTask = RunOutcomeRecording::learnFromRun(
            std::move(inputs), run_.hostAlive_, helpers().outcomeLedger, learning, std::move(postNotice));
        (void)learningTask;
    }

    bool hasPendingSave() const override { return run_.host_.hasPendingConversationSave(); }
    void flushPendingSave() override { run_.host_.flushPendingConversationSave(); }
    void saveToProjectMemory() override {
        if (const Conversation* runConversation = conversation()) {
            run_.host_.saveToProjectMemoryIfEnabled(*runConversation);
        }
    }

    void notifyTaskComplete(const Conversation& conversation, const QString& summary) override {
        run_.services_.notifier.notifyTaskComplete(conversation.id, conversation.title,
                                                   run_.host_.effectiveModel().displayName, summary);
    }

private:
    RunHelpers& helpers() const { return run_.services_.helpers; }

    // The chips sit under the answer on screen: another conversation's, or a
    // run that a newer one replaced, would offer the wrong next steps.
    bool answerIsOnScreen() const {
        // The id is tested before it is dereferenced, so a run without a conversation shows no
        // follow-ups.
        return !run_.isSuperseded() && run_.ticket_.conversationId &&
               run_.host_.isOnScreen(*run_.ticket_.conversationId);
    }

    // A run that is still the newest wrote the conversation's last message; a
    // run replaced before its first turn wrote nothing after its anchor.
    static std::optional<NoticePlace> noticePlace(const Run& run) {
        // Static because the constructor calls it while place_ is still being initialised; it may
        // rely on nothing but the run.
        const Conversation* conversation = run.runConversationGone() ? nullptr : run.runConversation();
        if (!conversation) {
            return std::nullopt;
        }
        if (run.isSuperseded()) {
            // The last message may belong to a newer run here. With the anchor first of three
            // messages, a notice lands at index 1, ahead of the other two.
            return NoticePlace{conversation->id, run.ticket_.anchorMessageId};
        }
        return NoticePlace{conversation->id, conversation->messages.isEmpty()
                                                 ? std::nullopt
                                                 : std::optional(conversation->messages.last().id)};
    }

    Run& run_;
    std::optional<NoticePlace> place_;
};

// The count is 0 when the run was stopped before its first turn, and repeated requests are
// included in it. The limit is passed as configured, not as turnBound_: with a limit of 0 one turn
// still runs, so the count can be 1 against 0.
QCoro::Task<> Run::runPostAgentCleanup(qint64 iterationCount) {
    Closing steps(*this);
    co_await PostRunSequence::run(steps, iterationCount, plan_.stepLimit);
}

// Static, with all it needs passed in, because the learning callback may call it after the run and
// its Closing have ended.
bool Run::insertRunNotice(RunHost& host, const Clock& clock, NoticePlace& place, const QString& content) {
    const Message notice =
        Message::make(Message::Role::assistant, content, std::nullopt, std::nullopt, clock.now());
    // Set only once the notice is in the list, so a conversation that could not be changed also
    // gives false.
    bool inserted = false;
    host.changeConversation(place.conversationId, [&](Conversation& conversation) {
        QList<Message>& messages = conversation.messages;
        qsizetype at = messages.size();
        if (place.afterMessageId) {
            const auto after = std::find_if(messages.cbegin(), messages.cend(),
                                            [&](const Message& m) { return m.id == *place.afterMessageId; });
            // The run's words were taken back: what it would add has no place.
            if (after == messages.cend()) {
                return false;
            }
            // The index is worked out before the insert, which would invalidate the iterator. A
            // match at index 2 gives 3; a match on the last of five gives 5, which appends.
            at = after - messages.cbegin() + 1;
        }
        messages.insert(at, notice);
        inserted = true;
        return true;
    });
    // Without this step a second notice would go directly after the same message and stand before
    // the first one.
    if (inserted) {
        place.afterMessageId = notice.id;
    }
    return inserted;
}

} // namespace tolva
