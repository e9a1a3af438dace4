/*
 * Holds one waiting tab request in a process-wide object and signals each write, including one
 * that clears it.
 */
#include "ui/settings/settings_router.h"

namespace tolva {

SettingsRouter& SettingsRouter::shared() {
    static SettingsRouter router;
    return router;
}

void SettingsRouter::setPendingTab(std::optional<SettingsTab> tab) {
    pendingTab_ = tab;
    Q_EMIT pendingTabChanged();
}

} // namespace tolva

#include "moc_settings_router.cpp"
