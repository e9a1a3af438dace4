#pragma once

#include "brain/adversarial_review_engine.h"
#include "brain/confidence_calibration.h"
#include "brain/git_command_runner.h"
#include "brain/server_embeddings.h"
#include "core/conversations_file.h"
#include "core/keychain_storage.h"
#include "core/recent_projects.h"
#include "engine/chat_services.h"
#include "engine/conversation_file_panels.h"
#include "engine/run/follow_up_generator.h"
#include "engine/run/run_learning.h"
#include "engine/run/streaming_activity.h"
#include "engine/run/task_notifier.h"
#include "engine/system_prompt_sources.h"
#include "os/clock.h"
#include "os/user_defaults.h"
#include "providers/ai_model_registry.h"
#include "providers/connection_monitor.h"

#include <QString>
#include <functional>

namespace tolva {

// What the chat view model works with. The defaults are the application's shared
// instances; tests hand in their own.
struct ChatViewModelDependencies {
    UserDefaults& defaults = UserDefaults::standard();
    KeychainStorage& keychain = KeychainStorage::shared();
    AIModelRegistry& modelRegistry = AIModelRegistry::shared();
    Clock& clock = Clock::system();
    ProjectStore& projectStore = ProjectStore::shared();
    QString conversationsFilePath = ConversationsFile::defaultPath();
    QString confidenceHistoryFilePath = ConfidenceCalibration::defaultHistoryFilePath();
    ConversationIndexer& conversationIndexer = ConversationIndexer::none();
    std::reference_wrapper<SuggestionSource> suggestionSource = SuggestionSource::none();
    // Whether a remote provider can be reached; the local one is used regardless.
    ConnectionMonitor& connectionMonitor = ConnectionMonitor::shared();
    std::reference_wrapper<const UserMessageClassifier> messageClassifier = UserMessageClassifier::none();
    std::reference_wrapper<const CodeApplyStates> codeApplyStates = CodeApplyStates::none();
    std::reference_wrapper<CorrectionLearning> correctionLearning = CorrectionLearning::none();
    std::reference_wrapper<ContextIntelligence> contextIntelligence = ContextIntelligence::none();
    // Hears of every redraw of the streamed answer. Assignable, so the
    // application can put its frame loop in before the view model is made.
    std::reference_wrapper<StreamingActivity> streamingActivity = StreamingActivity::none();
    std::reference_wrapper<TaskNotifier> taskNotifier = TaskNotifier::none();
    // The save and open panels of the conversation import and export.
    std::reference_wrapper<ConversationFilePanels> filePanels = ConversationFilePanels::none();
    // What the system prompt reads beyond the core stores.
    SystemPromptSources systemPromptSources = {};
    // What the end of a run hands on: lessons and reflection, the follow-up
    // chips, and the model that reviews a full-stack run's changes.
    std::reference_wrapper<RunLearning> runLearning = RunLearning::none();
    std::reference_wrapper<const FollowUpGenerator> followUpGenerator = FollowUpGenerator::none();
    std::reference_wrapper<AdversarialReviewer> adversarialReviewer = AdversarialReviewer::none();
    // The local model server's sentence embeddings, which the memory search ranks
    // by where the server offers them.
    std::reference_wrapper<const ServerEmbeddings> serverEmbeddings = ServerEmbeddings::none();
    // Reads the project's history for the regression analysis of a failed
    // build or test run; the application's judges and confines each git start.
    std::reference_wrapper<GitCommandRunner> historyGit = GitCommandRunner::none();
};

} // namespace tolva
