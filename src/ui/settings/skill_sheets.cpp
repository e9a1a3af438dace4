/*
 * Builds the two dialogs that write skills: one creates a skill from a name, description and
 * scope, the other changes the name, description and instructions of an existing one. Each
 * constructor lays out its fields, error line and button row, and enables the button only while
 * the name is not blank. A click runs createSkill() or saveChanges(), which check the input again
 * and call SkillsStorage. Failure is shown inside the sheet; success only emits created() or
 * saved(), and the owner of the sheet reacts to that.
 */
#include "ui/settings/skill_sheets.h"

#include "core/frontmatter.h"
#include "core/skills_store.h"
#include "ui/kit/segmented_control.h"
#include "ui/kit/typography.h"
#include "ui/settings/settings_style.h"
#include "ui/settings/stored_setting_controls.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolva {

AddSkillSheet::AddSkillSheet(QString workingDirectory, ThemeManager& theme, QWidget* parent)
    : SettingsSheet(QStringLiteral("Add Skill"), 360, theme, parent),
      workingDirectory_(std::move(workingDirectory)) {
    QVBoxLayout& column = content();
    name_ = SettingsStyle::textField(QStringLiteral("Name"), theme, this);
    name_->setToolTip(QStringLiteral("Skill name (e.g. code-review)"));
    column.addWidget(name_);
    description_ = SettingsStyle::textField(QStringLiteral("Description"), theme, this);
    description_->setToolTip(QStringLiteral("Brief description for when to use this skill"));
    column.addWidget(description_);
    scope_ = new SegmentedControl({QStringLiteral("Global"), QStringLiteral("Project")}, this);
    scope_->setAccessibleName(QStringLiteral("Scope"));
    scope_->setCurrentIndex(0);
    // Without a project root the picker stays on Global, its index 0.
    scope_->setEnabled(!workingDirectory_.isEmpty());
    StoredSettingControls::followAccent(*scope_, theme);
    column.addWidget(scope_, 0, Qt::AlignLeft);
    if (workingDirectory_.isEmpty()) {
        column.addWidget(SettingsStyle::finePrint(
            QStringLiteral("Set a project root in Settings → Project to add project skills."), theme, this));
    }
    addErrorLine();
    create_ = addButtonRow(QStringLiteral("Create"));
    connect(create_, &QAbstractButton::clicked, this, &AddSkillSheet::createSkill);
    // A weaker test than createSkill() makes: "!!!" enables the button but is refused on click, as
    // it leaves no folder name.
    const auto refresh = [this] { create_->setEnabled(!trimmedHorizontalSpace(name_->text()).isEmpty()); };
    connect(name_, &QLineEdit::textChanged, this, refresh);
    refresh();
}

// "Code Review: v2" gives "code-review-v2". Each inner space makes its own hyphen, so "a  b" gives
// "a--b". Slashes and dots are dropped, so the result is a single path component; letters of any
// script stay.
QString AddSkillSheet::folderName(const QString& name) {
    QString folder;
    for (const QChar c : trimmedHorizontalSpace(name).toLower()) {
        if (c == u' ') {
            folder += u'-';
        } else if (c.isLetterOrNumber() || c == u'-') {
            folder += c;
        }
    }
    return folder;
}

void AddSkillSheet::createSkill() {
    const QString folder = folderName(name_->text());
    if (folder.isEmpty()) {
        showError(kNoUsableNameText);
        return;
    }
    // The indexes follow the order of the labels given to the picker in the constructor.
    const Skill::Scope scope = scope_->currentIndex() == 1 ? Skill::Scope::project : Skill::Scope::global;
    if (scope == Skill::Scope::project && workingDirectory_.isEmpty()) {
        showError(kNoProjectRootText);
        return;
    }
    if (SkillsStorage::createSkill(folder, trimmedHorizontalSpace(name_->text()),
                                   trimmedHorizontalSpace(description_->text()), scope, workingDirectory_)) {
        Q_EMIT created();
        return;
    }
    // The store returns only true or false, so the cause is looked up after the failure. The
    // message quotes the folder, not the typed name: two different names can lead to the same
    // folder.
    showError(SkillsStorage::skillExists(folder, scope, workingDirectory_)
                  ? QStringLiteral("A skill named \"%1\" already exists.").arg(folder)
                  : kNotCreatedText);
}

// The sheet works on its own copy of the skill, so the caller's list may be reloaded while it is
// open.
EditSkillSheet::EditSkillSheet(Skill skill, ThemeManager& theme, QWidget* parent)
    : SettingsSheet(QStringLiteral("Edit Skill"), 480, theme, parent), skill_(std::move(skill)) {
    setMinimumHeight(400);
    QVBoxLayout& column = content();
    name_ = SettingsStyle::textField(QStringLiteral("Name"), theme, this);
    name_->setText(skill_.name);
    column.addWidget(name_);
    description_ = SettingsStyle::textField(QStringLiteral("Description"), theme, this);
    description_->setText(skill_.description);
    column.addWidget(description_);
    column.addWidget(SettingsStyle::label(QStringLiteral("Prompt"), Typography::captionSemibold(), theme,
                                          SettingsStyle::secondaryText(), this));
    prompt_ = new QPlainTextEdit(this);
    prompt_->setAccessibleName(QStringLiteral("Prompt"));
    prompt_->setFont(Typography::code());
    prompt_->setPlainText(skill_.body);
    prompt_->setMinimumHeight(200);
    SettingsStyle::follow(*prompt_, theme, [this, &theme] {
        // HexArgb keeps the alpha of translucent theme colours, which the default name() would
        // drop.
        prompt_->setStyleSheet(
            QStringLiteral("QPlainTextEdit { background: %1; border: 1px solid %2; border-radius: 8px; "
                           "color: %3; }")
                .arg(SettingsStyle::resolve(&ThemePalette::bgInput, theme).name(QColor::HexArgb),
                     SettingsStyle::resolve(&ThemePalette::borderCrisp, theme).name(QColor::HexArgb),
                     SettingsStyle::resolve(SettingsStyle::primaryText(), theme).name(QColor::HexArgb)));
    });
    column.addWidget(prompt_, 1);
    addErrorLine();
    save_ = addButtonRow(QStringLiteral("Save"));
    connect(save_, &QAbstractButton::clicked, this, &EditSkillSheet::saveChanges);
    const auto refresh = [this] { save_->setEnabled(!trimmedHorizontalSpace(name_->text()).isEmpty()); };
    connect(name_, &QLineEdit::textChanged, this, refresh);
    // The fields were filled before the connection was made, so the first state has to be set by
    // hand.
    refresh();
}

// Callable without the button, hence the repeated check for a blank name. skill_ goes along
// unchanged to tell the store which skill is meant.
void EditSkillSheet::saveChanges() {
    const QString name = trimmedHorizontalSpace(name_->text());
    if (name.isEmpty()) {
        showError(kEmptyNameText);
        return;
    }
    if (SkillsStorage::updateSkill(skill_, name, trimmedHorizontalSpace(description_->text()),
                                   prompt_->toPlainText())) {
        Q_EMIT saved();
    } else {
        showError(kNotSavedText);
    }
}

} // namespace tolva

#include "moc_skill_sheets.cpp"
