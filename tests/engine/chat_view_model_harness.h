#pragma once

// A chat view model over its own home: settings on a temporary file, secrets in
// memory, a manual clock and a conversations file of its own. Tests prepare the
// settings, keychain and file, then start() the view model.

#include "core/conversation_coding.h"
#include "engine/chat_view_model.h"
#include "engine/conversation_list.h"
#include "os/keychain_backend.h"
#include "providers/network_path_source.h"
#include "support/event_wait.h"
#include "support/fixtures.h"
#include "support/temporary_home.h"

#include <QCoreApplication>
#include <QFile>
#include <gtest/gtest.h>
#include <memory>

namespace tolva::test {

// Records what reaches the desktop search index.
class RecordingIndexer final : public ConversationIndexer {
public:
    void indexConversation(const Conversation& conversation) override { indexed.append(conversation); }
    void indexAllConversations(const QList<ListedConversation>& conversations) override {
        for (const ListedConversation& conversation : conversations) {
            indexed.append(conversation.conversation());
        }
    }
    void deindexConversation(const QUuid& conversationId) override { deindexed.append(conversationId); }

    QList<Conversation> indexed;
    QList<QUuid> deindexed;
};

// The network as the test decides it is: online until told otherwise.
class FakePathSource final : public NetworkPathSource {
public:
    void start() override { ++starts; }
    int starts = 0;
    void report(const NetworkPath& path) { Q_EMIT pathUpdated(path); }
};

// Reads every message as the test sets it.
class FakeMessageClassifier final : public UserMessageClassifier {
public:
    AppleIntelligence::UserIntent classifyUserIntent(const QString&) const override { return intent; }
    double analyzeSentiment(const QString&) const override { return sentiment; }

    AppleIntelligence::UserIntent intent = AppleIntelligence::UserIntent::general;
    double sentiment = 0.0;
};

class FakeCodeApplyStates final : public CodeApplyStates {
public:
    int rejectedBlockCount() const override { return rejected; }
    int rejected = 0;
};

// Sees a correction when the test says so, and records what it was asked.
class RecordingCorrectionLearning final : public CorrectionLearning {
public:
    struct Question {
        QString message;
        int rejectedCodeBlocks = 0;
        int approvalDenials = 0;
    };
    QStringList reasons(const QString& message, int rejectedCodeBlocks, int approvalDenials) const override {
        questions.append({message, rejectedCodeBlocks, approvalDenials});
        return answer;
    }
    void recordCorrections(const QStringList& reasons, OutcomeLedger&) override { recorded.append(reasons); }

    QStringList answer;
    mutable QList<Question> questions;
    QList<QStringList> recorded;
};

class RecordingContextIntelligence final : public ContextIntelligence {
public:
    void analyzeHistory(const QString& folder) override { analyzed.append(folder); }
    void loadIntents(const QString& folder) override { intentsLoaded.append(folder); }

    QStringList analyzed;
    QStringList intentsLoaded;
};

// Confirms every panel with `answer` (none: cancelled) and records what it showed.
class ScriptedFilePanels final : public ConversationFilePanels {
public:
    std::optional<QString> run(const FilePanelRequest& request) override {
        shown.append(request);
        return answer;
    }

    std::optional<QString> answer;
    QList<FilePanelRequest> shown;
};

class RecordingNotifier final : public TaskNotifier {
public:
    struct Notice {
        QUuid conversationId;
        QString title;
        QString text; // the summary, or the error
    };
    void notifyTaskComplete(const QUuid& id, const QString& title, const QString&,
                            const QString& summary) override {
        completed.append({id, title, summary});
    }
    void notifyTaskFailed(const QUuid& id, const QString& title, const QString& error) override {
        failed.append({id, title, error});
    }

    QList<Notice> completed;
    QList<Notice> failed;
};

// Counts the redraws of streamed text the view model reports.
class RecordingStreamingActivity final : public StreamingActivity {
public:
    void markStreaming(Clock::Duration period) override {
        periods.append(period);
        if (onMark) {
            onMark();
        }
    }
    QList<Clock::Duration> periods;
    std::function<void()> onMark;
};

inline QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QByteArray conversationsFixture(const QString& name) {
    return readFile(test::fixturePath(QStringLiteral("conversations/")) + name);
}

class ViewModelHarness {
public:
    ViewModelHarness() = default;
    ~ViewModelHarness() {
        viewModel.reset();
        // Runs cancelled with the view model end through the event loop: let
        // them, so nothing of theirs is left waiting when the test ends.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (int round = 0; round < 3; ++round) {
            QCoreApplication::processEvents();
        }
    }

    // The registry alone, for tests that configure providers before the view
    // model restores them; start() makes it when it is missing.
    AIModelRegistry& prepareRegistry() {
        registry = std::make_unique<AIModelRegistry>(defaults, keychain);
        return *registry;
    }

    ChatViewModel& start() {
        startLoading().waitForConversationsLoaded();
        return *viewModel;
    }

    // The view model while its load runs: the stored conversations are taken in
    // only through the event loop (or a wait for them), so until then every
    // call meets a list without them.
    ChatViewModel& startLoading() {
        if (!registry) {
            prepareRegistry();
        }
        viewModel = std::make_unique<ChatViewModel>(dependencies());
        return *viewModel;
    }

    void goOffline() {
        connection.start();
        networkPath->report(NetworkPath{false, false, false, false});
    }

    // A second view model over the same settings and file, as at the next launch.
    std::unique_ptr<ChatViewModel> relaunch() {
        auto launched = std::make_unique<ChatViewModel>(dependencies());
        launched->waitForConversationsLoaded();
        return launched;
    }

