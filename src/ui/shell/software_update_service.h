#pragma once

#include "os/date.h"

#include <QObject>
#include <optional>

namespace tolva {

// Update checks. On Linux the program is updated by the system's package
// manager, so this service can never check: the menu command stays disabled and
// a request (the settings' button posts one) is only logged.
class SoftwareUpdateService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates CONSTANT)

public:
    using QObject::QObject;

    bool canCheckForUpdates() const { return false; }
    // No check ever runs here.
    std::optional<Date> lastUpdateCheckDate() const { return std::nullopt; }
    void checkForUpdates();
};

} // namespace tolva
