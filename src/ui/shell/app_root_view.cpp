#include "ui/shell/app_root_view.h"

#include "engine/chat_view_model.h"
#include "engine/conversation_list.h"
#include "ui/kit/motion_preference.h"
#include "ui/onboarding/onboarding_view.h"
#include "ui/settings/settings_router.h"
#include "ui/shell/app_notification.h"
#include "ui/shell/app_settings.h"
#include "ui/shell/content_view.h"
#include "ui/shell/first_launch_seeding.h"
#include "ui/shell/main_window_ui_state.h"

#include <QGuiApplication>
#include <QShortcut>
#include <QShowEvent>
#include <QStackedLayout>
#include <QtConcurrent>
#include <algorithm>
#include <utility>

namespace tolva {

namespace {

// The working main window, with a window state of its own that lives exactly as
// long as it does.
ContentView* makeMainContent(const AppRootViewDependencies& dependencies, QWidget* parent, bool gradual) {
    auto* state = new MainWindowUIState(dependencies.defaults, dependencies.clock);
    auto* content = new ContentView(
        ContentViewDependencies{.viewModel = dependencies.viewModel,
                                .themeManager = dependencies.themeManager,
                                .layoutOptions = dependencies.layoutOptions,
                                .state = *state,
                                .eventBus = dependencies.bus,
                                .frameLoop = dependencies.frameLoop,
                                .ambientService = dependencies.ambientService,
                                .languageServer = dependencies.languageServer,
                                .clock = dependencies.clock,
                                .codeServices = dependencies.codeServices,
                                .connectionMonitor = &dependencies.viewModel.connectionMonitor(),
                                .ambientInsights = dependencies.ambientInsights,
                                .buildService = dependencies.buildService,
                                .lspService = dependencies.lspService,
                                .testPrograms = dependencies.testPrograms,
                                .lessonStore = nullptr,
                                .skillProposals = nullptr,
                                .reflectionEngine = dependencies.reflectionEngine,
                                .suggestions = dependencies.suggestions},
        parent, gradual);
    // destroyed() comes after every child of the content is gone, also those
    // made later, so nothing outlives the state it refers to.
    QObject::connect(content, &QObject::destroyed, [state] { delete state; });
    QObject::connect(content, &ContentView::settingsRequested, content,
                     [&windows = dependencies.windows](const std::optional<QString>& tab) {
                         // No tab (or an unknown one) leaves the window on the tab it shows.
                         SettingsRouter::shared().setPendingTab(tab ? fromRaw<SettingsTab>(*tab)
                                                                    : std::nullopt);
                         windows.openWindow(WindowOpener::kSettingsWindow);
                     });
    return content;
}

QWidget* makeOnboarding(const AppRootViewDependencies& dependencies, QWidget* parent) {
    auto* onboarding =
        new OnboardingView(OnboardingDependencies{.viewModel = dependencies.viewModel,
                                                  .themeManager = dependencies.themeManager,
                                                  .defaults = dependencies.defaults,
                                                  .registry = dependencies.registry,
                                                  .localModels = dependencies.localModels,
                                                  .reduceMotion = MotionPreference::shared().reduceMotion()},
                           parent);
    // The working window's own registry binds Ctrl+, once it exists; until then
    // the wizard does, and its key goes with it.
    auto* openSettings = new QShortcut(WindowOpener::kSettingsKey, onboarding);
    QObject::connect(openSettings, &QShortcut::activated, onboarding, [&windows = dependencies.windows] {
        windows.openWindow(WindowOpener::kSettingsWindow);
    });
    return onboarding;
}

} // namespace

AppRootView::AppRootView(AppRootViewDependencies dependencies, QWidget* parent)
    : QWidget(parent), dependencies_(dependencies), stack_(new QStackedLayout(this)) {
    stack_->setContentsMargins(0, 0, 0, 0);
    // Every view below draws in the theme's appearance, not in whatever palette
    // the window was given.
    followThemeAppearance(*this, dependencies_.themeManager);
    hasCompletedOnboarding_ = AppSettings::hasCompletedOnboarding(dependencies_.defaults);
    if (!dependencies_.gradual) {
        showContentForSetting();
    }

    connect(&dependencies_.defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == AppSettings::kHasCompletedOnboardingKey) {
            onboardingSettingChanged();
        }
    });
    dependencies_.bus.observe(AppNotification::kWhatsNew, this,
                              [this](const QVariantMap&) { presentWhatsNew(); });
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, &AppRootView::applicationStateChanged);
}

AppRootView::~AppRootView() {
    // The seeding touches no part of the view, but a test's temporary home must
    // outlive it.
    seeding_.waitForFinished();
}

