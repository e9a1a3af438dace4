#pragma once

#include "core/haptic_helper.h"
#include "core/tool_call_status.h"
#include "os/clock.h"
#include "ui/chat/attachment_sources.h"
#include "ui/chat/code_block_actions.h"
#include "ui/shell/event_bus.h"

#include <QList>
#include <QWidget>
#include <optional>

class QPaintEvent;

namespace tolva {

class AmbientCodeAwarenessService;
class AmbientInsightsButton;
class BuildService;
class BuildToolbarView;
class ChatTopBarView;
class PlainBackdrop;
class LSPService;
class ChatContentArea;
class ChatViewModel;
class ConnectionMonitor;
class ComposerSection;
class ErrorBanner;
class LayoutOptions;
class MainWindowUIState;
class MessageListView;
class PerformanceAdvisor;
class SpeechOutput;
class StatusBarView;
class SuggestionBannerView;
class SuggestionReceivers;
class RunningToolsBar;
class ThemeManager;
class ViewModeBar;

struct ChatColumnDependencies {
    ChatViewModel& viewModel;
    ThemeManager& theme;
    MainWindowUIState& state;
    LayoutOptions& layoutOptions;
    // "TolvaOpenSettings" from the tray menu arrives here.
    EventBus& eventBus = EventBus::shared();
    Clock& clock = Clock::system();
    const HapticHelper& haptics = HapticHelper::shared();
    AttachmentSources attachmentSources = AttachmentSources::desktop();
    CodeBlockServices codeServices = CodeBlockServices::standard();
    // The machine watch the status bar reads; the application's when none.
    PerformanceAdvisor* performanceAdvisor = nullptr;
    // The connection the status bar shows: the one the view model streams
    // under, which is the application's unless a test gives its own.
    ConnectionMonitor* connectionMonitor = nullptr;
    // What an answer's speak button reads aloud with; the application's when none.
    SpeechOutput* speech = nullptr;
    // The insights button of the top bar; none without ambient code awareness.
    AmbientCodeAwarenessService* ambientInsights = nullptr;
    // What the build toolbar runs; no toolbar without one.
    BuildService* buildService = nullptr;
    // The top bar's issue count; none without a language server.
    LSPService* lspService = nullptr;
    // The proactive suggestions the banner shows and answers; none: no banner.
    SuggestionReceivers* suggestions = nullptr;
};

// The middle column of the main window, top to bottom: the build toolbar and
// the chat top bar (not in zen mode), the view-mode bar, the conversation
// content, the running-tools bar, the error banner, the composer centred at
// most kComposerMaxWidth wide, and the status bar. It keeps no chat state of
// its own; it plays the haptics for newly finished tool calls and new errors.
class ChatColumnView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int kComposerMaxWidth = 760;

    explicit ChatColumnView(ChatColumnDependencies dependencies, QWidget* parent = nullptr);
    ~ChatColumnView() override;

    ComposerSection& composerSection() const { return *composerSection_; }
    ChatContentArea& contentArea() const { return *contentArea_; }
    MessageListView& messageList() const;
    ViewModeBar& viewModeBar() const { return *viewModeBar_; }
    RunningToolsBar& runningToolsBar() const { return *runningToolsBar_; }
    ErrorBanner& errorBanner() const { return *errorBanner_; }
    // Null without suggestion receivers.
    SuggestionBannerView* suggestionBanner() const { return suggestionBanner_; }
    // The rows above the content that zen mode hides, and the status bar.
    QWidget& topBars() const { return *topBars_; }
    StatusBarView& statusBar() const { return *statusBar_; }
    // Null without ambient code awareness.
    AmbientInsightsButton* insightsButton() const { return insightsButton_; }
    // Null without a build service.
    BuildToolbarView* buildToolbar() const { return buildToolbar_; }
    ChatTopBarView& topBar() const { return *topBar_; }

    // Some call in `after` has completed that had not completed in `before`.
    static bool hasNewlyCompletedCall(const QList<ToolCallStatus>& before,
                                      const QList<ToolCallStatus>& after);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The column's plain fill, drawn by its backdrop while it is opaque.
    QColor background() const;
    QWidget* makeTopBars();
    QWidget* makeComposerRow();
    void followLayoutOptions();
    void errorMessageChanged();
    void makeSuggestionBanner();
    void toolCallsChanged();

    ChatColumnDependencies deps_;
    PlainBackdrop* backdrop_ = nullptr;
    QWidget* topBars_ = nullptr;
    ViewModeBar* viewModeBar_ = nullptr;
    ChatContentArea* contentArea_ = nullptr;
    RunningToolsBar* runningToolsBar_ = nullptr;
    ErrorBanner* errorBanner_ = nullptr;
    SuggestionBannerView* suggestionBanner_ = nullptr;
    ComposerSection* composerSection_ = nullptr;
    StatusBarView* statusBar_ = nullptr;
    AmbientInsightsButton* insightsButton_ = nullptr;
    BuildToolbarView* buildToolbar_ = nullptr;
    ChatTopBarView* topBar_ = nullptr;
    QList<ToolCallStatus> toolCalls_;
};

} // namespace tolva
