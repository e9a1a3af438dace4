#pragma once

#include "os/clock.h"

#include <QWidget>
#include <optional>

class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;

namespace tolva {

class TopBarTitleButton;

class AmbientCodeAwarenessService;
class AmbientInsightsButton;
class ChatViewModel;
class ConnectionMonitor;
class ConnectionStatusDot;
class LSPService;
class MainWindowUIState;
class AgentProgressRing;
class Spinner;
class ThemeManager;

struct ChatTopBarDependencies {
    ThemeManager& theme;
    ChatViewModel& viewModel;
    // showSettings, settingsInitialTab, showTimeline and the stored settings.
    MainWindowUIState& state;
    ConnectionMonitor& connectionMonitor;
    Clock& clock = Clock::system();
    // Without one the issue button never shows.
    LSPService* lspService = nullptr;
    // Without one there is no insights button nor analysis spinner.
    AmbientCodeAwarenessService* ambientService = nullptr;
};

// The row at the top of the chat column: the conversation's title (click to
// rename), the on-device badge, the connection dot, the language server's issue
// count, the agent's progress or Resume, the insights button, the timeline
// toggle and the model picker. It keeps only the title's editing state.
class ChatTopBarView final : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kShowPrivacyBadgeKey = "ShowPrivacyBadge";

    explicit ChatTopBarView(ChatTopBarDependencies dependencies, QWidget* parent = nullptr);
    ~ChatTopBarView() override;

    // "Step 3 of 40" for a known maximum of at least 2, else "Thinking…".
    static QString progressHelp(std::optional<int> step, std::optional<int> maximum);
    // `server`: the language server's program name, such as "clangd".
    static QString issueHelp(const QString& server, int errors, int warnings);
    static QString insightHelp(qint64 count);

    QToolButton* titleButton() const;
    // The title as the bar shows it: whole, or its whole words that fit.
    QString shownTitle() const;
    QLineEdit* titleField() const { return titleField_; }
    bool isEditingTitle() const;
    void beginEditingTitle();
    void commitTitle();
    void cancelTitle();

    QToolButton* onDeviceBadge() const { return badge_; }
    ConnectionStatusDot* connectionDot() const { return dot_; }
    QToolButton* issueButton() const { return issues_; }
    // Stands for the agent's progress ring while a run is loading.
    AgentProgressRing* progressRing() const { return ring_; }
    QWidget* pausedControls() const { return paused_; }
    QToolButton* resumeButton() const { return resume_; }
    AmbientInsightsButton* insightsButton() const { return insights_; }
    Spinner* analysisSpinner() const { return analyzing_; }
    QToolButton* timelineToggle() const { return timeline_; }
    QToolButton* modelPicker() const { return picker_; }
    // Why the model is not the one chosen (MultiProviderAIService::selectionNote()).
    QLabel* modelNote() const { return modelNote_; }
    bool isLocalProvider() const;
    // The chat's model is the local server's at a loopback address.
    bool isOnDevice() const;
    // The picker's menu as it is when opened.
    QMenu* modelMenu();

    void openIssues();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void build();
    void refresh();
    void fillModelMenu();
    // The bar refreshes on every change of the run's state, several times as
    // an answer ends; a button's symbol is tinted again only when it changes.
    struct TintedIcon {
        QString symbol;
        QColor color;
        int side = 0;
        qreal ratio = 0;
        bool operator==(const TintedIcon&) const = default;
    };
    void showTinted(QToolButton& button, TintedIcon& shown, TintedIcon wanted);

    ChatTopBarDependencies deps_;
    TopBarTitleButton* title_ = nullptr;
    QLineEdit* titleField_ = nullptr;
    QToolButton* badge_ = nullptr;
    ConnectionStatusDot* dot_ = nullptr;
    QToolButton* issues_ = nullptr;
    AgentProgressRing* ring_ = nullptr;
    QWidget* paused_ = nullptr;
    QToolButton* resume_ = nullptr;
    AmbientInsightsButton* insights_ = nullptr;
    Spinner* analyzing_ = nullptr;
    QToolButton* timeline_ = nullptr;
    QToolButton* picker_ = nullptr;
    QLabel* modelNote_ = nullptr;
    QMenu* modelMenu_ = nullptr;
    TintedIcon badgeIcon_;
    TintedIcon pickerIcon_;
};

} // namespace tolva
