#pragma once

#include "brain/confidence_calibration.h"
#include "core/agent_mode.h"
#include "os/system_health.h"
#include "providers/connection_monitor.h"
#include "ui/statusbar/status_bar_popovers.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;

namespace tolva {

class ChatViewModel;
class ColorDot;
class FolderPresence;
class GitShortcutRunner;
class GitShortcutsPopover;
class ModeInfoPopover;
class PerformanceAdvisor;
class Spinner;
class StatusChip;
class ThemeManager;

// The thin bar along the bottom of the chat column: the connection and the
// agent mode at the left; at the right, each only while it has something to
// say, git, the process memory, the confidence of the run, an error and the
// working indicator. The connection is read at each refresh, not observed.
class StatusBarView final : public QWidget {
    Q_OBJECT

public:
    // Above this many MB the memory chip shows even without pressure.
    static constexpr double kMemoryChipThresholdMB = 500;
    inline static const QString kWorkingText = QStringLiteral("AI working...");
    // The project item, shown while the chat's folder is not there: nothing is
    // saved for the project until it is back.
    inline static const QString kProjectFolderMissingText = QStringLiteral("Project folder not found");

    struct Connection {
        QString text;
        QColor color;
    };
    struct ModeLook {
        QString symbol;
        QString name;
        QColor color;
        QString description;
    };
    struct ConfidenceLook {
        QString name;
        QString symbol;
        QColor color;
    };

    StatusBarView(ChatViewModel& viewModel, ThemeManager& theme, PerformanceAdvisor& advisor,
                  ConnectionMonitor& connectionMonitor, QWidget* parent = nullptr);
    ~StatusBarView() override;

    // The rules of the bar, as tables.
    static Connection connection(bool isLoading, const ConnectionMonitor::Status& status);
    static ModeLook modeLook(AgentMode mode);
    static ConfidenceLook confidenceLook(ConfidenceLevel level);
    // 0.726 reads "72%": cut toward zero.
    static QString confidencePercent(double overallScore);
    static QString modeTooltip(AgentMode mode);
    static bool showsMemoryChip(bool isUnderPressure, double appMemoryMB);
    static QString memorySymbol(ThermalState state);

    const Connection& shownConnection() const { return connection_; }
    StatusChip& modeChip() const { return *modeChip_; }
    StatusChip& gitChip() const { return *gitChip_; }
    StatusChip& projectChip() const { return *projectChip_; }
    StatusChip& memoryChip() const { return *memoryChip_; }
    StatusChip& confidenceChip() const { return *confidenceChip_; }
    StatusChip& errorIndicator() const { return *errorIndicator_; }
    QWidget& workingIndicator() const { return *working_; }
    GitShortcutRunner& gitRunner() const { return *gitRunner_; }

    // The open popovers; null while closed.
    ModeInfoPopover* modePopover() const { return modePopover_; }
    GitShortcutsPopover* gitPopover() const { return gitPopover_; }
    bool showGitShortcuts() const { return gitPopover_ && gitPopover_->isVisible(); }
    bool showModePopover() const { return modePopover_ && modePopover_->isVisible(); }
    void setShowGitShortcuts(bool show);
    void setShowModePopover(bool show);

    // Reads everything the bar shows again.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The bar's plain fill.
    QColor background() const;

    ChatViewModel& viewModel_;
    ThemeManager& theme_;
    PerformanceAdvisor& advisor_;
    ConnectionMonitor& connectionMonitor_;
    GitShortcutRunner* gitRunner_;
    Connection connection_;
    ColorDot* dot_;
    QLabel* connectionLabel_;
    StatusChip* modeChip_;
    StatusChip* projectChip_;
    FolderPresence* projectFolder_;
    StatusChip* gitChip_;
    StatusChip* memoryChip_;
    StatusChip* confidenceChip_;
    StatusChip* errorIndicator_;
    QWidget* working_;
    Spinner* spinner_;
    QPointer<ModeInfoPopover> modePopover_;
    QPointer<GitShortcutsPopover> gitPopover_;
};

} // namespace tolva
