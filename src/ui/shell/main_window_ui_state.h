#pragma once

#include "core/agent_mode.h"
#include "os/clock.h"
#include "os/user_defaults.h"
#include "ui/chat/send_gate.h"
#include "ui/shell/panel_tab.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>
#include <memory>
#include <optional>
#include <vector>

namespace tolva {

// The state of one main window that is not chat data: which sheets and cards are
// open, the agent-mode toast, the request to focus the message field, and the
// window's stored layout values. The flags are how the chat column, the layouts
// and the modal host talk to each other. The stored values live in the user
// defaults, which are the real shared state: views and services that write the
// keys directly (the build service opens the build panel that way) are seen here
// at once. GUI thread only.
class MainWindowUIState : public QObject, public SendGateState {
    Q_OBJECT
    Q_PROPERTY(bool showSettings READ showSettings WRITE setShowSettings NOTIFY showSettingsChanged)
    Q_PROPERTY(bool showProfile READ showProfile WRITE setShowProfile NOTIFY showProfileChanged)
    Q_PROPERTY(std::optional<QString> settingsInitialTab READ settingsInitialTab WRITE setSettingsInitialTab
                   NOTIFY settingsInitialTabChanged)
    Q_PROPERTY(bool showThreadNavigation READ showThreadNavigation WRITE setShowThreadNavigation NOTIFY
                   showThreadNavigationChanged)
    Q_PROPERTY(bool showSpecQuestionsModal READ showSpecQuestionsModal WRITE setShowSpecQuestionsModal NOTIFY
                   showSpecQuestionsModalChanged)
    Q_PROPERTY(bool showModeSelectModal READ showModeSelectModal WRITE setShowModeSelectModal NOTIFY
                   showModeSelectModalChanged)
    Q_PROPERTY(bool showLayoutCustomizer READ showLayoutCustomizer WRITE setShowLayoutCustomizer NOTIFY
                   showLayoutCustomizerChanged)
    Q_PROPERTY(bool messageFieldFocused READ messageFieldFocused WRITE setMessageFieldFocused NOTIFY
                   messageFieldFocusedChanged)
    Q_PROPERTY(bool toolCallsBarExpanded READ toolCallsBarExpanded WRITE setToolCallsBarExpanded NOTIFY
                   toolCallsBarExpandedChanged)
    Q_PROPERTY(bool showTimeline READ showTimeline WRITE setShowTimeline NOTIFY showTimelineChanged)
    Q_PROPERTY(std::optional<QString> modeToastText READ modeToastText NOTIFY modeToastTextChanged)
    Q_PROPERTY(bool showFPSOverlay READ showFPSOverlay WRITE setShowFPSOverlay NOTIFY showFPSOverlayChanged)
    Q_PROPERTY(
        bool sidebarCollapsed READ sidebarCollapsed WRITE setSidebarCollapsed NOTIFY sidebarCollapsedChanged)
    Q_PROPERTY(
        QString selectedPanelRaw READ selectedPanelRaw WRITE setSelectedPanelRaw NOTIFY selectedPanelChanged)
    Q_PROPERTY(bool rightPanelCollapsed READ rightPanelCollapsed WRITE setRightPanelCollapsed NOTIFY
                   rightPanelCollapsedChanged)

public:
    inline static const QString kShowFPSOverlayKey = QStringLiteral("ShowFPSOverlay");
    inline static const QString kSidebarCollapsedKey = QStringLiteral("SidebarCollapsed");
    inline static const QString kSelectedPanelKey = QStringLiteral("SelectedPanel");
    inline static const QString kRightPanelCollapsedKey = QStringLiteral("RightPanelCollapsed");

    static constexpr Clock::Duration kFocusRestoreDelay{150};
    static constexpr Clock::Duration kModeToastDuration{2000};

    explicit MainWindowUIState(UserDefaults& defaults = UserDefaults::standard(),
                               Clock& clock = Clock::system(), QObject* parent = nullptr);
    ~MainWindowUIState() override;

    // The store the stored values live in; the window's layouts bind their own
    // keys in the same one.
    UserDefaults& defaults() const { return defaults_; }

