#pragma once

#include "devservices/git_service.h"
#include "os/clock.h"
#include "ui/panels/panel_parts.h"

#include <QString>
#include <QToolButton>
#include <QWidget>
#include <functional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

class QVBoxLayout;

namespace tolva {

class SegmentedControl;
class ThemeManager;

// One changed file: status icon, folder and name, and a stage or unstage button
// that shows only while the pointer is over the row.
class GitChangeRow final : public HoverRow {
    Q_OBJECT
public:
    GitChangeRow(ThemeManager& theme, GitChange change, std::function<void()> onToggleStage,
                 QWidget* parent = nullptr);

    static QString icon(GitChange::ChangeStatus status);
    static QColor color(GitChange::ChangeStatus status, const ThemeManager& theme);

    const GitChange& change() const { return change_; }
    // The folder part and the name as shown.
    QString shownText() const;
    QToolButton& toggleButton() const { return *toggle_; }

private:
    GitChange change_;
    QLabel* directory_ = nullptr;
    QLabel* name_ = nullptr;
    QToolButton* toggle_ = nullptr;
};

// The git panel: the branch with pull, push and refresh, and one of three sections
// (changes with staging and the commit area, history, local branches). It owns
// its git service, handed the chat's folder when it appears and on every change.
class GitPanelView final : public QWidget {
    Q_OBJECT
public:
    enum class GitSection { changes, history, branches };

    GitPanelView(ThemeManager& theme, QString workingDirectory, Clock& clock = Clock::system(),
                 QWidget* parent = nullptr);

    static QString rawValue(GitSection section);

    GitService& service() { return service_; }
    void setWorkingDirectory(const QString& folder);

    QLabel& branchLabel() const { return *branch_; }
    QAbstractButton& pullButton() const { return *pull_; }
    QAbstractButton& pushButton() const { return *push_; }
    QAbstractButton& refreshButton() const { return *refresh_; }
    SegmentedControl& sectionPicker() const { return *picker_; }
    GitSection selectedSection() const { return selected_; }
    void setSelectedSection(GitSection section);
    // "clean", "error" or "list".
    QString changesState() const;
    QString shownError() const;
    // "<title> <count>" per group header shown.
    QStringList groupHeaders() const;
    // Null while the unstaged group is not shown.
    QAbstractButton* stageAllButton() const { return stageAll_; }
    QList<GitChangeRow*> stagedRows() const;
    QList<GitChangeRow*> unstagedRows() const;
    bool commitAreaShown() const;
    QLineEdit& commitField() const { return *commitField_; }
    QPushButton& commitButton() const { return *commitButton_; }
    // "<hash7> <message>" per row.
    QStringList historyRows() const;
    QStringList branchRows() const;
    // Null for the current branch and one that another worktree holds.
    QAbstractButton* switchButton(const QString& branch) const;
    QLineEdit& newBranchField() const { return *branchField_; }
    QAbstractButton& createBranchButton() const { return *createBranch_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeHeader();
    QWidget* makeChangesSection();
    QWidget* makeHistorySection();
    QWidget* makeBranchesSection();
    QWidget* makeCommitArea(QWidget* parent);
    QWidget* sectionHeader(const QString& title, qsizetype count, QWidget* parent);
    void applyTheme();
    void follow();
    void rebuildChanges();
    void rebuildHistory();
    void rebuildBranches();
    void updateButtons();
    void commit();
    void createBranch();

    ThemeManager& theme_;
    GitService service_;
    QString workingDirectory_;
    GitSection selected_ = GitSection::changes;
    QLabel* branchIcon_ = nullptr;
    QLabel* branch_ = nullptr;
    QToolButton* pull_ = nullptr;
    QToolButton* push_ = nullptr;
    QToolButton* refresh_ = nullptr;
    SegmentedControl* picker_ = nullptr;
    QWidget* rule_ = nullptr;
    QStackedWidget* sections_ = nullptr;
    QStackedWidget* changesStates_ = nullptr;
    QLabel* cleanIcon_ = nullptr;
    QLabel* cleanText_ = nullptr;
    QLabel* errorText_ = nullptr;
    QVBoxLayout* changeRows_ = nullptr;
    QAbstractButton* stageAll_ = nullptr;
    QWidget* commitArea_ = nullptr;
    QLineEdit* commitField_ = nullptr;
    QPushButton* commitButton_ = nullptr;
    QVBoxLayout* historyRows_ = nullptr;
    QVBoxLayout* branchRows_ = nullptr;
    QWidget* branchBar_ = nullptr;
    QLineEdit* branchField_ = nullptr;
    QToolButton* createBranch_ = nullptr;
};

} // namespace tolva
