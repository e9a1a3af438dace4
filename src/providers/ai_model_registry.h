#pragma once

#include "core/keychain_storage.h"
#include "os/user_defaults.h"
#include "providers/ai_provider.h"
#include "providers/enhanced_ai_model.h"
#include "providers/provider_configuration.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <map>
#include <optional>
#include <set>

namespace tolva {

// The models Tolva can use (the built-in catalogue, then the discovered local
// models) and one configuration per provider. Keys live only in the keychain and
// in memory; the configurations stored under "AIProviderConfigurations" carry
// none. Lives on the GUI thread.
class AIModelRegistry : public QObject {
    Q_OBJECT
public:
    inline static const QString kConfigurationsKey = QStringLiteral("AIProviderConfigurations");

    // Runs the one-time settings migration on `defaults`, installs the built-in
    // catalogue and loads the stored configurations; the keys are read on the
    // keychain's worker and arrive later (keysLoaded()).
    AIModelRegistry(UserDefaults& defaults, KeychainStorage& keychain, QObject* parent = nullptr);

    // Over the standard user defaults and the shared keychain; made on first use.
    static AIModelRegistry& shared();

    // The first model with exactly this id.
    std::optional<EnhancedAIModel> getModel(const QString& id) const;
    // The provider's models sorted by display name; equal names keep registry order.
    QList<EnhancedAIModel> getModels(AIProvider provider) const;
    // Never none: the catalogue default, or a stand-in for it.
    EnhancedAIModel defaultModel() const;
    // The provider's preferred model, else its first by name; none for a local
    // server without models.
    std::optional<EnhancedAIModel> defaultModel(AIProvider provider) const;
    // All of the provider's models become those of `models` that belong to it.
    void replaceModels(AIProvider provider, const QList<EnhancedAIModel>& models);
    // Whether the provider's models are known: the catalogue's, or for the local
    // server once it has answered a discovery. Until then a stored local model is
    // neither listed nor known to be gone.
    bool knowsModels(AIProvider provider) const;

    // A copy, key included.
    std::optional<ProviderConfiguration> getProviderConfig(AIProvider provider) const;
    // Trims `key`; stores it in the keychain and in memory, or deletes both when
    // nothing is left. Does not save the configurations. The memory holds the
    // key before this returns; the task ends with the keychain's answer, false
    // when it refused the change (the in-memory key is set all the same).
    QCoro::Task<bool> setAPIKey(QString key, AIProvider provider);
    // Sets the provider's base address (absent: its default) and, when a key is
    // given, its key as setAPIKey does; then saves. Without a key the key held in
    // memory is kept.
    void updateProviderConfiguration(AIProvider provider, const std::optional<QString>& apiKey,
                                     const std::optional<QString>& baseURL);
    // What a settings Save does in one step: the base address (absent: the
    // default), the entry enabled with its custom headers kept, the key as
    // setAPIKey takes it, then every configuration saved, all before this returns.
    // The task ends false when the keychain refused the change.
    QCoro::Task<bool> saveProviderSettings(AIProvider provider, QString apiKey,
                                           std::optional<QString> baseURL);
    // Writes every configuration, without keys.
    void saveProviderConfigurations();
    // A configuration exists and the provider needs no key or has a non-empty one.
    bool isProviderConfigured(AIProvider provider) const;

    // Where the keys are kept; its problem() tells why one may be missing.
    KeychainStorage& keychain() const { return keychain_; }
    // The keys have been asked of the keychain (with whatever outcome).
    bool keysLoaded() const { return keysLoaded_; }
    // The provider's key is stored in a keyring collection that is locked.
    bool isKeyLocked(AIProvider provider) const;
    // Asks the keyring to unlock the provider's key (the keyring's own prompt)
    // and takes it; true when the key could then be read.
    QCoro::Task<bool> unlockKey(AIProvider provider);

Q_SIGNALS:
    void modelsChanged();
    void providerConfigurationChanged(tolva::AIProvider provider);
    void keysLoadedChanged();

private:
    void loadProviderConfigurations();
    QCoro::Task<> loadKeys();
    void applyKeyRead(AIProvider provider, const KeychainRead& read);
    ProviderConfiguration configurationOrDefault(AIProvider provider) const;

    UserDefaults& defaults_;
    KeychainStorage& keychain_;
    QList<EnhancedAIModel> models_;
    bool localModelsDiscovered_ = false;
    std::map<AIProvider, ProviderConfiguration> providerConfigs_;
    bool keysLoaded_ = false;
    std::set<AIProvider> keysSetByUser_;
    std::set<AIProvider> lockedKeys_;
};

} // namespace tolva
