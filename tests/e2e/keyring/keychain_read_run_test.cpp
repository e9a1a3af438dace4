// A run in which the model reads a secret from the agent's keychain, against the
// real gnome-keyring that tests/support/with-gnome-keyring starts, through the
// application's own wiring, with a scripted model on a loopback server. The value
// goes to the model in its next request and into no file: not the conversations
// file, not the activity log, not the project memory, nowhere under the home.

#include "engine/agent_scenario.h"
#include "engine/chat_view_model_harness.h"
#include "os/keychain_backend.h"
#include "support/file_scan.h"
#include "support/qt_printers.h"
#include "tools/exec/keychain_tool_executors.h"
#include "tools/tool_definitions.h"
#include "ui/shell/app_state.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QUuid>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using test::SseScript;

const QString kKey = QStringLiteral("deploy-token");

QString keyringRoot() {
    return qEnvironmentVariable("TOLVA_KEYRING_ROOT");
}

// The scripted model and the harness of the engine's scenarios, with the
// application's own services behind the view model.
class KeychainReadRunTest : public test::AgentScenario {
protected:
    void SetUp() override {
        if (keyringRoot().isEmpty()) {
            GTEST_FAIL()
                << "run through tests/support/with-gnome-keyring (ctest does), never against a real session";
        }
        AgentScenario::SetUp();
        installToolCatalogue();
        project = QFileInfo(h.home.write(QStringLiteral("work/site/README.md"), "# Site\n")).canonicalPath();
        state = std::make_unique<AppState>(h.dependencies());
        app().setWorkingDirectory(project);
        app().setAppliedPresetToolAllowlist(QStringList{QStringLiteral("keychain_read")});
    }

    void TearDown() override {
        if (state) {
            EXPECT_TRUE(app().isRunTaskFinished()) << "a run was still going at the end of the test";
        }
    }

    ChatViewModel& app() { return state->viewModel(); }

    QString project;
    std::unique_ptr<AppState> state;
};

TEST_F(KeychainReadRunTest, TheValueReachesTheModelsNextRequestAndNoFile) {
    // The application's keychain tools use the session's Secret Service.
    ASSERT_NE(dynamic_cast<SecretServiceKeychain*>(&KeychainBackend::shared()), nullptr);
    const QString secret =
        QStringLiteral("tolva-secret-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    SecretServiceKeychain keyring;
    ASSERT_TRUE(keyring.store(AgentKeychain::kService, kKey, secret));

    script(SseScript::toolCall(QStringLiteral("call_key"), QStringLiteral("keychain_read"),
                               QStringLiteral(R"({"key":"deploy-token"})")));
    script(SseScript::answer(QStringLiteral("The deploy token is in place.")));
    app().setUserInput(QStringLiteral("Is the deploy token set?"));
    app().sendMessage();
    ASSERT_TRUE(pumpUntil([this] { return app().isRunTaskFinished() && !app().isLoading(); }, 30000));
    app().waitForConversationWrites();
    app().activityStore()->waitForSaves();

    // The model asked for the value and was given it, exactly.
    ASSERT_GE(chatRequests().size(), 2);
    QStringList answers;
    for (const QJsonValue& message : requestMessages(1)) {
        if (message[u"role"].toString() == u"tool") {
            answers.append(message[u"content"].toString());
        }
    }
    EXPECT_EQ(answers, QStringList{secret});

    // What was kept names the item and says the value was withheld.
    const QString note = KeychainReadExecutor::readRecord(kKey, AgentKeychain::kService);
    const QList<Message> messages = app().currentConversation()->messages;
    EXPECT_EQ(test::shapeOf(messages),
              (QStringList{QStringLiteral("user"), QStringLiteral("assistant[keychain_read]"),
                           QStringLiteral("tool"), QStringLiteral("assistant")}));
    ASSERT_EQ(messages.size(), 4);
    EXPECT_EQ(messages[2].content, note);
    ASSERT_FALSE(app().activityStore()->entries().isEmpty());
    EXPECT_EQ(app().activityStore()->entries().first().summary, note);

    // Each store that could hold it was written, so the search below looks at it.
    const QStringList written{h.conversationsPath, project + QStringLiteral("/.tolva/activity.json"),
                              project + QStringLiteral("/.tolva/memory/summaries.json")};
    for (const QString& path : written) {
        EXPECT_TRUE(QFileInfo(path).isFile()) << path.toStdString();
    }
    EXPECT_TRUE(test::readFile(h.conversationsPath).contains(note.toUtf8()));

    // No file anywhere under the session's root (homes, temporary and runtime
    // folders, the keyring) holds the value.
    const test::FileScan scan = test::scanForText(keyringRoot(), secret);
    EXPECT_TRUE(scan.holding.isEmpty())
        << "the secret is readable in " << scan.holding.join(u' ').toStdString();
    EXPECT_GE(scan.scanned, written.size());
    keyring.clear(AgentKeychain::kService, kKey);
}

} // namespace
} // namespace tolva
