#pragma once

#include "core/exec_approvals.h"
#include "ui/kit/theme_manager.h"

#include <QList>
#include <QString>
#include <QWidget>

class QAbstractButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace tolva {

class ChatViewState;
class SegmentedControl;

class SecureEnclaveService;
class ToggleSwitch;

// The Security tab: the exec-approvals policy (level, ask on miss, the
// allowlist), the system_run decisions of this session, newest first, and what
// the hardware probe found of a key store and biometry (none without a probe). Each change re-reads the
// policy file, applies itself and saves; a save that fails shows why in an orange line. GUI thread only.
class SecurityTab final : public QWidget {
    Q_OBJECT

public:
    SecurityTab(ChatViewState& viewModel, QString policyPath, const SecureEnclaveService* hardware,
                ThemeManager& theme, QWidget* parent = nullptr);

    const ExecApprovalsConfig& config() const { return config_; }
    QComboBox& securityPicker() const { return *picker_; }
    ToggleSwitch& askOnMissSwitch() const { return *askOnMiss_; }
    // What the chosen level does to commands and MCP tools.
    QLabel& levelLine() const { return *levelLine_; }
    // Hidden while the allowlist is empty.
    QWidget& allowlistSection() const { return *allowlistSection_; }
    QLabel& allowlistHeader() const { return *allowlistHeader_; }
    QAbstractButton& clearAllButton() const { return *clearAll_; }
    // The remove button of the allowlist row at `row`, in file order.
    QAbstractButton* removeButton(qsizetype row) const;
    // The places outside the project always allowed to be read; hidden while
    // there are none.
    QWidget& readsSection() const { return *readsSection_; }
    QLabel& readsHeader() const { return *readsHeader_; }
    // The remove button of the reads row at `row`, in file order.
    QAbstractButton* removeReadButton(qsizetype row) const;
    QLabel& saveError() const { return *saveError_; }
    // The rows of the session's decisions, newest first; each names its
    // entry's state in the property "allowed".
    QList<QWidget*> historyRows() const;
    QLabel& enclaveTitle() const { return *enclaveTitle_; }
    // The switch of the setting ConfineCommands, and the line that says what
    // confinement does or why it is not available.
    ToggleSwitch& confineSwitch() const { return *confine_; }
    QLabel& confinementLine() const { return *confinementLine_; }
    // What confinement cannot enforce here; hidden where all of it holds.
    QLabel& confinementGaps() const { return *confinementGaps_; }
    // The choice of the network a confined run has (ConfinedNetwork).
    SegmentedControl& networkPicker() const { return *networkPicker_; }
    // The toolchain folders of the home a confined run is shown: the standard
    // ones, and those the user added, each with its remove button.
    QLabel& standardToolchainLine() const { return *standardToolchain_; }
    QLineEdit& toolchainField() const { return *toolchainField_; }
    QAbstractButton& addToolchainButton() const { return *addToolchain_; }
    QAbstractButton* removeToolchainButton(qsizetype row) const;
    QLabel& biometricLine() const { return *biometricLine_; }

    void chooseSecurity(ExecSecurityLevel level);
    void setAskOnMiss(bool on);
    void clearAllowlist();
    void removePattern(const QString& pattern);
    void removeRead(const QString& path);
    void addToolchainFolder(const QString& folder);
    void removeToolchainFolder(const QString& folder);

private:
    QWidget* execCard();
    QWidget* historyCard();
    QWidget* biometricCard(const SecureEnclaveService* hardware);
    QWidget* confinementCard();
    void edit(const std::function<void(ExecApprovalsConfig&)>& change);
    void showConfig();
    // A row of a list the card edits: a check mark, the entry, who added it
    // (when that is known) and the button that removes it, named `button`.
    QWidget* entryRow(QWidget& list, const QString& entry, const QString& source, const QString& button,
                      const QString& removeText, std::function<void()> remove);
    void showHistory();
    void showToolchainFolders();

    ChatViewState& viewModel_;
    ThemeManager& theme_;
    QString policyPath_;
    ExecApprovalsConfig config_;
    QComboBox* picker_ = nullptr;
    QLabel* levelLine_ = nullptr;
    ToggleSwitch* askOnMiss_ = nullptr;
    QWidget* allowlistSection_ = nullptr;
    QLabel* allowlistHeader_ = nullptr;
    QAbstractButton* clearAll_ = nullptr;
    QWidget* allowlistRows_ = nullptr;
    QWidget* readsSection_ = nullptr;
    QLabel* readsHeader_ = nullptr;
    QWidget* readsRows_ = nullptr;
    QLabel* saveError_ = nullptr;
    QWidget* historyList_ = nullptr;
    QLabel* historyEmpty_ = nullptr;
    QLabel* enclaveTitle_ = nullptr;
    ToggleSwitch* confine_ = nullptr;
    QLabel* confinementLine_ = nullptr;
    QLabel* confinementGaps_ = nullptr;
    SegmentedControl* networkPicker_ = nullptr;
    QLabel* standardToolchain_ = nullptr;
    QWidget* toolchainRows_ = nullptr;
    QLineEdit* toolchainField_ = nullptr;
    QAbstractButton* addToolchain_ = nullptr;
    QLabel* biometricLine_ = nullptr;
};

} // namespace tolva
