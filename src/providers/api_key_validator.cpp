/*
 * Judges a provider key by sending one GET and looking at the status of the answer. validate()
 * screens the key and settles the base address, validationRequest() builds the request, and
 * probe() sends it and hands the status to classify(), or a network error to reason(). Only a key
 * that fails the screening, or a 401 or 403, gives an invalid result; a malformed address or a
 * failed connection stays indeterminate, as it says nothing about the key. The probes share one
 * network manager, which ties them to the GUI thread.
 */
#include "providers/api_key_validator.h"

#include "os/tolva_logger.h"
#include "providers/ollama_model_discovery.h"
#include "providers/reply_watch.h"
#include "providers/streamed_request.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <memory>

namespace tolva::AIKeyValidator {

namespace {

// The probes' own session: not the streaming one, whose limits and connection
// budget belong to model turns.
QNetworkAccessManager& network() {
    Q_ASSERT_X(QThread::currentThread() == QCoreApplication::instance()->thread(), "AIKeyValidator",
               "key checks run on the GUI thread");
    // The application object owns the manager and deletes it; the QPointer then reads null, so a
    // later call makes a new manager instead of using a dangling pointer.
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) {
        manager = new QNetworkAccessManager(QCoreApplication::instance());
        manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }
    return *manager;
}

// Enough for a head and the start of a body that is never read.
constexpr qint64 kProbeReadBuffer = 16 * 1024;

// Deletion is left to the event loop because the coroutine may resume from within one of the
// reply's own signals, where deleting it directly would crash.
struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const { reply->deleteLater(); }
};
using Reply = std::unique_ptr<QNetworkReply, ReplyDeleter>;

