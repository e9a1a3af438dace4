/*
 * Answers per-provider questions from one table of constants and works out the base address that
 * requests go to. The address is settled in a fixed order: a scoped override, then for the local
 * server a usable OLLAMA_HOST, then the table's entry. The overrides sit in one mutex-guarded map
 * shared by the whole process, which a ScopedDefaultBaseURL fills when it is built and clears when
 * it is destroyed. Overrides and environment are consulted at each call, so a change shows in the
 * next answer.
 */
#include "providers/ai_provider.h"

#include "os/tolva_logger.h"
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

// The switch has no default, so a compiler that checks enumerations can point at a provider added
// without its facts. A value outside the enumeration would reach Q_UNREACHABLE, which is undefined
// behaviour.
const ProviderFacts& facts(AIProvider provider) {
    static const ProviderFacts anthropic{"Anthropic", "https://api.anthropic.com/v1",
                                         "https://console.anthropic.com/settings/keys", true};
    static const ProviderFacts openAI{"OpenAI", "https://api.openai.com/v1",
                                      "https://platform.openai.com/api-keys", true};
    static const ProviderFacts google{"Google", "https://generativelanguage.googleapis.com/v1beta",
                                      "https://aistudio.google.com/apikey", true};
    static const ProviderFacts openRouter{"OpenRouter", "https://openrouter.ai/api/v1",
                                          "https://openrouter.ai/settings/keys", true};
    static const ProviderFacts ollama{"Ollama", "http://localhost:11434/v1", "https://ollama.com/download",
                                      false};
    switch (provider) {
    case AIProvider::anthropic:
        return anthropic;
    case AIProvider::openAI:
        return openAI;
    case AIProvider::google:
        return google;
    case AIProvider::openRouter:
        return openRouter;
    case AIProvider::ollama:
        return ollama;
    }
    Q_UNREACHABLE();
}

} // namespace

QString displayName(AIProvider provider) {
    return QString::fromLatin1(facts(provider).displayName);
}

// The account is derived from the visible name, "OpenAI" giving "OpenAIAPIKey", so changing a
// display name also changes where that provider's key is looked up.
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
    if (provider == AIProvider::ollama) {
        // Read at every use: nothing keeps a copy that the environment could outdate.
        const QString host = qEnvironmentVariable("OLLAMA_HOST");
        if (!host.trimmed().isEmpty()) {
            if (std::optional<QString> base = localServerBase(host)) {
                return *std::move(base);
            }
            // The initialiser of a function-local static runs once per process, so the warning is
            // logged once however often the address is asked for.
            static const bool told = [] {
                qCWarning(TolvaLogger::ai,
                          "OLLAMA_HOST names no address; the local server is looked for at %s",
                          facts(AIProvider::ollama).defaultBaseURL);
                return true;
            }();
            Q_UNUSED(told);
        }
    }
    return builtInBaseURL(provider);
}

QString builtInBaseURL(AIProvider provider) {
    return QString::fromLatin1(facts(provider).defaultBaseURL);
}

std::optional<QString> localServerBase(const QString& ollamaHost) {
    QString rest = ollamaHost.trimmed();
    QString scheme = QStringLiteral("http");
    int defaultPort = 11434;
    if (const qsizetype separator = rest.indexOf(QStringLiteral("://")); separator >= 0) {
        scheme = rest.first(separator).toLower();
        rest = rest.sliced(separator + 3);
        if (scheme == u"http") {
            defaultPort = 80;
        } else if (scheme == u"https") {
            defaultPort = 443;
        } else {
            return std::nullopt;
        }
    }
    const qsizetype slash = rest.indexOf(u'/');
    QString path = slash < 0 ? QString() : rest.sliced(slash);
    QString hostPort = slash < 0 ? rest : rest.first(slash);
    while (path.endsWith(u'/')) {
        path.chop(1);
    }
    // "host:port", ":port", "[v6]" with or without ":port", or a host alone
    // (a bare IPv6 address among them).
    QString host = hostPort;
    int port = defaultPort;
    // toInt() reports failure for an empty text, so "host:" is refused just like port 0 or 65536.
    const auto readPort = [&port](QStringView text) {
        bool ok = false;
        port = text.toInt(&ok);
        return ok && port > 0 && port <= 65535;
    };
    if (hostPort.startsWith(u'[')) {
        const qsizetype close = hostPort.indexOf(u']');
        if (close < 0) {
            return std::nullopt;
        }
        // For "[::1]:8080" the bracket closes at index 4, so three characters from index 1 give
        // the host "::1" and ":8080" is left for the port. Text after the bracket that is not a
        // colon and a valid port refuses the value.
        host = hostPort.mid(1, close - 1);
        const QStringView after = QStringView(hostPort).sliced(close + 1);
        if (!after.isEmpty() && (!after.startsWith(u':') || !readPort(after.sliced(1)))) {
            return std::nullopt;
        }
    } else if (hostPort.count(u':') == 1) {
        // Exactly one colon parts host from port. Two or more without brackets, as in "::1", skip
        // this branch, and the whole text is the host with the default port.
        const qsizetype colon = hostPort.indexOf(u':');
        host = hostPort.first(colon);
        if (!readPort(QStringView(hostPort).sliced(colon + 1))) {
            return std::nullopt;
        }
    }
    if (host.isEmpty()) {
        host = QStringLiteral("127.0.0.1");
    }
    QUrl url;
    url.setScheme(scheme);
    url.setHost(host, QUrl::StrictMode);
    url.setPort(port);
    url.setPath(path + QStringLiteral("/v1"), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        return std::nullopt;
    }
    return url.toString(QUrl::FullyEncoded);
}

ScopedDefaultBaseURL::ScopedDefaultBaseURL(AIProvider provider, const QString& baseURL)
    : provider_(provider) {
    DefaultBaseURLOverrides& overrides = defaultBaseURLOverrides();
    const QMutexLocker lock(&overrides.mutex);
    QString trimmed = baseURL;
    // Slashes are cut here because defaultBaseURL() returns the stored text as it is and promises
    // no trailing one.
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
