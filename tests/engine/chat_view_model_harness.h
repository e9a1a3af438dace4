#pragma once

// A chat view model over its own home: settings on a temporary file, secrets in
// memory, a manual clock and a conversations file of its own. Tests prepare the
// settings, keychain and file, then start() the view model.

#include "core/conversation_coding.h"
#include "engine/chat_view_model.h"
#include "os/keychain_backend.h"
#include "support/temporary_home.h"

#include <QCoreApplication>
#include <QFile>

#include <memory>

namespace tolva::test {

// Records what reaches the desktop search index.
class RecordingIndexer final : public ConversationIndexer {
public:
    void indexConversation(const Conversation& conversation) override { indexed.append(conversation); }
    void deindexConversation(const QUuid& conversationId) override { deindexed.append(conversationId); }

    QList<Conversation> indexed;
    QList<QUuid> deindexed;
};

inline QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QByteArray conversationsFixture(const QString& name) {
    return readFile(QStringLiteral(TOLVA_TEST_FIXTURES "/conversations/") + name);
}

class ViewModelHarness {
public:
    ViewModelHarness() = default;
    ~ViewModelHarness() { viewModel.reset(); }

    ChatViewModel& start() {
        registry = std::make_unique<AIModelRegistry>(defaults, keychain);
        viewModel = std::make_unique<ChatViewModel>(dependencies());
        return *viewModel;
    }

    // A second view model over the same settings and file, as at the next launch.
    std::unique_ptr<ChatViewModel> relaunch() { return std::make_unique<ChatViewModel>(dependencies()); }

    ChatViewModel::Dependencies dependencies() {
        return ChatViewModel::Dependencies{
            .defaults = defaults,
            .keychain = keychain,
            .modelRegistry = *registry,
            .clock = clock,
            .projectStore = projects,
            .conversationsFilePath = conversationsPath,
            .confidenceHistoryFilePath = home.file(QStringLiteral(".tolva/confidence-calibration.json")),
            .conversationIndexer = indexer,
        };
    }

    void writeConversationsFile(const QByteArray& bytes) const {
        home.write(QStringLiteral("data/conversations.json"), bytes);
    }

    // The file as it is once every write has landed.
    Decoded<QList<Conversation>> storedConversations() {
        viewModel->waitForConversationWrites();
        return decodeConversationsJson(readFile(conversationsPath));
    }

    // Delivers the write notifications queued back to the GUI thread.
    void settle() {
        viewModel->waitForConversationWrites();
        QCoreApplication::processEvents();
    }

    TemporaryHome home;
    UserDefaults defaults{home.file(QStringLiteral("config/defaults.json"))};
    InMemoryKeychain keychainBackend;
    KeychainStorage keychain{keychainBackend};
    ManualClock clock{Date::fromReferenceSeconds(787654400.000125)};
    ProjectStore projects{home.file(QStringLiteral(".tolva/recent-projects.json")), clock};
    RecordingIndexer indexer;
    QString conversationsPath = home.file(QStringLiteral("data/conversations.json"));
    std::unique_ptr<AIModelRegistry> registry;
    std::unique_ptr<ChatViewModel> viewModel;
};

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
