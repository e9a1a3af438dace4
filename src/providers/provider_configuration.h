#pragma once

#include "core/json_coding.h"
#include "providers/ai_provider.h"

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <optional>

namespace tolva {

// The settings of one provider. The key is held in memory only: it comes from
// the keychain and is never part of the stored form.
struct ProviderConfiguration {
    AIProvider provider = AIProvider::anthropic;
    std::optional<QString> apiKey;
    // A stored configuration may carry none; requests then use the default.
    std::optional<QString> baseURL;
    bool isEnabled = true;
    // Kept with the configuration; no request sends them.
    QMap<QString, QString> customHeaders;

    bool operator==(const ProviderConfiguration&) const = default;

    // An absent base address (not an empty one) becomes the provider's default.
    static ProviderConfiguration make(AIProvider provider, std::optional<QString> apiKey = std::nullopt,
                                      std::optional<QString> baseURL = std::nullopt);

    // Where requests go: the configured base address when present and not empty,
    // else the provider's default. A configured address is passed on as it
    // stands, so a malformed one fails its request rather than silently reaching
    // another address.
    QString requestBaseURL() const;
    // The key, or the empty text when there is none.
    QString apiKeyOrEmpty() const { return apiKey.value_or(QString()); }
    // The local model server reached at a loopback address: what its requests
    // carry stays on this computer. A local server on another host does not.
    bool staysOnThisComputer() const;
};

// {"provider", "baseURL" (only when present), "isEnabled", "customHeaders"}; the
// key is neither written nor read.
QJsonObject encodeProviderConfiguration(const ProviderConfiguration& configuration);
Decoded<ProviderConfiguration> decodeProviderConfiguration(const QJsonValue& value, const QString& path = {});

} // namespace tolva
