#pragma once

#include "engine/chat_view_model_harness.h"
#include "support/loopback_http_server.h"

namespace tolva::test {

inline const QString kLoopbackChatPath = QStringLiteral("/v1/chat/completions");

// Points the harness's chat at `server` before the view model starts: a remote
// provider with a key, so sends go out, and the local models looked for at
// start-up on a server that answers nothing for them.
inline void useLoopbackProvider(ViewModelHarness& harness, const LoopbackHttpServer& server) {
    harness.defaults.set(QStringLiteral("CurrentAIProvider"), QStringLiteral("openai"));
    harness.defaults.set(QStringLiteral("CurrentAIModel"), QStringLiteral("gpt-5.2"));
    AIModelRegistry& registry = harness.prepareRegistry();
    registry.updateProviderConfiguration(AIProvider::openAI, QStringLiteral("sk-test"),
                                         server.url(QStringLiteral("/v1")).toString());
    registry.updateProviderConfiguration(AIProvider::ollama, std::nullopt,
                                         server.url(QStringLiteral("/")).toString());
}

} // namespace tolva::test
