/*
 * Builds the settings of one provider, works out the address its requests use, and turns the
 * settings into JSON and back. The loopback test goes through requestBaseURL(), so it judges the
 * very address a request would get. Encoder and decoder share the key constants below, which keeps
 * the two directions in step. A decoded configuration has no apiKey until the caller fills it in.
 */
#include "providers/provider_configuration.h"

#include <QHostAddress>
#include <QUrl>

namespace tolva {

namespace {

namespace provider_key {
const QString provider = QStringLiteral("provider");
const QString baseURL = QStringLiteral("baseURL");
const QString isEnabled = QStringLiteral("isEnabled");
const QString customHeaders = QStringLiteral("customHeaders");
} // namespace provider_key

} // namespace

ProviderConfiguration ProviderConfiguration::make(AIProvider provider, std::optional<QString> apiKey,
                                                  std::optional<QString> baseURL) {
    ProviderConfiguration configuration;
    configuration.provider = provider;
    configuration.apiKey = std::move(apiKey);
    configuration.baseURL = baseURL ? std::move(baseURL) : std::optional(defaultBaseURL(provider));
    return configuration;
}

QString ProviderConfiguration::requestBaseURL() const {
    return baseURL && !baseURL->isEmpty() ? *baseURL : defaultBaseURL(provider);
}

bool ProviderConfiguration::staysOnThisComputer() const {
    if (provider != AIProvider::ollama) {
        return false;
    }
    const QString host = QUrl(requestBaseURL()).host();
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0) {
        return true;
    }
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QJsonObject encodeProviderConfiguration(const ProviderConfiguration& configuration) {
    QJsonObject headers;
    for (auto it = configuration.customHeaders.cbegin(); it != configuration.customHeaders.cend(); ++it) {
        headers.insert(it.key(), it.value());
    }
    QJsonObject object{
        {provider_key::provider, rawValue(configuration.provider)},
        {provider_key::isEnabled, configuration.isEnabled},
        {provider_key::customHeaders, headers},
    };
    JsonEncode::insertIfPresent(object, provider_key::baseURL, configuration.baseURL);
    return object;
}

Decoded<ProviderConfiguration> decodeProviderConfiguration(const QJsonValue& value, const QString& path) {
    JsonDecoder d(value, path);
    ProviderConfiguration configuration;
    configuration.provider = d.enumeration<AIProvider>(provider_key::provider);
    configuration.baseURL = d.optionalString(provider_key::baseURL);
    configuration.isEnabled = d.boolean(provider_key::isEnabled);
    const QJsonObject headers = d.object(provider_key::customHeaders);
    // Once a field has failed, no header is copied.
    for (auto it = headers.constBegin(); d.ok() && it != headers.constEnd(); ++it) {
        // toString() gives an empty text for a number or null, so without this test such a value
        // would be stored as an empty header.
        if (!it.value().isString()) {
            d.fail(provider_key::customHeaders, QStringLiteral("expected string values"));
            break;
        }
        configuration.customHeaders.insert(it.key(), it.value().toString());
    }
    return d.finish(std::move(configuration));
}

} // namespace tolva
