#pragma once

#include "providers/ai_model_registry.h"
#include "providers/ai_provider.h"
#include "providers/stream_error.h"

#include <QCoroTask>
#include <QNetworkRequest>
#include <QString>
#include <chrono>
#include <optional>

namespace tolva {

// What one check of a provider key found.
struct KeyValidationResult {
    enum class Kind { indeterminate, valid, invalid };
    Kind kind = Kind::indeterminate;
    // Shown to the user; only an indeterminate result carries one.
    QString reason;

    static KeyValidationResult indeterminate(QString reason) {
        return {Kind::indeterminate, std::move(reason)};
    }
    static KeyValidationResult valid() { return {Kind::valid, {}}; }
    static KeyValidationResult invalid() { return {Kind::invalid, {}}; }

    bool operator==(const KeyValidationResult&) const = default;
};

// Where a screen's key check stands.
struct KeyValidationState {
    enum class Kind { result, idle, validating };
    Kind kind = Kind::idle;
    // Present exactly when `kind` is `result`.
    std::optional<KeyValidationResult> result;

    static KeyValidationState finished(KeyValidationResult result) {
        return {Kind::result, std::move(result)};
    }
    static KeyValidationState idle() { return {Kind::idle, std::nullopt}; }
    static KeyValidationState validating() { return {Kind::validating, std::nullopt}; }

    bool operator==(const KeyValidationState&) const = default;
};

// Checks a provider key with one cheap authenticated request and says whether
// the provider took it. It only informs: the registry, the keychain and the
// settings are never changed. The key travels in a header only and is never
// logged; redirects are not followed, so it cannot be carried to another host.
namespace AIKeyValidator {

inline constexpr std::chrono::milliseconds probeTimeout{10'000};

// Trims the key; an empty key (for a provider that needs one) or one with a
// control character inside is invalid without a request. `baseURL` is the
// address the user typed, used as it stands; with none the probe goes to the
// registry's configured base address, else the provider's default. Never fails:
// every failure is an indeterminate result with a reason. GUI thread.
QCoro::Task<KeyValidationResult> validate(AIProvider provider, QString apiKey, std::optional<QString> baseURL,
                                          const AIModelRegistry& registry,
                                          std::chrono::milliseconds timeout = probeTimeout);
// Over the shared registry.
QCoro::Task<KeyValidationResult> validate(AIProvider provider, QString apiKey,
                                          std::optional<QString> baseURL);

// The probe: a GET of the provider's cheapest authenticated endpoint with its
// key headers; none when no address with a scheme can be formed. The local
// server is asked for "/api/tags" on its native root, without a key.
std::optional<QNetworkRequest> validationRequest(AIProvider provider, const QString& apiKey,
                                                 const std::optional<QString>& baseURL,
                                                 std::chrono::milliseconds timeout = probeTimeout);

// 2xx: valid; 401 and 403: invalid; anything else: indeterminate, naming the status.
KeyValidationResult classify(int statusCode, AIProvider provider);

// The reason shown for a request that got no answer.
QString reason(const URLError& error);

} // namespace AIKeyValidator

} // namespace tolva
