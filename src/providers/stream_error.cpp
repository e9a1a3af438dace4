/*
 * Maps provider error codes to HTTP statuses and turns stored errors into sentences for the user.
 * The variant's description() hands over to the error it holds, which switches over its own enum
 * and adds a status, limit or host where it has one. The one shared piece of state is a constant
 * lookup table, so the functions can be called in any order.
 */
#include "providers/stream_error.h"

#include <QHash>

namespace tolva {

// The table is built on the first call, which the language makes thread-safe, and does not change
// after. Keys match exactly, case included: "overloaded_error" gives 529, "Overloaded_error" gives
// no value.
std::optional<int> ServiceError::statusForErrorCode(QStringView code) {
    static const QHash<QString, int> statuses{
        // Chat-completions providers.
        {QStringLiteral("invalid_api_key"), 401},
        {QStringLiteral("invalid_request_error"), 400},
        {QStringLiteral("context_length_exceeded"), 400},
        {QStringLiteral("model_not_found"), 404},
        {QStringLiteral("rate_limit_exceeded"), 429},
        {QStringLiteral("insufficient_quota"), 429},
        {QStringLiteral("server_error"), 500},
        // Anthropic's error types; invalid_request_error is shared.
        {QStringLiteral("authentication_error"), 401},
        {QStringLiteral("billing_error"), 402},
        {QStringLiteral("permission_error"), 403},
        {QStringLiteral("not_found_error"), 404},
        {QStringLiteral("request_too_large"), 413},
        {QStringLiteral("rate_limit_error"), 429},
        {QStringLiteral("api_error"), 500},
        {QStringLiteral("overloaded_error"), 529},
        // Gemini's statuses.
        {QStringLiteral("INVALID_ARGUMENT"), 400},
        {QStringLiteral("FAILED_PRECONDITION"), 400},
        {QStringLiteral("UNAUTHENTICATED"), 401},
        {QStringLiteral("PERMISSION_DENIED"), 403},
        {QStringLiteral("NOT_FOUND"), 404},
        {QStringLiteral("RESOURCE_EXHAUSTED"), 429},
        {QStringLiteral("INTERNAL"), 500},
        {QStringLiteral("UNAVAILABLE"), 503},
        {QStringLiteral("DEADLINE_EXCEEDED"), 504},
    };
    const auto found = statuses.constFind(code.toString());
    return found == statuses.cend() ? std::nullopt : std::optional(*found);
}

QString ServiceError::description() const {
    switch (kind) {
    case Kind::apiError: {
        // The bracket stays open because both endings close it: 429 with the message "Slow down"
        // reads "AI provider error (HTTP 429): Slow down".
        const QString prefix = QStringLiteral("AI provider error (HTTP ") + QString::number(statusCode);
        if (message && !message->isEmpty()) {
            return prefix + QStringLiteral("): ") + *message;
        }
        // Reached for a missing message and for an empty one, so the text never ends in a bare
        // colon.
        return prefix + QStringLiteral("). Check your API key or model availability.");
    }
    case Kind::missingAPIKey:
        return QStringLiteral("Missing API key. Add your provider's API key in Settings.");
    case Kind::networkError:
        return QStringLiteral("Network error. Please check your connection.");
    case Kind::invalidResponse:
        return QStringLiteral("Received an invalid response from the AI provider.");
    case Kind::answerTooLong: {
        constexpr qint64 mebibyte = 1024 * 1024;
        const QString characters = QString::number(limit) + QStringLiteral(" characters");
        // Whole mebibytes are shown in both units: 8388608 gives "8 MiB (8388608 characters)",
        // while 1000000 leaves a remainder and gives "1000000 characters".
        const QString size = limit % mebibyte == 0 ? QString::number(limit / mebibyte) +
                                                         QStringLiteral(" MiB (") + characters + u')'
                                                   : characters;
        return QStringLiteral("The answer passed the size limit of ") + size +
               QStringLiteral(" and was stopped there.");
    }
    }
    // Every kind returns above; having no default case lets the compiler warn when a new kind has
    // no text.
    return {};
}

namespace {

// Each text must end in one full stop, because URLError::description() cuts off the last character
// to fit the host in before it.
QString urlErrorText(URLError::Code code) {
    using Code = URLError::Code;
    switch (code) {
    case Code::unknown:
        return QStringLiteral("An unknown network error occurred.");
    case Code::cancelled:
        return QStringLiteral("The request was cancelled.");
    case Code::badURL:
        return QStringLiteral("The provider address is not a valid web address.");
    case Code::timedOut:
        return QStringLiteral("The request timed out.");
    case Code::cannotFindHost:
        return QStringLiteral("The server could not be found.");
    case Code::cannotConnectToHost:
        return QStringLiteral("Could not connect to the server.");
    case Code::networkConnectionLost:
        return QStringLiteral("The network connection was lost.");
    case Code::notConnectedToInternet:
        return QStringLiteral("The internet connection appears to be offline.");
    case Code::badServerResponse:
        return QStringLiteral("The server sent a response that could not be read.");
    case Code::secureConnectionFailed:
        return QStringLiteral("A secure connection to the server could not be made.");
    }
    return {};
}

} // namespace

QString URLError::description() const {
    const QString text = urlErrorText(code);
    if (detail.isEmpty()) {
        return text;
    }
    // "The request timed out." -> "The request timed out (api.example.com)."
    return text.chopped(1) + QStringLiteral(" (") + detail + QStringLiteral(").");
}

// These texts have no final full stop, so they could not go through the same cutting. The code is
// shown for apiError alone: 404 reads "API error: 404".
QString AIServiceError::description() const {
    switch (kind) {
    case Kind::apiError:
        return QStringLiteral("API error: ") + QString::number(code);
    case Kind::noModelSelected:
        return QStringLiteral("No AI model selected");
    case Kind::providerNotConfigured:
        return QStringLiteral("AI provider not configured");
    case Kind::networkError:
        return QStringLiteral("Network error occurred");
    case Kind::invalidResponse:
        return QStringLiteral("Invalid response from server");
    }
    return {};
}

QString StreamError::description() const {
    // The lambda is compiled for each alternative, so a new error type in the variant needs a
    // const description() returning QString before this builds.
    return std::visit([](const auto& error) { return error.description(); }, value);
}

} // namespace tolva
