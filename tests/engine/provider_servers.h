#pragma once

// One loopback server for each provider, at the base address the provider's
// stored configuration names, and one more standing in for every cloud
// provider's public host: a request that ignores the configured address
// lands there, and is seen.

#include "core/json_coding.h"
#include "core/keychain_storage.h"
#include "os/user_defaults.h"
#include "providers/ai_model_registry.h"
#include "providers/default_base_url_override.h"
#include "providers/provider_configuration.h"
#include "support/loopback_http_server.h"

#include <QJsonArray>
#include <QStringList>
#include <array>
#include <memory>
#include <vector>

namespace tolva::test {

class ProviderServers {
public:
    // `standInForPublicHosts` false: the test has its own stand-in for them.
    explicit ProviderServers(bool standInForPublicHosts = true) {
        for (const AIProvider provider : allProviders()) {
            servers_[index(provider)] = std::make_unique<LoopbackHttpServer>();
            if (standInForPublicHosts && needsAPIKey(provider)) {
                publicDefaults_.push_back(std::make_unique<ScopedDefaultBaseURL>(
                    provider, publicHosts.url(basePath(provider)).toString()));
            }
        }
    }

    // The path of the provider's base address on its server, as on its public host.
    static QString basePath(AIProvider provider) {
        switch (provider) {
        case AIProvider::google:
            return QStringLiteral("/v1beta");
        case AIProvider::openRouter:
            return QStringLiteral("/api/v1");
        default:
            return QStringLiteral("/v1");
        }
    }

    LoopbackHttpServer& of(AIProvider provider) const { return *servers_[index(provider)]; }
    QString baseURL(AIProvider provider) const { return of(provider).url(basePath(provider)).toString(); }

    // What an earlier session left: every provider's configuration stored with
    // its server's base address.
    void storeConfigurations(UserDefaults& defaults) const {
        QJsonArray stored;
        for (const AIProvider provider : allProviders()) {
            stored.append(encodeProviderConfiguration(
                ProviderConfiguration::make(provider, std::nullopt, baseURL(provider))));
        }
        defaults.setData(AIModelRegistry::kConfigurationsKey, JsonEncode::compact(stored));
    }
    // And a key in the keyring for each provider that takes one.
    static void storeKeys(KeychainStorage& keychain) {
        for (const AIProvider provider : allProviders()) {
            if (needsAPIKey(provider)) {
                keychain.set(keychainAccount(provider), QStringLiteral("key-") + rawValue(provider));
            }
        }
    }

    // Every request that reached a server other than `provider`'s, public hosts
    // included, as "<server> <method> <path>".
    QStringList requestsBeside(AIProvider provider) const {
        QStringList elsewhere;
        const auto note = [&](const QString& server, const LoopbackHttpServer& at) {
            for (const RecordedRequest& request : at.requests()) {
                elsewhere.append(server + u' ' + request.method + u' ' + request.path);
            }
        };
        for (const AIProvider other : allProviders()) {
            if (other != provider) {
                note(rawValue(other), of(other));
            }
        }
        note(QStringLiteral("public host"), publicHosts);
        return elsewhere;
    }

    // Declared first: the overrides below point at it until they go.
    LoopbackHttpServer publicHosts;

private:
    static std::size_t index(AIProvider provider) { return std::size_t(provider); }

    std::array<std::unique_ptr<LoopbackHttpServer>, 5> servers_;
    std::vector<std::unique_ptr<ScopedDefaultBaseURL>> publicDefaults_;
};

} // namespace tolva::test