    ChatViewModel::Dependencies dependencies() { return dependencies(defaults, *registry); }
    // As another process would have them: settings and registry of its own, the
    // rest of this home's.
    ChatViewModel::Dependencies dependencies(UserDefaults& launchDefaults, AIModelRegistry& launchRegistry) {
        return ChatViewModel::Dependencies{
            .defaults = launchDefaults,
            .keychain = keychain,
            .modelRegistry = launchRegistry,
            .clock = clock,
            .projectStore = projectsInUse ? *projectsInUse : projects,
            .conversationsFilePath = conversationsPath,
            .confidenceHistoryFilePath = home.file(QStringLiteral(".tolva/confidence-calibration.json")),
            .conversationIndexer = indexerInUse ? *indexerInUse : indexer,
            .connectionMonitor = connection,
            .messageClassifier = classifier,
            .codeApplyStates = codeApply,
            .correctionLearning = corrections,
            .contextIntelligence = contextIntelligence,
            .streamingActivity = streamingActivity,
            .taskNotifier = notifier,
            .filePanels = filePanels,
            .historyGit = historyGit ? *historyGit : GitCommandRunner::none(),
        };
    }

    // As another launch would find it: a write of the view model's still under
    // way would otherwise land on top of it.
    void writeConversationsFile(const QByteArray& bytes) const {
        if (viewModel) {
            viewModel->waitForConversationWrites();
        }
        home.write(QStringLiteral("data/conversations.json"), bytes);
    }

    // The file as it is once every write has landed.
    Decoded<QList<Conversation>> storedConversations() {
        viewModel->waitForConversationWrites();
        return decodeConversationsJson(readFile(conversationsPath));
    }

    // Delivers the write notifications queued back to the GUI thread.
    // Every write landed and taken in, and the files it replaced let go of.
    void settle() {
        viewModel->waitForConversationWrites();
        QCoreApplication::processEvents();
        viewModel->waitForConversationWrites();
    }

    TemporaryHome home;
    UserDefaults defaults{home.file(QStringLiteral("config/defaults.json"))};
    InMemoryKeychain keychainBackend;
    KeychainStorage keychain{keychainBackend};
    ManualClock clock{Date::fromReferenceSeconds(787654400.000125)};
    ProjectStore projects{home.file(QStringLiteral(".tolva/recent-projects.json")), clock};
    // Another store of the same file, as a later launch reads it afresh.
    ProjectStore* projectsInUse = nullptr;
    RecordingIndexer indexer;
    // Another index the view model keeps in step instead, such as the application's.
    ConversationIndexer* indexerInUse = nullptr;
    // What reads the project's history, where a test gives one.
    GitCommandRunner* historyGit = nullptr;
    FakePathSource* networkPath = nullptr;
    ConnectionMonitor connection{pathSource(networkPath), clock, QUrl(QStringLiteral("http://127.0.0.1:9/"))};
    FakeMessageClassifier classifier;
    FakeCodeApplyStates codeApply;
    RecordingCorrectionLearning corrections;
    RecordingContextIntelligence contextIntelligence;
    RecordingNotifier notifier;
    ScriptedFilePanels filePanels;
    RecordingStreamingActivity streamingActivity;
    QString conversationsPath = home.file(QStringLiteral("data/conversations.json"));
    std::unique_ptr<AIModelRegistry> registry;
    std::unique_ptr<ChatViewModel> viewModel;

private:
    static std::unique_ptr<NetworkPathSource> pathSource(FakePathSource*& kept) {
        auto source = std::make_unique<FakePathSource>();
        kept = source.get();
        return source;
    }
};

// Every listed conversation whole, those whose messages are still in the file
// decoded here: what the list holds, for comparing with what was stored.
inline QList<Conversation> listedConversations(const ChatViewModel& viewModel) {
    QList<Conversation> whole;
    for (const ListedConversation& listed : viewModel.conversations()) {
        auto loaded = listed.load();
        EXPECT_TRUE(loaded.has_value()) << (loaded ? std::string() : loaded.error().toStdString());
        whole.append(loaded ? *loaded : listed.conversation());
    }
    return whole;
}

// What the conversations file holds of the list: every listed conversation
// that has a message, whole, in list order.
inline QList<Conversation> keptConversations(const ChatViewModel& viewModel) {
    QList<Conversation> kept = listedConversations(viewModel);
    kept.removeIf([](const Conversation& conversation) { return conversation.messages.isEmpty(); });
    return kept;
}

// The listed conversation with `id`, whole; none when it is not listed.
inline std::optional<Conversation> listedConversation(const ChatViewModel& viewModel, const QUuid& id) {
    const ListedConversation* listed = viewModel.conversations().find(id);
    if (!listed) {
        return std::nullopt;
    }
    auto loaded = listed->load();
    return loaded ? std::optional(std::move(*loaded)) : std::nullopt;
}

// Selects the listed conversation at `index` and waits until it is on screen:
// one whose messages are still in the file is decoded on a worker first.
inline bool openListed(ChatViewModel& viewModel, qsizetype index) {
    const Conversation& listed = viewModel.conversations().at(index).conversation();
    const QUuid id = listed.id;
    viewModel.selectConversation(listed);
    return waitUntil(
        [&] { return viewModel.currentConversation() && viewModel.currentConversation()->id == id; });
}

// A message at a given time.
inline Message messageAt(Message::Role role, const QString& content, double referenceSeconds) {
    return Message::make(role, content, {}, {}, Date::fromReferenceSeconds(referenceSeconds));
}

// Appends messages to the current conversation and syncs it.
inline void appendToCurrent(ChatViewModel& viewModel, const QList<Message>& messages) {
    Conversation conversation = *viewModel.currentConversation();
    conversation.messages.append(messages);
    viewModel.setCurrentConversation(conversation);
    viewModel.syncConversation();
}

} // namespace tolva::test