const QList<WhatsNewSheet::Feature>& AppRootView::whatsNewFeatures() {
    static const QList<WhatsNewSheet::Feature> features{
        {QStringLiteral("rectangle.split.3x3"), QStringLiteral("IDE Intelligence Panels"),
         QStringLiteral(
             "17 built-in panels: File Navigator, Git, Tests, Assets, Localization, Profiling, Logs, "
             "App Store Tools, and more.")},
        {QStringLiteral("cpu"), QStringLiteral("Multi-Provider AI"),
         QStringLiteral("First-class support for Anthropic, OpenAI, Google, and OpenRouter.")},
        {QStringLiteral("server.rack"), QStringLiteral("MCP Server Integration"),
         QStringLiteral(
             "58 pre-configured MCP servers, their credentials kept in the system keyring for secure API "
             "key storage.")},
        {QStringLiteral("book.closed.fill"), QStringLiteral("Skills System"),
         QStringLiteral(
             "40+ bundled skills for SwiftUI, async/await, Kubernetes, code review, and more. Add your "
             "own with SKILL.md files.")},
        {QStringLiteral("heart.text.square"), QStringLiteral("SOUL.md Personality"),
         QStringLiteral(
             "Define global and per-project AI personality with SOUL.md files and built-in templates.")},
        {QStringLiteral("hammer.fill"), QStringLiteral("Desktop Tools"),
         QStringLiteral(
             "24 new tools: the system keyring, text recognition (OCR), the clipboard, screenshots, "
             "speech, and more.")},
        {QStringLiteral("paintbrush.fill"), QStringLiteral("Themes & Layout"),
         QStringLiteral(
             "Fun themes (Snow, Linen, Graphite, Amethyst, Ink), Zen Mode, customizable layout, and "
             "Activity Bar.")},
        {QStringLiteral("doc.text.magnifyingglass"), QStringLiteral("LSP Integration"),
         QStringLiteral("Live language-server diagnostics (clangd, sourcekit-lsp) with error/warning "
                        "badges in the top bar.")},
        {QStringLiteral("terminal.fill"), QStringLiteral("Inline Terminal"),
         QStringLiteral("Multi-session terminal with ANSI color parsing built right into the app.")},
        {QStringLiteral("arrow.triangle.branch"), QStringLiteral("Git Panel"),
         QStringLiteral(
             "Full git integration: status, branches, commit, push, and pull without leaving Tolva.")},
    };
    return features;
}

void AppRootView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!std::exchange(appeared_, true)) {
        firstAppearance();
    }
}

bool AppRootView::isExistingUser() const {
    if (dependencies_.viewModel.aiService()->isConfigured()) {
        return true;
    }
    // Every launch opens an empty "New Chat" and saves it, so only a conversation
    // with something in it shows that the program was used before.
    const auto& conversations = dependencies_.viewModel.conversations();
    return std::any_of(
        conversations.begin(), conversations.end(),
        [](const ListedConversation& conversation) { return conversation.messageCount() > 0; });
}

void AppRootView::firstAppearance() {
    UserDefaults& defaults = dependencies_.defaults;
    if (!AppSettings::hasCompletedOnboarding(defaults) && isExistingUser()) {
        defaults.set(AppSettings::kHasCompletedOnboardingKey, true);
    }
    if (AppSettings::hasCompletedOnboarding(defaults) &&
        dependencies_.viewModel.workingDirectory().isEmpty() &&
        AppSettings::showWelcomeWindowOnLaunch(defaults)) {
        dependencies_.windows.openWindow(WindowOpener::kWelcomeWindow);
    }
    // Off the GUI thread: the steps are plain file work and log their own failures.
    seeding_ = QtConcurrent::run([] { FirstLaunchSeeding::run(); });
}

void AppRootView::onboardingSettingChanged() {
    const bool completed = AppSettings::hasCompletedOnboarding(dependencies_.defaults);
    if (completed == hasCompletedOnboarding_) {
        return;
    }
    hasCompletedOnboarding_ = completed;
    showContentForSetting();
    // Just finished onboarding without a project: the welcome window, whatever
    // the launch setting says.
    if (completed && dependencies_.viewModel.workingDirectory().isEmpty()) {
        dependencies_.windows.openWindow(WindowOpener::kWelcomeWindow);
    }
}

void AppRootView::showContentForSetting() {
    content_ = hasCompletedOnboarding_ ? Content::working : Content::onboarding;
    // Only the first content is made gradually: a later one is asked for by a
    // window already on screen.
    const bool gradual = std::exchange(dependencies_.gradual, false);
    unfinished_ = nullptr;
    QWidget* next = nullptr;
    if (content_ == Content::working) {
        ContentView* content = makeMainContent(dependencies_, this, gradual);
        unfinished_ = gradual ? content : nullptr;
        next = content;
    } else {
        next = makeOnboarding(dependencies_, this);
    }
    stack_->addWidget(next);
    stack_->setCurrentWidget(next);
    // The wizard starts at its first step and the content with fresh state each time.
    delete std::exchange(contentWidget_, next);
}

void AppRootView::whenReady(QObject* context, std::function<void()> then) {
    dependencies_.viewModel.whenConversationsLoaded(context, std::move(then));
}

bool AppRootView::makeNextPart() {
    if (!contentWidget_) {
        showContentForSetting();
        return unfinished_ != nullptr;
    }
    if (unfinished_ && !unfinished_->makeNextPart()) {
        unfinished_ = nullptr;
    }
    return unfinished_ != nullptr;
}

void AppRootView::presentWhatsNew() {
    if (whatsNewSheet_) {
        whatsNewSheet_->raise();
        return;
    }
    whatsNewSheet_ = new WhatsNewSheet(whatsNewFeatures(), dependencies_.themeManager, this);
    whatsNewSheet_->setAttribute(Qt::WA_DeleteOnClose);
    whatsNewSheet_->open();
}

void AppRootView::applicationStateChanged(Qt::ApplicationState state) {
    // Coming back does not restart the clock; its own users do that.
    FrameLoopService& frameLoop = dependencies_.frameLoop;
    if (state != Qt::ApplicationActive && frameLoop.isRunning()) {
        frameLoop.stopLoop();
    }
}

} // namespace tolva

#include "moc_app_root_view.cpp"
