#pragma once

#include <QString>
#include <QStringView>
#include <chrono>
#include <optional>
#include <variant>

namespace tolva {

// The error of every streaming provider client, with its user-facing texts.
struct ServiceError {
    enum class Kind { apiError, missingAPIKey, networkError, invalidResponse, answerTooLong };
    Kind kind = Kind::invalidResponse;
    int statusCode = 0;             // apiError only
    std::optional<QString> message; // apiError only: the provider's own message
    // apiError only: how long the provider asked to be left alone before the
    // request is tried again ("retry-after-ms" or "Retry-After").
    std::optional<std::chrono::milliseconds> retryAfter;
    // answerTooLong only: the limit, in characters, that the answer passed.
    qint64 limit = 0;

    static ServiceError apiError(int statusCode, std::optional<QString> message = std::nullopt,
                                 std::optional<std::chrono::milliseconds> retryAfter = std::nullopt) {
        return {Kind::apiError, statusCode, std::move(message), retryAfter};
    }
    static ServiceError missingAPIKey() { return {Kind::missingAPIKey, 0, std::nullopt, std::nullopt}; }
    static ServiceError networkError() { return {Kind::networkError, 0, std::nullopt, std::nullopt}; }
    static ServiceError invalidResponse() { return {Kind::invalidResponse, 0, std::nullopt, std::nullopt}; }
    // The answer's text and thinking passed `limit` characters, and the
    // stream was ended there.
    static ServiceError answerTooLong(qint64 limit) {
        return {Kind::answerTooLong, 0, std::nullopt, std::nullopt, limit};
    }

    // The HTTP status a provider's error code stands for, for errors reported
    // inside a successful stream, where no status comes with them: the codes of
    // the chat-completions providers ("invalid_api_key", "rate_limit_exceeded"),
    // Anthropic's error types ("overloaded_error") and Gemini's statuses
    // ("RESOURCE_EXHAUSTED"). No value for a code it does not know.
    static std::optional<int> statusForErrorCode(QStringView code);

    QString description() const;
    bool operator==(const ServiceError&) const = default;
};

// A transport failure, kept with the classic URL-loading error codes because the
// agent loop's retry rule reads them.
struct URLError {
    enum class Code {
        unknown,
        cancelled,
        badURL,
        timedOut,
        cannotFindHost,
        cannotConnectToHost,
        networkConnectionLost,
        notConnectedToInternet,
        badServerResponse,
        secureConnectionFailed,
    };
    Code code = Code::unknown;
    // Safe to show: built from the code and the host, never from a full URL.
    QString detail;

    QString description() const;
    bool operator==(const URLError&) const = default;
};

// The selection errors of the multi-provider service.
struct AIServiceError {
    enum class Kind { apiError, noModelSelected, providerNotConfigured, networkError, invalidResponse };
    Kind kind = Kind::noModelSelected;
    int code = 0; // apiError only

    QString description() const;
    bool operator==(const AIServiceError&) const = default;
};

// Why a model stream failed.
struct StreamError {
    std::variant<ServiceError, URLError, AIServiceError> value;

    StreamError(ServiceError e) : value(std::move(e)) {}
    StreamError(URLError e) : value(std::move(e)) {}
    StreamError(AIServiceError e) : value(std::move(e)) {}

    const ServiceError* serviceError() const { return std::get_if<ServiceError>(&value); }
    const URLError* urlError() const { return std::get_if<URLError>(&value); }
    const AIServiceError* aiServiceError() const { return std::get_if<AIServiceError>(&value); }

    QString description() const;
    bool operator==(const StreamError&) const = default;
};

} // namespace tolva
