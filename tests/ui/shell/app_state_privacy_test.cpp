// Where the application's requests go when the user chose the local model
// server: every provider has a loopback server at its stored base address and
// every cloud provider a key in the keyring, and only the local server may be
// asked anything, the run's review and reflection included.

#include "brain/brain_config.h"
#include "engine/agent_scenario.h"
#include "engine/provider_servers.h"
#include "providers/provider_migration.h"
#include "support/qt_printers.h"
#include "ui/shell/app_state.h"

#include <QFileInfo>
#include <gtest/gtest.h>
#include <memory>

namespace tolva {
namespace {

using test::RecordedRequest;
using test::ScriptedResponse;
using test::SseScript;

const QString kLocalChatPath = QStringLiteral("/v1/chat/completions");

// The local server: one model of 32K that takes tools; every chat request past
// the scripted ones gets an empty list, which the review reads as no findings
// and the reflection as nothing to learn.
ScriptedResponse localServer(const RecordedRequest& request) {
    if (request.path == u"/api/tags") {
        return ScriptedResponse::json(200, R"({"models":[{"name":"coder:32k"}]})");
    }
    if (request.path == u"/api/show") {
        return ScriptedResponse::json(
            200, R"({"model_info":{"llama.context_length":32768},"capabilities":["completion","tools"]})");
    }
    if (request.path == kLocalChatPath) {
        return SseScript::answer(QStringLiteral("[]")).response();
    }
    return ScriptedResponse::json(404, "{}");
}

TEST(AppStatePrivacy, ALocalRunThatEditsAFileAsksNoHostButTheLocalServer) {
    test::ProviderServers servers;
    test::ViewModelHarness h;
    h.defaults.set(ProviderMigration::kDoneKey, true);
    servers.storeConfigurations(h.defaults);
    test::ProviderServers::storeKeys(h.keychain);
    h.defaults.set(QStringLiteral("CurrentAIProvider"), QStringLiteral("ollama"));
    h.defaults.set(QStringLiteral("CurrentAIModel"), QStringLiteral("coder:32k"));
    test::LoopbackHttpServer& local = servers.of(AIProvider::ollama);
    local.setHandler(localServer);
    local.enqueue("POST", kLocalChatPath,
                  SseScript::toolCall(QStringLiteral("call_w"), QStringLiteral("write_file"),
                                      QStringLiteral(R"({"path":"src/app.py","content":"print(1)\n"})"))
                      .response());
    local.enqueue("POST", kLocalChatPath, SseScript::answer(QStringLiteral("Done.")).response());

    AIModelRegistry& registry = h.prepareRegistry();
    ASSERT_TRUE(test::pumpUntil([&] { return registry.keysLoaded(); }));
    ASSERT_TRUE(registry.isProviderConfigured(AIProvider::anthropic));
    AppState state(h.dependencies());
    ChatViewModel& vm = state.viewModel();
    ASSERT_EQ(QCoro::waitFor(vm.aiService()->refreshOllamaModels()), 1);
    ASSERT_EQ(vm.aiService()->currentModel()->provider, AIProvider::ollama);

    // Reviewed and reflected on, as a full-stack run with learning after every run is.
    BrainConfig learning;
    learning.reflectionEveryNRuns = 1;
    state.brainConfig().save(learning);
    const QString project = QFileInfo(h.home.write(QStringLiteral("work/app/README.md"), "")).canonicalPath();
    vm.setWorkingDirectory(project);
    vm.setAgentMode(AgentMode::fullStack);
    vm.setUserInput(QStringLiteral("Write the app"));
    vm.sendMessage();

    ASSERT_TRUE(test::pumpUntil([&] { return vm.isRunTaskFinished(); }));
    ASSERT_TRUE(test::pumpUntil([&] { return state.reflectionEngine().lastReflectionAt().has_value(); }));
    EXPECT_EQ(test::readFile(project + QStringLiteral("/src/app.py")), QByteArray("print(1)\n"));
    ASSERT_TRUE(vm.adversarialReview().lastReport().has_value());
    EXPECT_EQ(vm.adversarialReview().lastReport()->reviewModel, QStringLiteral("coder:32k"));

    QStringList chats;
    for (const RecordedRequest& request : local.requests()) {
        if (request.path == kLocalChatPath) {
            chats.append(
                QJsonDocument::fromJson(request.body).object().value(QStringLiteral("model")).toString());
        }
    }
    // The run's two turns, the review and the reflection.
    EXPECT_EQ(chats, QStringList(4, QStringLiteral("coder:32k")));
    EXPECT_EQ(servers.requestsBeside(AIProvider::ollama), QStringList());
}

} // namespace
} // namespace tolva
