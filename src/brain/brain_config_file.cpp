/*
 * Reads the brain configuration for the rest of the app through the one shared BrainConfigStore
 * and keeps no copy, so a saved change shows at the next call.
 */
#include "brain/brain_config_file.h"

namespace tolva::BrainConfigFile {

QString path() {
    return BrainConfigStore::defaultPath();
}

QJsonObject defaults() {
    return encodeBrainConfig(BrainConfig{});
}

bool eyesEnabled() {
    return BrainConfigStore::shared().current().eyesEnabled;
}

Switches conscienceSwitches() {
    // One copy serves both switches, so a save in between cannot mix old and new values.
    const BrainConfig config = BrainConfigStore::shared().current();
    return Switches{.conscienceEnabled = config.conscienceEnabled, .eyesEnabled = config.eyesEnabled};
}

void seedIfNeeded() {
    BrainConfigStore::shared().seedIfNeeded();
}

} // namespace tolva::BrainConfigFile
