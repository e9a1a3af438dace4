#pragma once

#include "os/clock.h"
#include "os/user_defaults.h"
#include "platform/focus_mode.h"

#include <QMap>
#include <QMutex>
#include <QString>
#include <optional>

namespace tolva {

// The per-Focus configurations chosen through the command line, kept in the
// settings under "FocusConfigurations" as the JSON text of an object from a
// Focus's raw value to its configuration. A stored value that does not decode is
// copied to "FocusConfigurations.unreadable-<UTC time>" and logged before a save
// replaces it, so nothing the user stored is silently lost. Saves are serialised.
class FocusConfigurationStore {
public:
    inline static const QString kConfigurationsKey = QStringLiteral("FocusConfigurations");

    explicit FocusConfigurationStore(UserDefaults& defaults, Clock& clock = Clock::system());

    // Over the application's settings.
    static FocusConfigurationStore& shared();

    // Replaces the configuration of `mode`, keeping the other modes'.
    void save(const FocusConfiguration& configuration, FocusMode mode);
    // The stored configuration of `mode`; none when there is none or the stored
    // value does not decode. Nothing in the application applies it yet.
    std::optional<FocusConfiguration> load(FocusMode mode) const;

private:
    using Map = QMap<QString, FocusConfiguration>;
    // None when the stored value exists but does not decode.
    std::optional<Map> loadAll() const;

    UserDefaults& defaults_;
    Clock& clock_;
    QMutex saving_;
};

} // namespace tolva
