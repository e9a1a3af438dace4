/*
 * Builds a three-page widget under a segmented header and keeps it in step with the stores, the
 * reflection engine and the view model it was given. Proposals and reflection state arrive by
 * signal, while run outcomes are pulled, either when the panel is shown or when the outcomes page
 * asks for them. A lesson edit starts on the lessons page, passes through a dialog this panel
 * owns, and ends as a revision in the lesson store. The selected tab is kept as an enum value and
 * turned into an index that the header and the page stack share, so both must keep the same order.
 */
#include "ui/panels/learning_panel.h"

#include "brain/lesson_store.h"
#include "brain/reflection_engine.h"
#include "brain/skill_proposal.h"
#include "engine/chat_view_model.h"
#include "ui/kit/segmented_control.h"
#include "ui/kit/spinner.h"
#include "ui/kit/theme_manager.h"
#include "ui/panels/lessons_tab.h"
#include "ui/panels/memory_panel_parts.h"
#include "ui/panels/outcomes_tab.h"
#include "ui/panels/skill_proposals_tab.h"

#include <QAbstractButton>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace tolva {

namespace {

// A tab's position here is its index in the header and in the page stack. The constructor must add
// the pages in this order, and followProposals counts on proposals being segment 0.
constexpr LearningPanel::LearningTab kTabs[] = {LearningPanel::LearningTab::proposals,
                                                LearningPanel::LearningTab::lessons,
                                                LearningPanel::LearningTab::outcomes};

} // namespace

// These texts do double duty: tabFromRaw compares against their lower-case form, so rewording a
// label also changes the raw name that is accepted for it.
QString LearningPanel::tabLabel(LearningTab tab) {
    switch (tab) {
    case LearningTab::proposals:
        return QStringLiteral("Proposals");
    case LearningTab::lessons:
        return QStringLiteral("Lessons");
    case LearningTab::outcomes:
        break;
    }
    return QStringLiteral("Outcomes");
}

// Only the lower-case form matches: "lessons" gives the lessons tab, while "Lessons" or an unknown
// name gives nullopt.
std::optional<LearningPanel::LearningTab> LearningPanel::tabFromRaw(const QString& raw) {
    for (LearningTab tab : kTabs) {
        if (tabLabel(tab).toLower() == raw) {
            return tab;
        }
    }
    return std::nullopt;
}

QString LearningPanel::proposalsLabel(qsizetype pending) {
    const QString label = tabLabel(LearningTab::proposals);
    return pending >= 1 ? label + QStringLiteral(" (") + QString::number(pending) + u')' : label;
}

QList<RunOutcome> LearningPanel::newestFirst(const QList<RunOutcome>& outcomes, qsizetype limit) {
    // With 45 outcomes and a limit of 30, mid(15) keeps indexes 15 to 44, and the reversal puts 44
    // first. With 12 outcomes the start would be -18, so it is held at 0 and the whole list is
    // kept.
    QList<RunOutcome> newest = outcomes.mid(std::max<qsizetype>(0, outcomes.size() - limit));
    std::ranges::reverse(newest);
    return newest;
}

LearningPanel::LearningPanel(LearningPanelInputs inputs, QWidget* parent) : QWidget(parent), inputs_(inputs) {
    setObjectName(QStringLiteral("LearningPanel"));
    ThemeManager& theme = inputs_.themeManager;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(10, 8, 10, 8);
    row->setSpacing(8);
    QStringList labels;
    for (LearningTab tab : kTabs) {
        labels.append(tabLabel(tab));
    }
    tabs_ = new SegmentedControl(labels, header);
    tabs_->setAccentColor(theme.resolve(theme.palette().effectiveAccent()));
    connect(tabs_, &SegmentedControl::activated, this, [this](int index) { setSelectedTab(kTabs[index]); });
    row->addWidget(tabs_, 1);
    spinner_ = new Spinner(Spinner::kSmallSide, header);
    spinner_->setToolTip(kReflectionHelp);
    spinner_->setColor(theme.resolve(theme.palette().textMuted()));
    row->addWidget(spinner_);
    column->addWidget(header);
    column->addWidget(MemoryPanelParts::divider(theme, this));

    auto* content = new QWidget(this);
    stack_ = new QStackedLayout(content);
    ChatViewModel& viewModel = inputs_.viewModel;
    // The folder is handed over as a callback, so the page gets the view model's current one
    // whenever it asks. The capture refers to the view model itself and not to the local name, so
    // it outlives this constructor but not the view model.
    proposals_ = new SkillProposalsTab(
        theme, inputs_.proposalStore, [&viewModel] { return viewModel.workingDirectory(); }, inputs_.clock,
        content);
    lessons_ = new LessonsTab(theme, inputs_.lessonStore, inputs_.clock, content);
    outcomes_ = new OutcomesTab(theme, [this] { refreshOutcomes(); }, content);
    stack_->addWidget(proposals_);
    stack_->addWidget(lessons_);
    stack_->addWidget(outcomes_);
    column->addWidget(content, 1);
    connect(lessons_, &LessonsTab::editRequested, this, &LearningPanel::editLesson);

    connect(&inputs_.proposalStore, &SkillProposalStore::proposalsChanged, this,
            &LearningPanel::followProposals);
    // The engine is optional. Without one there is nothing to connect, and followReflection keeps
    // the spinner hidden.
    if (inputs_.reflectionEngine) {
        connect(inputs_.reflectionEngine, &ReflectionEngine::isReflectingChanged, this,
                &LearningPanel::followReflection);
    }
    connect(&theme, &ThemeManager::changed, this, qOverload<>(&QWidget::update));
    // The signals report later changes only, so the present state has to be read once here.
    // Without this the label would lack its count until the next change.
    followProposals();
    followReflection();
    setSelectedTab(selectedTab_);
}