    // A one-shot request: the content view opens Settings on settingsInitialTab
    // (a settings tab's raw value; none lets the Settings window choose) and sets
    // both back.
    bool showSettings() const { return showSettings_; }
    void setShowSettings(bool show);
    const std::optional<QString>& settingsInitialTab() const { return settingsInitialTab_; }
    void setSettingsInitialTab(const std::optional<QString>& tab);
    bool showProfile() const { return showProfile_; }
    void setShowProfile(bool show);
    bool showThreadNavigation() const { return showThreadNavigation_; }
    void setShowThreadNavigation(bool show);
    bool showSpecQuestionsModal() const override { return showSpecQuestionsModal_; }
    void setShowSpecQuestionsModal(bool show) override;
    bool showModeSelectModal() const override { return showModeSelectModal_; }
    void setShowModeSelectModal(bool show) override;
    bool showLayoutCustomizer() const { return showLayoutCustomizer_; }
    void setShowLayoutCustomizer(bool show);
    bool toolCallsBarExpanded() const { return toolCallsBarExpanded_; }
    void setToolCallsBarExpanded(bool expanded);
    bool showTimeline() const { return showTimeline_; }
    void setShowTimeline(bool show);

    // Conversations whose first send has been through the mode choice; memory only.
    const QSet<QUuid>& modePromptedConversationIds() const { return modePromptedConversationIds_; }
    bool isModePrompted(const QUuid& conversationId) const override;
    void noteModePrompted(const QUuid& conversationId) override;

    // The message field has, or is asked to take, keyboard focus. Every assignment
    // of true is announced, also when the flag is already set, so that each
    // request moves focus back even if the field lost it unseen.
    bool messageFieldFocused() const { return messageFieldFocused_; }
    void setMessageFieldFocused(bool focused);
    // Asks for the message field's focus after kFocusRestoreDelay; every call
    // makes its own request. Pending requests die with the object.
    void restoreFocus();

    // The toast text of the latest mode switch; none when no toast shows.
    const std::optional<QString>& modeToastText() const { return modeToastText_; }
    // Shows the toast for `mode` and hides it kModeToastDuration later; a newer
    // toast drops the pending hide of an older one.
    void showModeToast(AgentMode mode) override;

    // Stored values, read from the user defaults on every call.
    bool showFPSOverlay() const;
    void setShowFPSOverlay(bool show);
    bool sidebarCollapsed() const;
    void setSidebarCollapsed(bool collapsed);
    QString selectedPanelRaw() const;
    void setSelectedPanelRaw(const QString& rawValue);
    // The selected-panel rule: a stored text that names no tab selects chat.
    PanelTab selectedPanel() const;
    void setSelectedPanel(PanelTab tab);
    bool rightPanelCollapsed() const;
    void setRightPanelCollapsed(bool collapsed);

Q_SIGNALS:
    void showSettingsChanged(bool show);
    void settingsInitialTabChanged();
    void showProfileChanged(bool show);
    void showThreadNavigationChanged(bool show);
    void showSpecQuestionsModalChanged(bool show);
    void showModeSelectModalChanged(bool show);
    void showLayoutCustomizerChanged(bool show);
    void toolCallsBarExpandedChanged(bool expanded);
    void showTimelineChanged(bool show);
    void messageFieldFocusedChanged(bool focused);
    void modeToastTextChanged();
    void showFPSOverlayChanged();
    void sidebarCollapsedChanged();
    void selectedPanelChanged();
    void rightPanelCollapsedChanged();

private:
    template<typename T, typename Signal> void assign(T& field, const T& value, Signal signal);
    void storedValueChanged(const QString& key);
    void setModeToastText(const std::optional<QString>& text);

    UserDefaults& defaults_;
    Clock& clock_;
    bool showSettings_ = false;
    bool showProfile_ = false;
    std::optional<QString> settingsInitialTab_;
    bool showThreadNavigation_ = false;
    bool showSpecQuestionsModal_ = false;
    bool showModeSelectModal_ = false;
    bool showLayoutCustomizer_ = false;
    QSet<QUuid> modePromptedConversationIds_;
    bool messageFieldFocused_ = false;
    bool toolCallsBarExpanded_ = false;
    bool showTimeline_ = false;
    std::optional<QString> modeToastText_;
    // The pending hide of the toast; replacing the handle cancels it.
    std::unique_ptr<ClockTimer> modeToastHide_;
    std::vector<std::unique_ptr<ClockTimer>> focusRequests_;
};

} // namespace tolva
