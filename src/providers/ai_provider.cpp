#include "providers/ai_provider.h"

namespace tolva {

namespace {

struct ProviderFacts {
    const char* displayName;
    const char* defaultBaseURL;
    const char* keyConsoleURL;
    bool needsAPIKey;
};

const ProviderFacts& facts(AIProvider provider) {
    static const ProviderFacts anthropic{"Anthropic", "https://api.anthropic.com/v1",
                                         "https://console.anthropic.com/settings/keys", true};
    static const ProviderFacts openAI{"OpenAI", "https://api.openai.com/v1", "https://platform.openai.com/api-keys",
                                      true};
    static const ProviderFacts google{"Google", "https://generativelanguage.googleapis.com/v1beta",
                                      "https://aistudio.google.com/apikey", true};
    static const ProviderFacts openRouter{"OpenRouter", "https://openrouter.ai/api/v1",
                                          "https://openrouter.ai/settings/keys", true};
    static const ProviderFacts ollama{"Ollama", "http://localhost:11434/v1", "https://ollama.com/download", false};
    switch (provider) {
    case AIProvider::anthropic: return anthropic;
    case AIProvider::openAI: return openAI;
    case AIProvider::google: return google;
    case AIProvider::openRouter: return openRouter;
    case AIProvider::ollama: return ollama;
    }
    Q_UNREACHABLE();
}

} // namespace

QString displayName(AIProvider provider) {
    return QString::fromLatin1(facts(provider).displayName);
}

QString keychainAccount(AIProvider provider) {
    return displayName(provider) + QStringLiteral("APIKey");
}

QString defaultBaseURL(AIProvider provider) {
    return QString::fromLatin1(facts(provider).defaultBaseURL);
}

QUrl keyConsoleURL(AIProvider provider) {
    return QUrl(QString::fromLatin1(facts(provider).keyConsoleURL));
}

bool needsAPIKey(AIProvider provider) {
    return facts(provider).needsAPIKey;
}

} // namespace tolva
