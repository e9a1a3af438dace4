#include "ui/settings/provider_key_checks.h"

#include <QCoroTask>
#include <QPointer>

namespace tolva::ProviderKeyChecks {

namespace {

// Dropped by the caller and left to run; the state may be gone when the check
// returns, and a newer check may have started meanwhile.
QCoro::Task<> runKeyCheck(QPointer<SettingsViewState> state, quint64 generation, AIProvider provider,
                          QString key, std::optional<QString> baseURL, AIModelRegistry& registry,
                          std::chrono::milliseconds timeout) {
    KeyValidationResult result =
        co_await AIKeyValidator::validate(provider, std::move(key), std::move(baseURL), registry, timeout);
    if (state) {
        state->finishCheck(provider, generation, std::move(result));
    }
}

QCoro::Task<> runProbe(QPointer<SettingsViewState> state, quint64 generation,
                       MultiProviderAIService& localModels) {
    const std::optional<int> count = co_await localModels.refreshOllamaModels();
    if (state) {
        state->finishCheck(AIProvider::ollama, generation,
                           count ? KeyValidationResult::valid()
                                 : KeyValidationResult::indeterminate(QStringLiteral("Not reachable")));
    }
}

// The keychain answers on its worker; the state may be gone by then.
QCoro::Task<> saveThenCheck(QPointer<SettingsViewState> state, ProviderSettingsServices services,
                            AIProvider provider) {
    const QString key = state->apiKeyText(provider);
    const std::optional<QString> base = state->baseURL(provider);
    // The line of an earlier check does not stand for this key while the keychain takes it.
    state->resetCheck(provider);
    const quint64 save = state->beginSave(provider);
    const bool kept = co_await services.registry.saveProviderSettings(provider, key, base);
    // A second Save while the keyring took the first speaks for the field from now on.
    if (!state || !state->isNewestSave(provider, save)) {
        co_return;
    }
    const bool empty = key.trimmed().isEmpty();
    if (!kept) {
        state->setKeyringFailure(provider, empty ? KeyringFailure::notDeleted : KeyringFailure::notStored);
        state->resetCheck(provider);
        co_return;
    }
    state->setKeyringFailure(provider, std::nullopt);
    validateSavedKey(*state, services, provider, key, base);
}

} // namespace

void fillFields(SettingsViewState& state, const AIModelRegistry& registry) {
    for (const AIProvider provider : allProviders()) {
        const auto configuration = registry.getProviderConfig(provider);
        state.setAPIKeyText(provider, configuration ? configuration->apiKeyOrEmpty() : QString());
        state.setBaseURL(provider, configuration && configuration->baseURL ? *configuration->baseURL
                                                                           : defaultBaseURL(provider));
    }
}

void save(SettingsViewState& state, const ProviderSettingsServices& services, AIProvider provider) {
    saveThenCheck(&state, services, provider);
}

void validateSavedKey(SettingsViewState& state, const ProviderSettingsServices& services, AIProvider provider,
                      const QString& key, const std::optional<QString>& baseURL) {
    const QString trimmed = key.trimmed();
    if (trimmed.isEmpty()) {
        state.resetCheck(provider);
        return;
    }
    const quint64 generation = state.beginCheck(provider);
    runKeyCheck(&state, generation, provider, trimmed, baseURL, services.registry, services.keyCheckTimeout);
}

void probeLocalServer(SettingsViewState& state, const ProviderSettingsServices& services) {
    const quint64 generation = state.beginCheck(AIProvider::ollama);
    runProbe(&state, generation, services.localModels);
}

} // namespace tolva::ProviderKeyChecks
