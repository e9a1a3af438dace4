/*
 * Holds the model catalogue and one configuration per provider, and keeps the latter in step with
 * two stores: user defaults for the settings and the keychain for the keys. Construction fills in
 * models and configurations at once, while keys follow asynchronously after the event loop starts.
 * Until then a provider may read as not configured. Changes take effect in memory and are
 * signalled before the keychain has answered. Keys given by the user are marked, so that a slower
 * keychain read cannot overwrite them.
 */
#include "providers/ai_model_registry.h"

#include "core/json_coding.h"
#include "os/tolva_logger.h"
#include "providers/model_catalogue.h"
#include "providers/provider_migration.h"

#include <QJsonArray>
#include <QPointer>
#include <QTimer>
#include <algorithm>

namespace tolva {

namespace {

// Names compare by Unicode scalar values after canonical normalisation.
QList<uint> sortKey(const QString& name) {
    // Composing first makes "e" plus a combining accent equal to the single accented letter. The
    // order is by code point and not by locale, so "Z" (90) comes before "a" (97).
    return name.normalized(QString::NormalizationForm_C).toUcs4();
}

QList<EnhancedAIModel> sortedByName(QList<EnhancedAIModel> models) {
    std::vector<std::pair<QList<uint>, EnhancedAIModel>> keyed;
    keyed.reserve(models.size());
    for (EnhancedAIModel& model : models) {
        // The key is built before the model is moved: std::move only casts, and the move itself
        // happens inside the new pair. Keys are made once per model and not once per comparison.
        keyed.emplace_back(sortKey(model.displayName), std::move(model));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return std::lexicographical_compare(a.first.cbegin(), a.first.cend(), b.first.cbegin(),
                                            b.first.cend());
    });
    QList<EnhancedAIModel> sorted;
    sorted.reserve(qsizetype(keyed.size()));
    for (auto& entry : keyed) {
        sorted.append(std::move(entry.second));
    }
    return sorted;
}

} // namespace

AIModelRegistry::AIModelRegistry(UserDefaults& defaults, KeychainStorage& keychain, QObject* parent)
    : QObject(parent), defaults_(defaults), keychain_(keychain) {
    // Queued ahead of the key reads below, which therefore find the moved keys.
    ProviderMigration::runIfNeeded(defaults_, [this](const QString& account, const QString& value) {
        keychain_.write(account, value);
        return true;
    });
    models_ = defaultModelCatalog();
    // Leaves an entry for every provider, which applying the key reads later relies on.
    loadProviderConfigurations();
    // Off the GUI thread and bounded: a keyring that does not answer must not
    // hold up the window. The keys arrive as configuration changes. Asked once
    // the event loop runs, so a program that makes the registry before its
    // window shows that window before the keyring is reached.
    QTimer::singleShot(0, this, [this] { loadKeys(); });
}

AIModelRegistry& AIModelRegistry::shared() {
    static AIModelRegistry registry(UserDefaults::standard(), KeychainStorage::shared());
    return registry;
}

std::optional<EnhancedAIModel> AIModelRegistry::getModel(const QString& id) const {
    const auto found =
        std::find_if(models_.cbegin(), models_.cend(), [&](const auto& m) { return m.id == id; });
    // Returns a copy, so the result stays valid when the models are replaced.
    return found == models_.cend() ? std::nullopt : std::optional(*found);
}

QList<EnhancedAIModel> AIModelRegistry::getModels(AIProvider provider) const {
    QList<EnhancedAIModel> models;
    std::copy_if(models_.cbegin(), models_.cend(), std::back_inserter(models),
                 [&](const auto& m) { return m.provider == provider; });
    return sortedByName(std::move(models));
}

// Falls back step by step: the fixed default id, the first Anthropic model by name, the first
// model of any provider by name, and at last a standby. It therefore yields a model even when the
// catalogue is empty.
EnhancedAIModel AIModelRegistry::defaultModel() const {
    if (auto model = getModel(kDefaultModelID)) {
        return *model;
    }
    if (const auto anthropic = getModels(AIProvider::anthropic); !anthropic.isEmpty()) {
        return anthropic.first();
    }
    if (const auto all = sortedByName(models_); !all.isEmpty()) {
        return all.first();
    }
    return standbyDefaultModel();
}

std::optional<EnhancedAIModel> AIModelRegistry::defaultModel(AIProvider provider) const {
    // A preferred id that is no longer in the catalogue, for instance after its provider's models
    // were replaced, falls through to the first by name.
    if (const auto preferred = preferredModelID(provider)) {
        if (auto model = getModel(*preferred)) {
            return model;
        }
    }
    const auto models = getModels(provider);
    return models.isEmpty() ? std::nullopt : std::optional(models.first());
}

