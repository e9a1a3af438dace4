#pragma once

// A settings window over a chat view model of its own home: settings file,
// keychain, registry and the local-model service all the test's, and a router
// of its own. Tests prepare the registry and the settings, then open().

#include "engine/agent_scenario.h"
#include "engine/chat_view_model_harness.h"
#include "mcp/mcp_server_pool.h"
#include "mcp/server/mcp_server_host.h"
#include "providers/multi_provider_ai_service.h"
#include "providers/provider_migration.h"
#include "support/qt_printers.h"
#include "ui/kit/theme_manager.h"
#include "ui/settings/settings_router.h"
#include "ui/settings/settings_window.h"
#include "ui/shell/placeholder_view.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QTest>
#include <chrono>
#include <memory>

namespace tolva::test {

class SettingsFixture {
public:
    SettingsFixture() {
        // The registry's one-time migration has nothing to move in a fresh home.
        h.defaults.set(ProviderMigration::kDoneKey, true);
    }
    ~SettingsFixture() {
        window.reset();
        // First the pool, which would connect a server again on a late change
        // of its list or tools, after the close below has waited for the rest.
        mcpServers.reset();
        // The servers tests started end with the test.
        QCoro::waitFor(mcp.closeAll());
        // Checks still running resume into nothing; let them finish first.
        QCoreApplication::processEvents();
    }

    // The registry over `keychain`, when a test brings its own.
    AIModelRegistry& prepareRegistry(KeychainStorage& keychain) {
        h.registry = std::make_unique<AIModelRegistry>(h.defaults, keychain);
        return localServerAtLoopback(*h.registry);
    }
    AIModelRegistry& registry() {
        return h.registry ? *h.registry : localServerAtLoopback(h.prepareRegistry());
    }

    ChatViewModel& viewModel() { return h.viewModel ? *h.viewModel : h.start(); }

    SettingsWindow& open(std::optional<SettingsTab> initialTab = std::nullopt) {
        AIModelRegistry& models = registry();
        if (!localModels) {
            localModels = std::make_unique<MultiProviderAIService>(models, h.defaults);
        }
        window = std::make_unique<SettingsWindow>(SettingsWindowDependencies{
            .viewModel = viewModel(),
            .theme = theme,
            .defaults = h.defaults,
            .registry = models,
            .localModels = *localModels,
            .router = router,
            .keyCheckTimeout = keyCheckTimeout,
            .placeholder = [this](const QString& name, QWidget* parent) -> QWidget* {
                return new PlaceholderView(name, theme, &ThemePalette::bgCard, parent);
            },
            .restartOnboarding = [this] { ++onboardingRestarts; },
            .initialTab = initialTab,
            .mcp = mcp,
            .clock = clock,
            .mcpTestLimit = mcpTestLimit,
            .mcpServers = mcpServers.get(),
            .localMCPServer = &localMCPServer,
            .kelpo = kelpo,
            .pickFolder = pickFolder,
            .secureEnclave = secureEnclave,
            .isFocusModeActive = [this] { return focusActive; },
            .website = website,
            .brain = BrainSettingsServices{brainStore, *voiceKeychain, awareness, eyes},
            .chooseSoulFile = chooseSoulFile,
        });
        window->show();
        QCoreApplication::processEvents();
        return *window;
    }

    // The shown tab's content as its class.
    template<typename Tab> Tab& tab() const {
        Tab* shown = qobject_cast<Tab*>(window->tabContent());
        EXPECT_NE(shown, nullptr) << "the tab shown is " << window->tabContent()->metaObject()->className();
        return *shown;
    }

    // The local models are looked for whenever a model service is made; the
    // loopback answers, never a server the machine happens to run.
    AIModelRegistry& localServerAtLoopback(AIModelRegistry& models) {
        models.updateProviderConfiguration(AIProvider::ollama, std::nullopt,
                                           server.url(QStringLiteral("/")).toString());
        return models;
    }

    // What was deleted later, such as a closed sheet, is gone.
    static void settle() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    static bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 30000) {
        return test::pumpUntil(done, timeoutMs);
    }

    // First: it outlives whatever still waits for its answers.
    LoopbackHttpServer server;
    ViewModelHarness h;
    ThemeManager theme{h.defaults};
    SettingsRouter router;
    std::chrono::milliseconds keyCheckTimeout = AIKeyValidator::probeTimeout;
    std::unique_ptr<MultiProviderAIService> localModels;
    // The tests' own MCP connections, on virtual time: a test's limit passes
    // only when the test advances the clock.
    ManualClock clock;
    InMemoryKeychain mcpKeychain;
    MCPConnectionManager mcp{clock, mcpKeychain};
    // Kept connected in the background as the app keeps them, on the same clock.
    std::unique_ptr<MCPServerPool> mcpServers = std::make_unique<MCPServerPool>(mcp, clock);
    MCPServerHost localMCPServer;
    Clock::Duration mcpTestLimit = std::chrono::seconds(30);
    KelpoService kelpo;
    std::function<std::optional<QString>(QWidget*)> pickFolder;
    const SecureEnclaveService* secureEnclave = nullptr;
    bool focusActive = false;
    std::optional<QUrl> website;
    // The Brain tab's: brain.json of the test's home, a keyring of its own unless
    // a test brings one, the focus monitor and, when set, the Eyes engine.
    BrainConfigStore brainStore{h.home.file(QStringLiteral(".tolva/brain.json"))};
    InMemoryKeychain voiceKeychainBackend;
    KeychainStorage memoryVoiceKeychain{voiceKeychainBackend};
    KeychainStorage* voiceKeychain = &memoryVoiceKeychain;
    AwarenessMonitor awareness;
    ScreenObservationControl* eyes = nullptr;
    SoulFileChooser chooseSoulFile;
    std::unique_ptr<SettingsWindow> window;
    int onboardingRestarts = 0;
};

} // namespace tolva::test
