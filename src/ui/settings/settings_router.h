#pragma once

#include "ui/settings/settings_tab.h"

#include <QObject>
#include <optional>

namespace tolva {

// Where another window leaves the tab it wants the settings window to show: it
// writes the tab here and opens the window; the window selects the tab (when it
// is shown, or at once while it is open) and clears the request. One request at
// a time: a second write before the window takes the first replaces it. GUI
// thread only.
class SettingsRouter final : public QObject {
    Q_OBJECT

public:
    // Made on first use and kept for the life of the process.
    static SettingsRouter& shared();

    const std::optional<SettingsTab>& pendingTab() const { return pendingTab_; }
    // Every write is announced, also of the tab already waiting, so that a
    // repeated request is seen again.
    void setPendingTab(std::optional<SettingsTab> tab);

Q_SIGNALS:
    void pendingTabChanged();

private:
    std::optional<SettingsTab> pendingTab_;
};

} // namespace tolva