LearningPanel::~LearningPanel() = default;

// Moves the header and the page stack together. Changing only one of them would leave the
// highlighted segment above another tab's page.
void LearningPanel::setSelectedTab(LearningTab tab) {
    selectedTab_ = tab;
    const int index = int(std::ranges::find(kTabs, tab) - std::begin(kTabs));
    tabs_->setCurrentIndex(index);
    stack_->setCurrentIndex(index);
}

void LearningPanel::followProposals() {
    tabs_->segment(0)->setText(proposalsLabel(inputs_.proposalStore.pending().size()));
    // The count changes the width of the label, so the layout has to ask the switch for its size
    // again.
    tabs_->updateGeometry();
}

void LearningPanel::followReflection() {
    spinner_->setVisible(inputs_.reflectionEngine && inputs_.reflectionEngine->isReflecting());
}

void LearningPanel::refreshOutcomes() {
    // The ledger lives on this thread and is read as it stands.
    recentOutcomes_ = newestFirst(inputs_.viewModel.outcomeLedger().outcomes());
    outcomes_->setOutcomes(recentOutcomes_);
}

void LearningPanel::editLesson(const Lesson& lesson) {
    // QLineEdit::setText does not emit textEdited, so the buffer is seeded by hand. Otherwise
    // saving without typing would write the text left over from the previous edit.
    editedText_ = lesson.text;
    editingLesson_ = lesson;
    // The dialog is built on the first edit and reused afterwards. Its connections are therefore
    // made once, and they read the lesson and the text from the members instead of capturing them.
    if (!dialog_) {
        dialog_ = new QDialog(this);
        dialog_->setWindowTitle(QStringLiteral("Edit Lesson"));
        dialog_->setWindowModality(Qt::WindowModal);
        auto* layout = new QVBoxLayout(dialog_);
        editField_ = new QLineEdit(dialog_);
        editField_->setPlaceholderText(QStringLiteral("Lesson text"));
        connect(editField_, &QLineEdit::textEdited, this,
                [this](const QString& text) { editedText_ = text; });
        layout->addWidget(editField_);
        auto* buttons = new QDialogButtonBox(dialog_);
        QPushButton* save = buttons->addButton(QStringLiteral("Save"), QDialogButtonBox::AcceptRole);
        save->setObjectName(QStringLiteral("SaveButton"));
        buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole)
            ->setObjectName(QStringLiteral("CancelButton"));
        connect(buttons, &QDialogButtonBox::accepted, this, &LearningPanel::saveEdit);
        connect(buttons, &QDialogButtonBox::rejected, this, &LearningPanel::cancelEdit);
        // Dismissed any other way (Escape, the window's close) it saves nothing.
        connect(dialog_, &QDialog::finished, this, [this] { editingLesson_.reset(); });
        layout->addWidget(buttons);
    }
    editField_->setText(editedText_);
    // open() returns at once, so the outcome comes later through saveEdit, cancelEdit or the
    // finished handler.
    dialog_->open();
}

void LearningPanel::saveEdit() {
    // With no lesson being edited, a save writes nothing and just closes the dialog.
    if (editingLesson_) {
        // Neither trimmed nor checked: the store keeps the first 280 characters.
        inputs_.lessonStore.revise(editingLesson_->id, editedText_, LessonStore::Writer::user);
    }
    closeEditDialog();
}

void LearningPanel::cancelEdit() {
    closeEditDialog();
}

// Shared end of saving and cancelling. The result code is Rejected in both cases because nothing
// here reads it; a save has already reached the store by then. done() emits finished, whose
// handler resets the lesson a second time without effect.
void LearningPanel::closeEditDialog() {
    editingLesson_.reset();
    if (dialog_ && dialog_->isVisible()) {
        dialog_->done(QDialog::Rejected);
    }
}

void LearningPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Waiting proposals take precedence over the tab that was selected before. With none waiting,
    // the earlier selection stays.
    if (!inputs_.proposalStore.pending().isEmpty()) {
        setSelectedTab(LearningTab::proposals);
    }
    refreshOutcomes();
}

void LearningPanel::paintEvent(QPaintEvent*) {
    MemoryPanelParts::paintBackground(*this, inputs_.themeManager);
}

} // namespace tolva

#include "moc_learning_panel.cpp"
