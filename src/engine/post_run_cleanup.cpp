/*
 * Carries out the closing pass after an agent run: runPostAgentCleanup() builds a
 * PostRunStepsOfRun and hands it to PostRunSequence::run(), which drives the pass through the
 * PostRunSteps interface. The steps hold references to the view model and the run, a weak pointer
 * that tells whether the view model still lives, and the place where the run's notices go. That
 * place is fixed when the steps are built and moves on with each notice insertRunNotice() adds.
 * Work that outlasts a step takes copies or checks again before it touches the view model.
 */
#include "core/uuid_text.h"
#include "core/worker_task.h"
#include "engine/chat_view_model.h"
#include "engine/project_memory.h"
#include "engine/run/after_queued_drawing.h"
#include "engine/run/post_run_sequence.h"
#include "engine/run/run_outcome_recording.h"

#include <algorithm>

namespace tolva {

// The steps of the closing pass for one run, on the view model. They work on the
// run's own conversation and the run's own tool calls, never on whatever is on
// screen or newest in the shared activity log.
class ChatViewModel::PostRunStepsOfRun final : public PostRunSteps {
public:
    // The notice place is taken now, while the run's last message is known, since messages added
    // later by others must not shift it. `run` is kept by reference and must outlive this object.
    PostRunStepsOfRun(ChatViewModel& viewModel, const AgentRun& run)
        : vm_(viewModel), run_(run), alive_(viewModel.alive_), place_(noticePlace(viewModel, run)) {}

    // Reads only the weak pointer, never vm_, so it may be asked after the view model is
    // destroyed. Ask it after every suspension, before any step that uses vm_.
    bool isGone() const override { return alive_.expired(); }

    const Conversation* conversation() const override {
        return vm_.runConversationGone(run_) ? nullptr : vm_.runConversation(run_);
    }

    void clearStepIndicator() override {
        vm_.setCurrentAgentStep(std::nullopt);
        vm_.setCurrentAgentStepMax(std::nullopt);
    }

    void appendAssistantMessage(const QString& content) override {
        // Without a place the message is dropped. Each insertion moves place_ past the new
        // message, so several messages stand in the order they were appended.
        if (place_) {
            vm_.insertRunNotice(*place_, content);
        }
    }

    void startToolStripClearing() override {
        // Every turn that puts its calls in the strip raises the generation, so a
        // run started during the wait keeps its own calls there.
        const quint64 generation = vm_.toolStripGeneration_;
        // The callback captures the view model and not `this`, because the steps may be gone when
        // the delay ends. If the generation was 4 here and a newer run has raised it to 5, the
        // callback leaves the strip alone.
        ChatViewModel* vm = &vm_;
        vm_.toolStripClearTask_ = vm_.clock_.schedule(kToolStripClearDelay, [vm, generation] {
            if (vm->toolStripGeneration_ == generation) {
                vm->setActiveToolCalls({});
            }
        });
    }

    void endStreamMetrics() override { vm_.streamMetrics_.endStream(); }
    QCoro::Task<> afterNextFrame() override { co_await afterQueuedDrawing(); }

    AgentMode agentMode() const override { return vm_.agentMode_; }
    QList<CodeChange> runCodeChanges() const override { return vm_.currentRunCodeChanges_; }
    QCoro::Task<std::optional<AdversarialReviewReport>>
    reviewCodeChanges(QList<CodeChange> changes, QString conversationContext) override {
        return vm_.adversarialReview_.review(std::move(changes), std::move(conversationContext),
                                             vm_.effectiveModel());
    }
    void clearRunCodeChanges() override { vm_.currentRunCodeChanges_.clear(); }

    QList<RecentToolResult> recentToolResults() const override {
        QList<RecentToolResult> recent;
        for (const RunToolTally::Result& result :
             run_.toolTally.newestResults(PostRunSequence::kRecentToolResults)) {
            recent.append(RecentToolResult{result.toolName, result.success});
        }
        return recent;
    }
    void recordCalibrationOutcome(bool success) override {
        // The level is read when the step runs, so the outcome counts for whatever level is
        // current then; calling this before or after assessConfidence() can matter.
        vm_.confidenceCalibration_.recordOutcome(vm_.confidenceCalibration_.currentLevel(), success);
    }

    int loopPivots() const override { return run_.toolTally.loopPivots(); }
    void recordPivotOutcome(bool success) override { vm_.cognitiveLoopDetector_.recordPivotOutcome(success); }
    void resetLoopDetector() override { vm_.cognitiveLoopDetector_.reset(); }

