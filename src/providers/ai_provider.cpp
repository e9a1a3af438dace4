#include "providers/ai_provider.h"
#include "providers/default_base_url_override.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

namespace tolva {

namespace {

// Test-only addresses in place of the built-in defaults; empty in the program.
struct DefaultBaseURLOverrides {
    QMutex mutex;
    QHash<QString, QString> byProvider;
};

DefaultBaseURLOverrides& defaultBaseURLOverrides() {
    static DefaultBaseURLOverrides overrides;
    return overrides;
}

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
    DefaultBaseURLOverrides& overrides = defaultBaseURLOverrides();
    {
        const QMutexLocker lock(&overrides.mutex);
        if (const auto found = overrides.byProvider.constFind(rawValue(provider));
            found != overrides.byProvider.cend()) {
            return *found;
        }
    }
    return QString::fromLatin1(facts(provider).defaultBaseURL);
}

ScopedDefaultBaseURL::ScopedDefaultBaseURL(AIProvider provider, const QString& baseURL) : provider_(provider) {
    DefaultBaseURLOverrides& overrides = defaultBaseURLOverrides();
    const QMutexLocker lock(&overrides.mutex);
    QString trimmed = baseURL;
    while (trimmed.endsWith(u'/')) {
        trimmed.chop(1);
    }
    overrides.byProvider.insert(rawValue(provider), trimmed);
}

ScopedDefaultBaseURL::~ScopedDefaultBaseURL() {
    DefaultBaseURLOverrides& overrides = defaultBaseURLOverrides();
    const QMutexLocker lock(&overrides.mutex);
    overrides.byProvider.remove(rawValue(provider_));
}

QUrl keyConsoleURL(AIProvider provider) {
    return QUrl(QString::fromLatin1(facts(provider).keyConsoleURL));
}

bool needsAPIKey(AIProvider provider) {
    return facts(provider).needsAPIKey;
}

} // namespace tolva
