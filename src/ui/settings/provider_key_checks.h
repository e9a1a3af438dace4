#pragma once

#include "providers/ai_model_registry.h"
#include "providers/api_key_validator.h"
#include "providers/multi_provider_ai_service.h"
#include "ui/settings/settings_view_state.h"

#include <chrono>

namespace tolva {

// What the Providers tab saves to and checks with.
struct ProviderSettingsServices {
    AIModelRegistry& registry;
    // Whose refresh asks the local server for its models and puts them in the
    // registry.
    MultiProviderAIService& localModels;
    std::chrono::milliseconds keyCheckTimeout = AIKeyValidator::probeTimeout;
};

// The Providers tab's work on its window state: filling the fields, Save with
// its key check, and the local server's probe. Checks run on after the call
// returns; each writes its outcome only while the window state still exists and
// only when no newer check of the same provider has started since. GUI thread.
namespace ProviderKeyChecks {

// Every provider's key field from the registry's key, its base address from the
// registry (an empty one counts) else the provider's default. Typed text that
// was not saved is replaced; check states are left alone.
void fillFields(SettingsViewState& state, const AIModelRegistry& registry);

// Save of the selected provider's field: the registry takes the key (trimmed;
// empty deletes it) and the base address, the entry is enabled with its headers
// kept, the configurations are stored, and a non-empty key is checked. A key the
// keyring refuses is kept in memory only and reported, and it is not checked:
// every check text says the key was saved.
void save(SettingsViewState& state, const ProviderSettingsServices& services, AIProvider provider);

// The check after a save; an empty key makes the state idle.
void validateSavedKey(SettingsViewState& state, const ProviderSettingsServices& services, AIProvider provider,
                      const QString& key, const std::optional<QString>& baseURL);

// One probe of the local server: validating, then valid when it answered with a
// model list (empty included), else indeterminate "Not reachable".
void probeLocalServer(SettingsViewState& state, const ProviderSettingsServices& services);

} // namespace ProviderKeyChecks

} // namespace tolva