    bool hasActiveIntent() const override { return vm_.intentContinuity_.activeIntent().has_value(); }
    void createIntent(const ExtractedIntent& intent) override {
        vm_.intentContinuity_.createIntent(intent.goal, QString(), intent.milestones, vm_.clock_.now());
    }
    void updateActiveIntent(const QUuid& conversationId) override {
        vm_.intentContinuity_.updateActiveIntent(std::nullopt, {}, {}, uuidText(conversationId),
                                                 vm_.clock_.now());
    }

    void assessConfidence(const QList<RecentToolResult>& recentToolResults, const QStringList& targetFiles,
                          const QString& taskDescription, int loopPivots) override {
        // Reduces the diagnostics to a number per file: a file with three entries maps to 3, and a
        // file whose list is empty stays in the map with 0.
        QMap<QString, qsizetype> diagnosticCounts;
        for (auto file = vm_.lspDiagnostics_.cbegin(); file != vm_.lspDiagnostics_.cend(); ++file) {
            diagnosticCounts.insert(file.key(), file.value().size());
        }
        vm_.confidenceCalibration_.assess(recentToolResults, diagnosticCounts, targetFiles, taskDescription,
                                          0, loopPivots, vm_.clock_.now());
    }

    QCoro::Task<> showFollowUps(QString answer) override {
        // A first check spares the worker a text nobody would see.
        if (!answerIsOnScreen()) {
            co_return;
        }
        // The mode is read before the switch to the worker, and the lambda owns the answer, so the
        // worker never reads through `this`.
        const FollowUpGenerator* generator = &vm_.followUpGenerator_;
        const AgentMode mode = vm_.agentMode_;
        QList<FollowUpSuggestion> suggestions = co_await runOnWorker(
            [generator, answer = std::move(answer), mode] { return generator->generate(answer, mode); });
        // The user may have moved on while the answer was read.
        if (isGone() || !answerIsOnScreen()) {
            co_return;
        }
        // Reached only after both checks above. isGone() must come first there, since
        // answerIsOnScreen() reads the view model.
        vm_.setFollowUpSuggestions(std::move(suggestions));
    }

    void recordRunOutcome(const PostRunResult& result) override {
        const Conversation* runConversation = conversation();
        // Taking the ids also empties the list, so a later run does not get credit or blame for
        // lessons put into this one.
        const QStringList injectedIds = std::exchange(vm_.lastInjectedLessonIds_, QStringList());
        const Message* request = nullptr;
        if (runConversation) {
            // The conversation's first user message stands for the request. The pointer goes into
            // the conversation's own list, so it is good only while that list is unchanged; its
            // content is handed to buildOutcome() below. A conversation that is gone or has no
            // user message gives an empty request.
            const auto first =
                std::find_if(runConversation->messages.cbegin(), runConversation->messages.cend(),
                             [](const Message& m) { return m.role == Message::Role::user; });
            request = first != runConversation->messages.cend() ? &*first : nullptr;
        }
        const RunOutcome outcome = RunOutcomeRecording::buildOutcome(
            RunOutcomeRecording::RunFacts{
                runConversation ? std::optional(runConversation->id) : std::nullopt,
                request ? request->content : QString(),
                result,
                run_.toolTally,
                injectedIds,
            },
            vm_.clock_.now());
        // Comes before the lessons are fetched for the learning inputs, so those are read after
        // this outcome is recorded.
        vm_.runLearning_.recordLessonOutcome(injectedIds, result.success);

        RunOutcomeRecording::LearningInputs inputs{
            outcome,
            vm_.runLearning_.learningSettings(),
            runConversation ? RunOutcomeRecording::transcriptTail(runConversation->messages) : QString(),
            vm_.runLearning_.lessons(injectedIds),
            vm_.effectiveModel(),
        };
        // The notice goes after the run's last words as they stand now.
        ChatViewModel* vm = &vm_;
        // The learning can end after these steps are destroyed, so the callback holds its own copy
        // of the place. It is mutable because insertRunNotice() advances that copy; place_ itself
        // does not move with it. The plain `vm` pointer relies on the alive_ handed to
        // learnFromRun().
        auto postNotice = [vm, place = place_](const QString& notice) mutable {
            if (place) {
                vm->insertRunNotice(*place, notice);
            }
        };
        // Not awaited: it finishes on its own, and stops once the view model is gone.
        QCoro::Task<> learning = RunOutcomeRecording::learnFromRun(
            std::move(inputs), alive_, vm_.outcomeLedger_, vm_.runLearning_, std::move(postNotice));
        (void)learning;
    }

