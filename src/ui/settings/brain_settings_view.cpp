/*
 * Lays out the Brain tab and keeps its widgets in step with the configuration, the store and the
 * awareness monitor. A click on a switch or stepper goes through BrainSettingsBlocks::change()
 * into model_, and configChanged leads to showConfig(), which sets the widgets. The voice and
 * advanced cards are given the same model and store. MIND.md takes another path: showEvent() loads
 * it into the editor and saveMind() writes it, apart from the configuration. The constructor makes
 * its connections first and then fills the widgets once by hand.
 */
#include "ui/settings/brain_settings_view.h"

#include "brain/brain_paths.h"
#include "brain/mind_storage.h"
#include "ui/kit/toggle_switch.h"
#include "ui/kit/typography.h"
#include "ui/settings/brain_advanced_card.h"
#include "ui/settings/brain_voice_card.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>

namespace tolva {

// services_ is declared before model_ and so is ready when the model takes its store. The struct
// holds references, so the store, the keychain and the awareness monitor must outlive the view.
BrainSettingsView::BrainSettingsView(BrainSettingsServices services, QString workingDirectory,
                                     ThemeManager& theme, QWidget* parent)
    : QWidget(parent), services_(services), workingDirectory_(std::move(workingDirectory)),
      model_(services_.store) {
    setObjectName(QStringLiteral("BrainSettingsView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    // Header.
    auto* header = new InsetCard(theme, {}, this);
    SettingsStyle::pageHeader(
        header->content(), QStringLiteral("brain.filled.head.profile"), QStringLiteral("Brain"),
        QStringLiteral("Persistent memory, voice, and autonomy \u2014 the agent's long-term brain."),
        QStringLiteral(
            "These features give Tolva a readable, linked memory vault, a voice, and (later) screen "
            "awareness and supervised autonomy. Anything that touches your screen or acts on its own is "
            "off by default and fully under your control."),
        theme, header);
    configProblem_ = BrainSettingsBlocks::statusLine(theme, header);
    configProblem_->setObjectName(QStringLiteral("BrainConfigProblem"));
    header->content().addWidget(configProblem_);
    column->addWidget(header);

    // Memory.
    auto* memory = new InsetCard(theme, QStringLiteral("Memory"), this);
    vault_ =
        new FlagRow(QStringLiteral("Vault brain"),
                    QStringLiteral("Keep a readable markdown vault \u2014 daily notes, decisions, and linked "
                                   "notes \u2014 and recall it across sessions."),
                    theme, memory);
    memory->content().addWidget(vault_);
    column->addWidget(memory);

    // Learning.
    auto* learning = new InsetCard(theme, QStringLiteral("Learning"), this);
    learning_ =
        new FlagRow(QStringLiteral("Learning loop"),
                    QStringLiteral("Reflect after runs, distill lessons into future prompts, and propose "
                                   "skills for your approval. Everything it learns is visible in the "
                                   "Learning panel."),
                    theme, learning);
    learning->content().addWidget(learning_);
    // The notices switch and both steppers sit in one widget, so showConfig() can hide them
    // together while learning is off; their stored values stay.
    learningDetails_ = new QWidget(learning);
    auto* details = new QVBoxLayout(learningDetails_);
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(8);
    notices_ = new FlagRow(
        QStringLiteral("Learning notices"),
        QStringLiteral("Post a short note in the conversation when lessons are saved or weakened."), theme,
        learningDetails_);
    details->addWidget(notices_);
    reflection_ = new BoundedStepper(
        1, 25,
        [](qint64 runs) {
            return tr("Reflect every %1 runs (plus after failures and corrections)").arg(runs);
        },
        theme, learningDetails_);
    details->addWidget(reflection_);
    lessons_ = new BoundedStepper(
        1, 10, [](qint64 count) { return tr("Inject up to %1 lessons per run").arg(count); }, theme,
        learningDetails_);
    details->addWidget(lessons_);
    learning->content().addWidget(learningDetails_);
    column->addWidget(learning);

    voice_ = new BrainVoiceCard(model_, services_.store, services_.keychain, theme, this);
    column->addWidget(voice_);
    advanced_ =
        new BrainAdvancedCard(model_, services_.store, services_.eyes, theme, this, services_.perception);
    column->addWidget(advanced_);

    // Mind.
    auto* mind = new InsetCard(theme, QStringLiteral("Mind"), this);
    mind->content().addWidget(SettingsStyle::finePrint(
        QStringLiteral(
            "MIND.md is your agent's persistent identity, values, and self-awareness \u2014 injected into "
            "every conversation, before the Soul. Global lives at ~/.tolva/MIND.md."),
        theme, mind));
    // Left empty here: showEvent() takes an empty editor as the sign that the file has yet to be
    // loaded.
    mindEditor_ = new ExactTextEditor(theme, 200, mind);
    mindEditor_->editor().setObjectName(QStringLiteral("MindEditor"));
    mind->content().addWidget(mindEditor_);
    auto* mindButtons = new QHBoxLayout;
    mindButtons->setSpacing(8);
    saveMind_ = SettingsStyle::prominentButton(QStringLiteral("Save MIND.md"),
                                               Typography::captionSmallSemibold(), theme, mind);
    resetMind_ = new QPushButton(QStringLiteral("Reset to Default"), mind);
    mindStatus_ = BrainSettingsBlocks::statusLine(theme, mind);
    mindButtons->addWidget(saveMind_);
    mindButtons->addWidget(resetMind_);
    mindButtons->addWidget(mindStatus_, 1);
    mind->content().addLayout(mindButtons);
    mind->content().addWidget(SettingsStyle::divider(Qt::Horizontal, theme, mind));
    focus_ = SettingsStyle::finePrint(QString(), theme, mind);
    mind->content().addWidget(focus_);
    column->addWidget(mind);

    // Vault location.
    auto* location = new InsetCard(theme, QStringLiteral("Vault Location"), this);
    location->content().setSpacing(3);
    vaultPath_ = SettingsStyle::label(QString(), Typography::code(), theme, SettingsStyle::secondaryText(),
                                      location, true);
    vaultPath_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    location->content().addWidget(vaultPath_);
    location->content().addWidget(SettingsStyle::finePrint(
        QStringLiteral(
            "A project vault (\u2039project\u203a/.tolva/vault) is used when present; otherwise the global "
            "vault above."),
        theme, location));
    column->addWidget(location);

    // clicked fires for a user's click and not for setChecked(). With toggled instead,
    // showConfig() would save again a value it had just changed on screen. The member pointer
    // picks the field, and the slot captures it by value because this helper is gone once the
    // constructor ends.
    const auto flag = [this](FlagRow& row, bool BrainConfig::* field) {
        connect(&row.toggle(), &QAbstractButton::clicked, this, [this, field](bool on) {
            BrainSettingsBlocks::change(model_, services_.store,
                                        [field, on](BrainConfig& config) { config.*field = on; });
        });
    };
    flag(*vault_, &BrainConfig::vaultEnabled);
    flag(*learning_, &BrainConfig::learningEnabled);
    flag(*notices_, &BrainConfig::learningNoticesEnabled);
    const auto stepper = [this](BoundedStepper& control, qint64 BrainConfig::* field) {
        connect(&control, &BoundedStepper::stepped, this, [this, field](qint64 value) {
            BrainSettingsBlocks::change(model_, services_.store,
                                        [field, value](BrainConfig& config) { config.*field = value; });
        });
    };
    stepper(*reflection_, &BrainConfig::reflectionEveryNRuns);
    stepper(*lessons_, &BrainConfig::lessonInjectionCount);
    connect(&model_, &BrainConfigModel::configChanged, this, &BrainSettingsView::showConfig);
    // The problem line follows the store, not the model, because it tells whether saving works and
    // not what the settings are.
    connect(&services_.store, &BrainConfigStore::changed, this, &BrainSettingsView::showConfigProblem);

    connect(saveMind_, &QPushButton::clicked, this, &BrainSettingsView::saveMind);
    // Fills the editor only; MIND.md keeps its text until Save is clicked.
    connect(resetMind_, &QPushButton::clicked, this,
            [this] { mindEditor_->setText(MindStorage::defaultContent()); });
    connect(&services_.awareness, &AwarenessMonitor::recentToolsChanged, this, &BrainSettingsView::showFocus);
    connect(&services_.awareness, &AwarenessMonitor::focusDriftChanged, this, &BrainSettingsView::showFocus);

    // The signals above tell of later changes, so the first values have to be shown by hand.
    showConfig();
    showFocus();
    showVaultPath();
    showConfigProblem();
}

BrainSettingsView::~BrainSettingsView() = default;

// Asks whether the block itself was hidden. isVisible() would also be false while the tab is off
// the screen.
bool BrainSettingsView::learningDetailsShown() const {
    return !learningDetails_->isHidden();
}

// Copies the model into the widgets. Neither setChecked() nor setValue() emits the signal that
// saves, so showing a configuration cannot start another save.
void BrainSettingsView::showConfig() {
    const BrainConfig& config = model_.config();
    vault_->toggle().setChecked(config.vaultEnabled);
    learning_->toggle().setChecked(config.learningEnabled);
    notices_->toggle().setChecked(config.learningNoticesEnabled);
    reflection_->setValue(config.reflectionEveryNRuns);
    lessons_->setValue(config.lessonInjectionCount);
    learningDetails_->setVisible(config.learningEnabled);
}

void BrainSettingsView::showFocus() {
    focus_->setText(services_.awareness.summary());
}

// Asks for the root on each call and keeps no copy, so the next show of the tab picks up a changed
// answer.
void BrainSettingsView::showVaultPath() {
    vaultPath_->setText(QDir::toNativeSeparators(BrainPaths::vaultRoot(workingDirectory_)));
}

void BrainSettingsView::showConfigProblem() {
    const std::optional<QString> problem = services_.store.unwritableReason();
    // The reason is read only when there is one; otherwise the empty text hides the line, so the
    // warning goes away when a change of the store clears the problem.
    BrainSettingsBlocks::showStatus(
        *configProblem_, problem ? QStringLiteral("Settings are not saved: ") + *problem : QString());
}

void BrainSettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimised window is
    // restored; nothing is read again then.
    if (event->spontaneous()) {
        return;
    }
    // An empty editor reads the file again: a file that is there but empty stays empty.
    if (mindEditor_->text().isEmpty()) {
        // When rawContent() has no value, the default goes into the editor and not to disk. Text
        // typed but not saved survives a hide and show, as the editor is then not empty.
        mindEditor_->setText(
            MindStorage::rawContent(Mind::Scope::global, QString()).value_or(MindStorage::defaultContent()));
    }
    // Not awaited: the lookup finishes later and puts its own answer under the key field, so
    // showing the tab does not wait for the keyring.
    voice_->checkStoredKey();
    showVaultPath();
}

// Hands over the editor's exact text for the global file. The line beside the buttons keeps the
// result until the next save.
void BrainSettingsView::saveMind() {
    const bool saved = MindStorage::saveMind(mindEditor_->text(), Mind::Scope::global, QString());
    BrainSettingsBlocks::showStatus(*mindStatus_, saved ? kMindSavedText : kMindFailedText);
}

} // namespace tolva

#include "moc_brain_settings_view.cpp"