void AIModelRegistry::replaceModels(AIProvider provider, const QList<EnhancedAIModel>& models) {
    models_.removeIf([&](const auto& m) { return m.provider == provider; });
    // Models of another provider in the given list are ignored, since appending them could
    // duplicate entries that were not removed above. An empty list leaves the provider without
    // models.
    std::copy_if(models.cbegin(), models.cend(), std::back_inserter(models_),
                 [&](const auto& m) { return m.provider == provider; });
    if (provider == AIProvider::ollama) {
        // Set even when the list is empty, which tells "asked and found none" from "not asked
        // yet".
        localModelsDiscovered_ = true;
    }
    Q_EMIT modelsChanged();
}

bool AIModelRegistry::knowsModels(AIProvider provider) const {
    return provider != AIProvider::ollama || localModelsDiscovered_;
}

std::optional<ProviderConfiguration> AIModelRegistry::getProviderConfig(AIProvider provider) const {
    const auto found = providerConfigs_.find(provider);
    return found == providerConfigs_.end() ? std::nullopt : std::optional(found->second);
}

ProviderConfiguration AIModelRegistry::configurationOrDefault(AIProvider provider) const {
    return getProviderConfig(provider).value_or(ProviderConfiguration::make(provider));
}

// Returns the keychain's answer. A key that is blank after trimming erases the stored one: "  abc
// " is kept as "abc", "   " removes it. QCoro tasks start when called, so storing and the change
// in memory go ahead even if the caller drops the result.
QCoro::Task<bool> AIModelRegistry::setAPIKey(QString key, AIProvider provider) {
    const QString trimmed = key.trimmed();
    // The keychain's answer is awaited last: everything else holds at once.
    QCoro::Task<bool> storing = trimmed.isEmpty() ? keychain_.erase(keychainAccount(provider))
                                                  : keychain_.write(keychainAccount(provider), trimmed);
    // Makes a startup read still under way leave this provider alone.
    keysSetByUser_.insert(provider);
    lockedKeys_.erase(provider);
    ProviderConfiguration configuration = configurationOrDefault(provider);
    configuration.apiKey = trimmed.isEmpty() ? std::nullopt : std::optional(trimmed);
    providerConfigs_.insert_or_assign(provider, std::move(configuration));
    Q_EMIT providerConfigurationChanged(provider);
    // No member is touched after this await, so the registry need not outlive it.
    co_return co_await storing;
}

void AIModelRegistry::updateProviderConfiguration(AIProvider provider, const std::optional<QString>& apiKey,
                                                  const std::optional<QString>& baseURL) {
    // Only the base address is replaced: a base-address change must not drop the
    // key the user already gave (it would read as "not configured" until restart).
    ProviderConfiguration configuration = configurationOrDefault(provider);
    configuration.baseURL = ProviderConfiguration::make(provider, std::nullopt, baseURL).baseURL;
    providerConfigs_.insert_or_assign(provider, std::move(configuration));
    // No value leaves the key as it is, whereas an empty one erases it. Setting the key reads back
    // the configuration stored just above, so the new address is kept, and it sends the change
    // signal itself; hence the signal is sent here only in the other branch.
    if (apiKey) {
        setAPIKey(*apiKey, provider);
    } else {
        Q_EMIT providerConfigurationChanged(provider);
    }
    saveProviderConfigurations();
}

// Unlike the update above, this also enables the provider and always replaces the key, so a blank
// one erases it. The returned value speaks for the keychain alone: the other settings are written
// before its answer is awaited.
QCoro::Task<bool> AIModelRegistry::saveProviderSettings(AIProvider provider, QString apiKey,
                                                        std::optional<QString> baseURL) {
    ProviderConfiguration configuration = configurationOrDefault(provider);
    configuration.baseURL = ProviderConfiguration::make(provider, std::nullopt, baseURL).baseURL;
    configuration.isEnabled = true;
    providerConfigs_.insert_or_assign(provider, std::move(configuration));
    // Has to follow the insertion above, because it starts from the configuration held at that
    // moment.
    QCoro::Task<bool> storing = setAPIKey(std::move(apiKey), provider);
    saveProviderConfigurations();
    co_return co_await storing;
}

void AIModelRegistry::saveProviderConfigurations() {
    QJsonArray array;
    for (const auto& [provider, configuration] : providerConfigs_) {
        // The default is stored as the built-in address, so the next launch
        // follows OLLAMA_HOST as it is then, not as it was.
        ProviderConfiguration stored = configuration;
        // An address that differs from the current default is stored unchanged. Loading does the
        // reverse replacement, and the two must stay a pair.
        if (provider == AIProvider::ollama && stored.baseURL == defaultBaseURL(provider)) {
            stored.baseURL = builtInBaseURL(provider);
        }
        array.append(encodeProviderConfiguration(stored));
    }
    defaults_.setData(kConfigurationsKey, JsonEncode::compact(array));
}