    bool hasPendingSave() const override { return vm_.syncDirty_; }
    void flushPendingSave() override { vm_.flushPendingConversationSave(); }
    void saveToProjectMemory() override {
        // A run whose conversation is gone leaves nothing in the project memory.
        if (const Conversation* runConversation = conversation()) {
            vm_.saveToProjectMemoryIfEnabled(*runConversation);
        }
    }

    void notifyTaskComplete(const Conversation& conversation, const QString& summary) override {
        vm_.taskNotifier_.notifyTaskComplete(conversation.id, conversation.title,
                                             vm_.effectiveModel().displayName, summary);
    }

private:
    // The chips sit under the answer on screen: another conversation's, or a
    // run that a newer one replaced, would offer the wrong next steps.
    bool answerIsOnScreen() const {
        // Ids are compared, not addresses. A run without a conversation id, or a view with no
        // current conversation, counts as not on screen.
        return !vm_.isSuperseded(run_) && run_.conversationId && vm_.currentConversation_ &&
               vm_.currentConversation_->id == *run_.conversationId;
    }

    // A run that is still the newest wrote the conversation's last message; a
    // run replaced before its first turn wrote nothing after its anchor.
    static std::optional<RunNoticePlace> noticePlace(const ChatViewModel& vm, const AgentRun& run) {
        // Static because it runs in the constructor's initializer list, before place_ exists; it
        // may use nothing but its arguments.
        const Conversation* conversation = vm.runConversationGone(run) ? nullptr : vm.runConversation(run);
        if (!conversation) {
            return std::nullopt;
        }
        // Once a newer run has started, the last message may belong to that run. The notice then
        // goes after the message this run was anchored to.
        if (vm.isSuperseded(run)) {
            return RunNoticePlace{conversation->id, run.anchorMessageId};
        }
        // An empty conversation has no message to follow; a place without a message id makes
        // insertRunNotice() add at the end.
        return RunNoticePlace{conversation->id, conversation->messages.isEmpty()
                                                    ? std::nullopt
                                                    : std::optional(conversation->messages.last().id)};
    }

    ChatViewModel& vm_;
    const AgentRun& run_;
    std::weak_ptr<const bool> alive_;
    std::optional<RunNoticePlace> place_;
};

QString ChatViewModel::stepLimitMessage(qint64 maxIterations) {
    return PostRunSequence::stepLimitMessage(maxIterations);
}

QCoro::Task<> ChatViewModel::runPostAgentCleanup(const AgentRun& run, qint64 iterationCount,
                                                 qint64 maxIterations) {
    // The steps live in this coroutine's frame until the sequence ends. `run` is only a reference
    // across the suspension, so the caller must keep the AgentRun alive until the task finishes.
    PostRunStepsOfRun steps(*this, run);
    co_await PostRunSequence::run(steps, iterationCount, maxIterations);
}

bool ChatViewModel::insertRunNotice(RunNoticePlace& place, const QString& content) {
    const Message notice =
        Message::make(Message::Role::assistant, content, std::nullopt, std::nullopt, clock_.now());
    // Set inside the callback, so it stays false if the callback never runs or finds its anchor
    // message missing.
    bool inserted = false;
    changeConversation(place.conversationId, [&](Conversation& conversation) {
        QList<Message>& messages = conversation.messages;
        qsizetype at = messages.size();
        if (place.afterMessageId) {
            const auto after = std::find_if(messages.cbegin(), messages.cend(),
                                            [&](const Message& m) { return m.id == *place.afterMessageId; });
            // The run's words were taken back: what it would add has no place.
            if (after == messages.cend()) {
                return false;
            }
            // Right behind the anchor: with the anchor at index 2 the notice goes to index 3, and
            // what stood there moves down.
            at = after - messages.cbegin() + 1;
        }
        messages.insert(at, notice);
        inserted = true;
        return true;
    });
    if (inserted) {
        // The next notice for this place follows this one. If the place stayed put, notices A and
        // B would end up as B, A. It moves only on success, so a failed insertion leaves it
        // unchanged.
        place.afterMessageId = notice.id;
    }
    return inserted;
}

void ChatViewModel::saveToProjectMemoryIfEnabled(const Conversation& conversation) {
    // With no working directory there is no project whose memory could take the entry.
    if (!ProjectMemory::isEnabled(defaults_) || workingDirectory_.isEmpty()) {
        return;
    }
    ProjectMemory::save(conversation, activeMemoryStores());
}

} // namespace tolva
