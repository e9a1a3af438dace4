// A run in which the model reads a secret from the agent's keychain, against the
// real gnome-keyring that tests/support/with-gnome-keyring starts, through the
// application's own wiring, with a scripted model on a loopback server. The value
// goes to the model in its next request and into no file: not the conversations
// file, not the activity log, not the project memory, nowhere under the home.

#include "engine/agent_scenario.h"
#include "engine/chat_view_model_harness.h"
#include "os/keychain_backend.h"
#include "support/qt_printers.h"
#include "tools/exec/keychain_tool_executors.h"
#include "tools/tool_definitions.h"
#include "ui/shell/app_state.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>

#include <gtest/gtest.h>

namespace tolva {
namespace {

using test::SseScript;

const QString kChatPath = QStringLiteral("/v1/chat/completions");
const QString kKey = QStringLiteral("deploy-token");

QString keyringRoot() {
    return qEnvironmentVariable("TOLVA_KEYRING_ROOT");
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class KeychainReadRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (keyringRoot().isEmpty()) {
            GTEST_FAIL() << "run through tests/support/with-gnome-keyring (ctest does), never against a real session";
        }
        installToolCatalogue();
        h.defaults.set(QStringLiteral("CurrentAIProvider"), QStringLiteral("openai"));
        h.defaults.set(QStringLiteral("CurrentAIModel"), QStringLiteral("gpt-5.2"));
        AIModelRegistry& registry = h.prepareRegistry();
        registry.updateProviderConfiguration(AIProvider::openAI, QStringLiteral("sk-test"),
                                             server.url(QStringLiteral("/v1")).toString());
        registry.updateProviderConfiguration(AIProvider::ollama, std::nullopt, server.url(QStringLiteral("/")).toString());
        project = QFileInfo(h.home.write(QStringLiteral("work/site/README.md"), "# Site\n")).canonicalPath();
        state = std::make_unique<AppState>(h.dependencies());
        vm().setWorkingDirectory(project);
        vm().setAppliedPresetToolAllowlist(QStringList{QStringLiteral("keychain_read")});
    }

    void TearDown() override {
        if (state) {
            EXPECT_TRUE(vm().isRunTaskFinished()) << "a run was still going at the end of the test";
        }
    }

    ChatViewModel& vm() { return state->viewModel(); }

    QList<test::RecordedRequest> chatRequests() const {
        QList<test::RecordedRequest> chat;
        for (const test::RecordedRequest& request : server.requests()) {
            if (request.path == kChatPath) {
                chat.append(request);
            }
        }
        return chat;
    }

    // First, so that it outlives the application whose requests it answers.
    test::LoopbackHttpServer server;
    test::ViewModelHarness h;
    QString project;
    std::unique_ptr<AppState> state;
};

TEST_F(KeychainReadRunTest, TheValueReachesTheModelsNextRequestAndNoFile) {
    // The application's keychain tools use the session's Secret Service.
    ASSERT_NE(dynamic_cast<SecretServiceKeychain*>(&KeychainBackend::shared()), nullptr);
    const QString secret = QStringLiteral("tolva-secret-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    SecretServiceKeychain keyring;
    ASSERT_TRUE(keyring.store(AgentKeychain::kService, kKey, secret));

    server.enqueue("POST", kChatPath,
                   SseScript::toolCall(QStringLiteral("call_key"), QStringLiteral("keychain_read"),
                                       QStringLiteral(R"({"key":"deploy-token"})"))
                       .response());
    server.enqueue("POST", kChatPath, SseScript::answer(QStringLiteral("The deploy token is in place.")).response());
    vm().setUserInput(QStringLiteral("Is the deploy token set?"));
    vm().sendMessage();
    ASSERT_TRUE(test::pumpUntil([this] { return vm().isRunTaskFinished() && !vm().isLoading(); }, 30000));
    vm().waitForConversationWrites();

    // The model asked for the value and was given it, exactly.
    const QList<test::RecordedRequest> requests = chatRequests();
    ASSERT_GE(requests.size(), 2);
    QStringList answers;
    for (const QJsonValue& message : QJsonDocument::fromJson(requests[1].body).object()[u"messages"].toArray()) {
        if (message[u"role"].toString() == u"tool") {
            answers.append(message[u"content"].toString());
        }
    }
    EXPECT_EQ(answers, QStringList{secret});

    // What was kept names the item and says the value was withheld.
    const QString note = KeychainReadExecutor::readRecord(kKey, AgentKeychain::kService);
    const QList<Message> messages = vm().currentConversation()->messages;
    EXPECT_EQ(test::shapeOf(messages), (QStringList{QStringLiteral("user"), QStringLiteral("assistant[keychain_read]"),
                                                    QStringLiteral("tool"), QStringLiteral("assistant")}));
    ASSERT_EQ(messages.size(), 4);
    EXPECT_EQ(messages[2].content, note);
    ASSERT_FALSE(vm().activityStore()->entries().isEmpty());
    EXPECT_EQ(vm().activityStore()->entries().first().summary, note);

    // Each store that could hold it was written, so the search below looks at it.
    const QStringList written{h.conversationsPath, project + QStringLiteral("/.tolva/activity.json"),
                              project + QStringLiteral("/.tolva/memory/summaries.json")};
    for (const QString& path : written) {
        EXPECT_TRUE(QFileInfo(path).isFile()) << path.toStdString();
    }
    EXPECT_TRUE(readAll(h.conversationsPath).contains(note.toUtf8()));

    // No file anywhere under the session's root (homes, temporary and runtime
    // folders, the keyring) holds the value, as UTF-8 or as UTF-16.
    const QByteArray needles[] = {
        secret.toUtf8(),
        QByteArray(reinterpret_cast<const char*>(secret.utf16()), secret.size() * qsizetype(sizeof(char16_t))),
    };
    int scanned = 0;
    QDirIterator files(keyringRoot(), QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (!files.fileInfo().isFile()) {
            continue; // sockets and the like hold no bytes
        }
        const QByteArray bytes = readAll(path);
        ++scanned;
        for (const QByteArray& needle : needles) {
            EXPECT_FALSE(bytes.contains(needle)) << "the secret is readable in " << path.toStdString();
        }
    }
    EXPECT_GE(scanned, written.size());
    keyring.clear(AgentKeychain::kService, kKey);
}

} // namespace
} // namespace tolva