bool AIModelRegistry::isProviderConfigured(AIProvider provider) const {
    const auto configuration = getProviderConfig(provider);
    if (!configuration) {
        return false;
    }
    // A provider that needs no key counts as configured as soon as it has an entry. Whether it is
    // enabled plays no part here.
    return !needsAPIKey(provider) || (configuration->apiKey && !configuration->apiKey->isEmpty());
}

void AIModelRegistry::loadProviderConfigurations() {
    if (const auto data = defaults_.data(kConfigurationsKey)) {
        // The lambda gathers parse and decode errors into one result. On either, none of the
        // stored entries is used and the defaults below stand in.
        const auto decoded = [&]() -> Decoded<QList<ProviderConfiguration>> {
            const auto parsed = parseJson(*data);
            if (!parsed) {
                return std::unexpected(parsed.error());
            }
            return decodeJsonArray<ProviderConfiguration>(*parsed,
                                                          [](const QJsonValue& v, const QString& path) {
                                                              return decodeProviderConfiguration(v, path);
                                                          });
        }();
        if (decoded) {
            for (ProviderConfiguration configuration : *decoded) {
                // The built-in address stands for the default, whatever names it now.
                if (configuration.provider == AIProvider::ollama &&
                    configuration.baseURL == builtInBaseURL(configuration.provider)) {
                    configuration.baseURL = defaultBaseURL(configuration.provider);
                }
                // If a provider is stored twice, the later entry wins.
                providerConfigs_.insert_or_assign(configuration.provider, configuration);
            }
        } else {
            qCWarning(TolvaLogger::persistence).noquote()
                << "Ignoring the stored provider configurations:" << decoded.error().description();
        }
    }
    for (const AIProvider provider : allProviders()) {
        // Adds only what is missing; loaded entries are left as they are.
        providerConfigs_.try_emplace(provider, ProviderConfiguration::make(provider));
    }
}

QCoro::Task<> AIModelRegistry::loadKeys() {
    QStringList accounts;
    for (const AIProvider provider : allProviders()) {
        accounts.append(keychainAccount(provider));
    }
    // Taken before the await, since the registry may be gone by the time the keychain answers.
    const QPointer<AIModelRegistry> self(this);
    QCoro::Task<QHash<QString, KeychainRead>> reading = keychain_.readAll(std::move(accounts));
    const QHash<QString, KeychainRead> reads = co_await reading;
    if (!self) {
        co_return;
    }
    // Set ahead of the loop, so that listeners to the signals sent from it already see the keys as
    // loaded. Locked keys do not hold this back; they are tracked separately.
    keysLoaded_ = true;
    for (const AIProvider provider : allProviders()) {
        const KeychainRead read = reads.value(keychainAccount(provider));
        applyKeyRead(provider, read);
    }
    Q_EMIT keysLoadedChanged();
}

void AIModelRegistry::applyKeyRead(AIProvider provider, const KeychainRead& read) {
    // A key the user gave while the keyring was being asked is newer.
    if (keysSetByUser_.contains(provider)) {
        return;
    }
    if (read.outcome == KeychainRead::Outcome::locked) {
        // The configuration is left untouched, so the provider can be shown as locked and not
        // merely as lacking a key.
        lockedKeys_.insert(provider);
        return;
    }
    lockedKeys_.erase(provider);
    if (read.secret && !read.secret->isEmpty()) {
        // Throws if the provider has no entry, which is why loading the configurations fills in
        // all of them. A read without a secret changes no key and sends no signal.
        providerConfigs_.at(provider).apiKey = *read.secret;
        Q_EMIT providerConfigurationChanged(provider);
    }
}

bool AIModelRegistry::isKeyLocked(AIProvider provider) const {
    return lockedKeys_.contains(provider);
}

// Asks the keychain to unlock and applies the answer by the same rules as at startup: a key the
// user has set is kept over the one read. The result tells whether a key was found, even if it was
// not applied for that reason, and is false when the registry is gone meanwhile.
QCoro::Task<bool> AIModelRegistry::unlockKey(AIProvider provider) {
    const QPointer<AIModelRegistry> self(this);
    const KeychainRead read = co_await keychain_.unlockAndRead(keychainAccount(provider));
    if (!self) {
        co_return false;
    }
    applyKeyRead(provider, read);
    co_return read.outcome == KeychainRead::Outcome::found;
}

} // namespace tolva

#include "moc_ai_model_registry.cpp"
