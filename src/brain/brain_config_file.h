#pragma once

#include "brain/brain_config.h"

#include <QJsonObject>
#include <QString>

namespace tolva {

// What the rest of the app reads of the brain configuration: the shared store of
// ~/.tolva/brain.json (as HOME gives it), read at each call.
namespace BrainConfigFile {

QString path();

// All seventeen keys with their default values.
QJsonObject defaults();

bool eyesEnabled();

// The stored "conscienceEnabled" and "eyesEnabled", both from one read.
struct Switches {
    bool conscienceEnabled = true;
    bool eyesEnabled = false;
};
Switches conscienceSwitches();

// Writes the current configuration when nothing is at path().
void seedIfNeeded();

} // namespace BrainConfigFile

} // namespace tolva
