#pragma once

#include "brain/lesson.h"
#include "brain/run_outcome.h"
#include "os/clock.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

class QDialog;
class QLineEdit;
class QStackedLayout;

namespace tolva {

class ChatViewModel;
class LessonStore;
class LessonsTab;
class OutcomesTab;
class ReflectionEngine;
class SegmentedControl;
class SkillProposalStore;
class SkillProposalsTab;
class Spinner;
class ThemeManager;

struct LearningPanelInputs {
    ThemeManager& themeManager;
    ChatViewModel& viewModel;
    LessonStore& lessonStore;
    SkillProposalStore& proposalStore;
    // None: no reflection is ever shown as running.
    const ReflectionEngine* reflectionEngine = nullptr;
    Clock& clock;
};

// The learning tab of the right-hand panel: the skill proposals that wait for
// the user, the lessons the agent injects into its prompts and the outcomes of
// the project's latest runs, one tab at a time, with a spinner while a
// reflection pass runs. Every change goes through the learning stores; the
// panel follows their published changes.
class LearningPanel final : public QWidget {
    Q_OBJECT

public:
    enum class LearningTab { proposals, lessons, outcomes };
    static constexpr qsizetype kRecentOutcomes = 30;
    inline static const QString kReflectionHelp = QStringLiteral("Reflection in progress");

    explicit LearningPanel(LearningPanelInputs inputs, QWidget* parent = nullptr);
    ~LearningPanel() override;

    LearningTab selectedTab() const { return selectedTab_; }
    void setSelectedTab(LearningTab tab);
    const QList<RunOutcome>& recentOutcomes() const { return recentOutcomes_; }
    // Reads the current project's ledger again: its newest 30 runs, newest first.
    void refreshOutcomes();

    // "Proposals", with the number waiting in parentheses from one on.
    static QString proposalsLabel(qsizetype pending);
    static QString tabLabel(LearningTab tab);
    static std::optional<LearningTab> tabFromRaw(const QString& raw);
    // The newest `limit` of a ledger's outcomes (oldest first), newest first.
    static QList<RunOutcome> newestFirst(const QList<RunOutcome>& outcomes,
                                         qsizetype limit = kRecentOutcomes);

    SegmentedControl& tabSwitch() const { return *tabs_; }
    Spinner& reflectionSpinner() const { return *spinner_; }
    SkillProposalsTab& proposalsTab() const { return *proposals_; }
    LessonsTab& lessonsTab() const { return *lessons_; }
    OutcomesTab& outcomesTab() const { return *outcomes_; }

    // The lesson edit dialog, open exactly while a lesson is being edited.
    const std::optional<Lesson>& editingLesson() const { return editingLesson_; }
    const QString& editedText() const { return editedText_; }
    QDialog* editDialog() const { return dialog_; }
    QLineEdit* editField() const { return editField_; }
    void editLesson(const Lesson& lesson);
    void saveEdit();
    void cancelEdit();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void followProposals();
    void followReflection();
    void closeEditDialog();

    LearningPanelInputs inputs_;
    LearningTab selectedTab_ = LearningTab::lessons;
    QList<RunOutcome> recentOutcomes_;
    std::optional<Lesson> editingLesson_;
    QString editedText_;

    SegmentedControl* tabs_ = nullptr;
    Spinner* spinner_ = nullptr;
    QStackedLayout* stack_ = nullptr;
    SkillProposalsTab* proposals_ = nullptr;
    LessonsTab* lessons_ = nullptr;
    OutcomesTab* outcomes_ = nullptr;
    QDialog* dialog_ = nullptr;
    QLineEdit* editField_ = nullptr;
};

} // namespace tolva
