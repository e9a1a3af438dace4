#pragma once

#include "os/clock.h"
#include "os/user_defaults.h"
#include "ui/chat/code_block_actions.h"
#include "ui/kit/frame_loop_service.h"
#include "ui/kit/layout_options.h"
#include "ui/kit/theme_manager.h"
#include "ui/shell/content_view.h"
#include "ui/shell/event_bus.h"
#include "ui/shell/gradual_view.h"
#include "ui/shell/whats_new_sheet.h"
#include "ui/shell/window_opener.h"

#include <QFuture>
#include <QList>
#include <QPointer>
#include <QWidget>

class QShowEvent;
class QStackedLayout;

namespace tolva {

class AIModelRegistry;
class ChatViewModel;
class MultiProviderAIService;
class SuggestionReceivers;

struct AppRootViewDependencies {
    ChatViewModel& viewModel;
    FrameLoopService& frameLoop;
    ThemeManager& themeManager;
    LayoutOptions& layoutOptions;
    UserDefaults& defaults;
    Clock& clock;
    WindowOpener& windows;
    EventBus& bus;
    // What the onboarding wizard saves keys to and probes the local server with.
    AIModelRegistry& registry;
    MultiProviderAIService& localModels;
    CodeBlockServices codeServices = CodeBlockServices::standard();
    LanguageServerLauncher& languageServer = LanguageServerLauncher::none();
    WorkingDirectoryWatcher& ambientService = WorkingDirectoryWatcher::none();
    // The top bar's insights button; none without ambient code awareness.
    AmbientCodeAwarenessService* ambientInsights = nullptr;
    BuildService* buildService = nullptr;
    LSPService* lspService = nullptr;
    TestProgramRunner* testPrograms = nullptr;
    // The learning panel's store of running reflection passes.
    ReflectionEngine* reflectionEngine = nullptr;
    // The proactive suggestions' way into the window; none: no banner.
    SuggestionReceivers* suggestions = nullptr;
    // The first main content is made a part at a time, through makeNextPart().
    bool gradual = false;
};

// The main window's root once the splash is gone. It gates the first launch:
// the onboarding wizard until "HasCompletedOnboarding" is set, the working main
// content from then on, switching live both ways and building each afresh. It
// also opens the welcome window for a user with no project, shows What's New on
// request, stops the animation clock when the program leaves the foreground and
// seeds the brain files in the background. GUI thread only.
class AppRootView : public QWidget, public GradualView {
    Q_OBJECT

public:
    enum class Content { onboarding, working };

    AppRootView(AppRootViewDependencies dependencies, QWidget* parent = nullptr);
    ~AppRootView() override;

    static const QList<WhatsNewSheet::Feature>& whatsNewFeatures();

    Content content() const { return content_; }
    // The wizard or the main content, whichever shows.
    QWidget* contentWidget() const { return contentWidget_; }
    // Open while showWhatsNew holds.
    WhatsNewSheet* whatsNewSheet() const { return whatsNewSheet_; }
    // The seeding of the brain files started by the first appearance.
    QFuture<void> seeding() const { return seeding_; }

    // Waits for the stored conversations, whose arrival would group the
    // sidebar's rows a second time.
    void whenReady(QObject* context, std::function<void()> then) override;
    bool makeNextPart() override;

    // The program moved to or from the foreground.
    void applicationStateChanged(Qt::ApplicationState state);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void firstAppearance();
    bool isExistingUser() const;
    void onboardingSettingChanged();
    void showContentForSetting();
    void presentWhatsNew();

    AppRootViewDependencies dependencies_;
    QStackedLayout* stack_;
    Content content_ = Content::onboarding;
    QWidget* contentWidget_ = nullptr;
    // The part of the content still to be made, while it is.
    GradualView* unfinished_ = nullptr;
    bool hasCompletedOnboarding_ = false;
    bool appeared_ = false;
    QPointer<WhatsNewSheet> whatsNewSheet_;
    QFuture<void> seeding_;
};

} // namespace tolva
