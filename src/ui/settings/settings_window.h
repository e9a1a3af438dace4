#pragma once

#include "core/skills_registry_reader.h"
#include "mcp/mcp_connection_manager.h"
#include "os/clock.h"
#include "os/user_defaults.h"
#include "providers/ai_model_registry.h"
#include "providers/api_key_validator.h"
#include "providers/multi_provider_ai_service.h"
#include "ui/kit/theme_manager.h"
#include "ui/settings/brain_settings_view.h"
#include "ui/settings/security_tab.h"
#include "ui/settings/settings_router.h"
#include "ui/settings/settings_tab.h"
#include "ui/settings/settings_view_state.h"
#include "ui/settings/soul_editor.h"

#include <QSize>
#include <QUrl>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>

class QCloseEvent;
class QScrollArea;
class QShowEvent;
class QSplitter;

namespace tolva {

class ChatViewModel;
class MCPServerHost;
class MCPServerPool;
class SettingsSidebar;

struct SettingsWindowDependencies {
    ChatViewModel& viewModel;
    ThemeManager& theme;
    UserDefaults& defaults;
    // The providers' configurations and keys, the same the chat uses.
    AIModelRegistry& registry;
    // The service whose refresh probes the local model server.
    MultiProviderAIService& localModels;
    SettingsRouter& router = SettingsRouter::shared();
    std::chrono::milliseconds keyCheckTimeout = AIKeyValidator::probeTimeout;
    // Stands in for a tab that is not built yet, named by its title.
    std::function<QWidget*(const QString& viewName, QWidget* parent)> placeholder;
    // Stores that onboarding is to run again.
    std::function<void()> restartOnboarding;
    std::optional<SettingsTab> initialTab;
    // The MCP servers tab tests through the agent's own connections, each test
    // ending as failed after `mcpTestLimit`.
    MCPConnectionManager& mcp = MCPConnectionManager::shared();
    Clock& clock = Clock::system();
    Clock::Duration mcpTestLimit = std::chrono::seconds(30);
    // The servers the app keeps connected, whose state the tab shows; none:
    // the tab shows its tests alone.
    MCPServerPool* mcpServers = nullptr;
    // The local MCP server whose address and token the tab offers.
    const MCPServerHost* localMCPServer = nullptr;
    // The registry skills the Skills tab lists.
    KelpoService& kelpo = KelpoService::shared();
    // The Project tab's folder picker: the folder chosen, none when cancelled.
    // Unset, the desktop's folder dialog.
    std::function<std::optional<QString>(QWidget* parent)> pickFolder;
    // What the hardware probe found of a key store and biometry; none: nothing.
    const SecureEnclaveService* secureEnclave = nullptr;
    // Whether the desktop's do-not-disturb mode is on, asked when the
    // Notifications tab is built; unset, it is off.
    std::function<bool()> isFocusModeActive;
    // The About tab's link; none, the address the build was configured with
    // (TOLVA_WEBSITE_URL), and no link when that is empty.
    std::optional<QUrl> website;
    // The Brain tab's configuration store, keyring, focus monitor and observation engine.
    BrainSettingsServices brain = {};
    // The Soul tab's import and export chooser; unset, the desktop's file dialog.
    SoulFileChooser chooseSoulFile;
};

// The settings window: the category sidebar at the left, the selected tab at
// the right, at most 720 pixels wide and flush left, scrolling when long, its
// title that of the tab. Only the selected tab exists: each selection builds
// its content and drops the one before; what must outlive a tab is in state().
// A tab requested through the router is selected when the window is shown and
// at once while it is open. Closing the window destroys it. GUI thread only.
class SettingsWindow final : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize kMinimumSize{940, 640};
    static constexpr QSize kIdealSize{1040, 760};
    static constexpr int kContentMaximumWidth = 720;
    static constexpr int kContentPadding = 16;
    // The property of the tab content holding the tab's raw value.
    static constexpr const char* kTabProperty = "settingsTab";

    explicit SettingsWindow(SettingsWindowDependencies dependencies, QWidget* parent = nullptr);
    ~SettingsWindow() override;

    SettingsViewState& state() { return state_; }
    SettingsTab selectedTab() const { return state_.selectedTab(); }
    void selectTab(SettingsTab tab) { state_.setSelectedTab(tab); }
    // The shown tab's content (kTabProperty names its tab).
    QWidget* tabContent() const { return tabContent_; }
    SettingsSidebar& sidebar() const { return *sidebar_; }
    QWidget& contentColumn() const { return *column_; }

    // Onboarding runs again and this window closes.
    void restartOnboarding();

Q_SIGNALS:
    void closed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void takePendingTab();
    void showTab(SettingsTab tab);
    QWidget* buildTab(SettingsTab tab, QWidget* parent);

    SettingsWindowDependencies deps_;
    SettingsViewState state_;
    SettingsSidebar* sidebar_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* column_ = nullptr;
    QWidget* tabContent_ = nullptr;
};

} // namespace tolva