// A line break or other control character inside a key would end the header it
// travels in; no provider issues such a key.
bool hasControlCharacter(const QString& key) {
    // A space (0x20) inside the key passes, a tab (0x09) does not. validate() trims first, so a
    // line break pasted at the end is gone by now.
    return std::any_of(key.cbegin(), key.cend(),
                       [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

// Appended to the base address as it stands, hence the leading slash. OpenRouter lists its models
// even without a key, so "/models" would tell nothing about the key there.
QString probePath(AIProvider provider) {
    switch (provider) {
    case AIProvider::openRouter:
        return QStringLiteral("/key");
    case AIProvider::ollama:
        return QStringLiteral("/api/tags");
    case AIProvider::anthropic:
    case AIProvider::openAI:
    case AIProvider::google:
        return QStringLiteral("/models");
    }
    Q_UNREACHABLE();
}

void setKeyHeaders(QNetworkRequest& request, AIProvider provider, const QString& apiKey) {
    const QByteArray key = apiKey.toUtf8();
    switch (provider) {
    case AIProvider::anthropic:
        request.setRawHeader("x-api-key", key);
        // Anthropic refuses requests without a version header, and that refusal would hide what it
        // thinks of the key.
        request.setRawHeader("anthropic-version", "2023-06-01");
        return;
    case AIProvider::openAI:
    case AIProvider::openRouter:
        request.setRawHeader("Authorization", "Bearer " + key);
        return;
    case AIProvider::google:
        request.setRawHeader("x-goog-api-key", key);
        return;
    case AIProvider::ollama:
        return;
    }
}

// The base address the registry holds for the provider, when it holds one.
std::optional<QString> registeredBaseURL(const AIModelRegistry& registry, AIProvider provider) {
    const auto configuration = registry.getProviderConfig(provider);
    // An empty address counts as none. Passed on, it would keep value_or() in validationRequest()
    // from choosing the default and leave a bare "/models".
    if (!configuration || !configuration->baseURL || configuration->baseURL->isEmpty()) {
        return std::nullopt;
    }
    return configuration->baseURL;
}

// The status decides, so the answer is judged at its head and the reply
// aborted: the body is never read, however long it is.
QCoro::Task<KeyValidationResult> probe(AIProvider provider, QNetworkRequest request,
                                       std::chrono::milliseconds timeout) {
    const QString host = request.url().host();
    Reply reply(network().get(request));
    limitReadAhead(*reply, kProbeReadBuffer);
    // Declared after `reply`, so it is destroyed first, while the reply it watches still exists.
    ReplyWatch watch(reply.get(), timeout);
    QVariant status;
    for (;;) {
        co_await watch.changed();
        status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid() || reply->isFinished()) {
            break;
        }
    }
    // The status goes before the error: Qt also sets an error on a reply that ended with 401, and
    // testing that first would report a refused key as a connection failure.
    if (status.isValid()) {
        reply->abort();
        co_return classify(status.toInt(), provider);
    }
    if (reply->error() != QNetworkReply::NoError) {
        // Built from the error code and host only: Qt's own text would carry the address.
        const URLError error = StreamedRequest::urlError(reply->error(), host);
        qCCritical(TolvaLogger::ai, "Key probe for %s failed: %s", qUtf8Printable(rawValue(provider)),
                   qUtf8Printable(error.description()));
        co_return KeyValidationResult::indeterminate(reason(error));
    }
    // Finished with neither status nor error, as a scheme other than HTTP can do.
    co_return KeyValidationResult::indeterminate(QStringLiteral("Unexpected response from ") +
                                                 displayName(provider));
}

} // namespace

// The strings are taken by value so that the coroutine's frame keeps them across the suspension,
// whatever the caller does with its own.
QCoro::Task<KeyValidationResult> validate(AIProvider provider, QString apiKey, std::optional<QString> baseURL,
                                          const AIModelRegistry& registry,
                                          std::chrono::milliseconds timeout) {
    const QString key = apiKey.trimmed();
    if (needsAPIKey(provider) && (key.isEmpty() || hasControlCharacter(key))) {
        co_return KeyValidationResult::invalid();
    }
    // Read before the first suspension: the registry is not ours to hold on to.
    const std::optional<QString> base = baseURL ? baseURL : registeredBaseURL(registry, provider);
    auto request = validationRequest(provider, key, base, timeout);
    if (!request) {
        co_return KeyValidationResult::indeterminate(QStringLiteral("The base URL for ") +
                                                     displayName(provider) +
                                                     QStringLiteral(" is not a valid URL"));
    }
    co_return co_await probe(provider, std::move(*request), timeout);
}

QCoro::Task<KeyValidationResult> validate(AIProvider provider, QString apiKey,
                                          std::optional<QString> baseURL) {
    return validate(provider, std::move(apiKey), std::move(baseURL), AIModelRegistry::shared());
}

std::optional<QNetworkRequest> validationRequest(AIProvider provider, const QString& apiKey,
                                                 const std::optional<QString>& baseURL,
                                                 std::chrono::milliseconds timeout) {
    const QString base = provider == AIProvider::ollama ? OllamaModelDiscovery::nativeAPIRoot(baseURL)
                                                        : baseURL.value_or(defaultBaseURL(provider));
    const QUrl url(base + probePath(provider));
    // QUrl takes "myhost/v1/models" as a valid relative address, so validity alone would let a
    // base without a scheme through.
    if (!url.isValid() || url.scheme().isEmpty()) {
        return std::nullopt;
    }
    QNetworkRequest request(url);
    // Qt counts this from the last bytes moved, so it bounds silence, not the whole exchange; zero
    // would switch it off.
    request.setTransferTimeout(int(timeout.count()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    setKeyHeaders(request, provider, apiKey);
    return request;
}

// A redirect, 404, 429 or 500 leaves the key undecided: 429 gives the provider's name followed by
// " answered HTTP 429".
KeyValidationResult classify(int statusCode, AIProvider provider) {
    if (statusCode >= 200 && statusCode <= 299) {
        return KeyValidationResult::valid();
    }
    if (statusCode == 401 || statusCode == 403) {
        return KeyValidationResult::invalid();
    }
    return KeyValidationResult::indeterminate(displayName(provider) + QStringLiteral(" answered HTTP ") +
                                              QString::number(statusCode));
}

// Four connection failures share one text, since the user can do the same about each; codes not
// listed fall back to the error's own description.
QString reason(const URLError& error) {
    switch (error.code) {
    case URLError::Code::timedOut:
        return QStringLiteral("The request timed out");
    case URLError::Code::notConnectedToInternet:
    case URLError::Code::networkConnectionLost:
    case URLError::Code::cannotConnectToHost:
    case URLError::Code::cannotFindHost:
        return QStringLiteral("No connection to the provider");
    default:
        return error.description();
    }
}

} // namespace tolva::AIKeyValidator
