#pragma once

// A root view over a chat view model of its own home, with every provider's
// default address pointed at a loopback server, so the wizard's checks reach
// only the test's server.

#include "engine/chat_view_model_harness.h"
#include "providers/default_base_url_override.h"
#include "providers/multi_provider_ai_service.h"
#include "providers/provider_migration.h"
#include "support/loopback_http_server.h"
#include "ui/kit/frame_loop_service.h"
#include "ui/kit/layout_options.h"
#include "ui/kit/theme_manager.h"
#include "ui/onboarding/onboarding_view.h"
#include "ui/shell/app_root_view.h"

#include <QCoreApplication>
#include <QTest>
#include <memory>

namespace tolva::test {

class RecordingWindows final : public WindowOpener {
public:
    void openWindow(const QString& identifier) override { opened.append(identifier); }
    QStringList opened;
};

class OnboardingFixture {
public:
    OnboardingFixture() {
        h.defaults.set(ProviderMigration::kDoneKey, true);
        h.defaults.set(QStringLiteral("ShowWelcomeWindowOnLaunch"), false);
    }
    ~OnboardingFixture() {
        root.reset();
        // Checks still running resume into nothing; let them finish first.
        QCoreApplication::processEvents();
    }

    // The registry over `keychain`, when a test brings its own.
    void prepareRegistry(KeychainStorage& keychain) {
        h.registry = std::make_unique<AIModelRegistry>(h.defaults, keychain);
    }

    OnboardingView& launch() {
        ChatViewModel& viewModel = h.viewModel ? *h.viewModel : h.start();
        localModels = std::make_unique<MultiProviderAIService>(*h.registry, h.defaults);
        root = std::make_unique<AppRootView>(AppRootViewDependencies{.viewModel = viewModel,
                                                                     .frameLoop = frameLoop,
                                                                     .themeManager = theme,
                                                                     .layoutOptions = layout,
                                                                     .defaults = h.defaults,
                                                                     .clock = h.clock,
                                                                     .windows = windows,
                                                                     .bus = bus,
                                                                     .registry = *h.registry,
                                                                     .localModels = *localModels});
        root->resize(900, 760);
        root->show();
        auto* wizard = qobject_cast<OnboardingView*>(root->contentWidget());
        EXPECT_NE(wizard, nullptr);
        return *wizard;
    }

    OnboardingView& wizard() const { return *qobject_cast<OnboardingView*>(root->contentWidget()); }
    template<typename Step> Step& step() const {
        auto* shown = qobject_cast<Step*>(wizard().stepView());
        EXPECT_NE(shown, nullptr);
        return *shown;
    }
    QString stored(const QString& key) const { return h.defaults.value(key).toVariant().toString(); }

    LoopbackHttpServer server;
    ScopedDefaultBaseURL anthropic{AIProvider::anthropic, server.url(QStringLiteral("/v1")).toString()};
    ScopedDefaultBaseURL openAI{AIProvider::openAI, server.url(QStringLiteral("/v1")).toString()};
    ScopedDefaultBaseURL google{AIProvider::google, server.url(QStringLiteral("/v1beta")).toString()};
    ScopedDefaultBaseURL openRouter{AIProvider::openRouter, server.url(QStringLiteral("/api/v1")).toString()};
    // Reset before launch() by a test that has OLLAMA_HOST name the server.
    std::optional<ScopedDefaultBaseURL> ollama{std::in_place, AIProvider::ollama,
                                               server.url(QStringLiteral("/v1")).toString()};
    ViewModelHarness h;
    ThemeManager theme{h.defaults};
    LayoutOptions layout{h.defaults};
    FrameLoopService frameLoop{h.clock};
    EventBus bus;
    RecordingWindows windows;
    std::unique_ptr<MultiProviderAIService> localModels;
    std::unique_ptr<AppRootView> root;
};

} // namespace tolva::test
