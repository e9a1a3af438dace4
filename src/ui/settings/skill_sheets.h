#pragma once

#include "core/skill.h"
#include "ui/settings/settings_sheet.h"

#include <QString>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tolva {

class SegmentedControl;

// The sheet of a new skill: name, description and scope. Create derives the
// folder name from the name and has the skills store write the template; an
// existing skill of that folder is never replaced.
class AddSkillSheet final : public SettingsSheet {
    Q_OBJECT

public:
    inline static const QString kNoUsableNameText =
        QStringLiteral("Name must contain letters, numbers, or hyphens.");
    inline static const QString kNoProjectRootText = QStringLiteral("Set a project root first.");
    inline static const QString kNotCreatedText =
        QStringLiteral("Could not create skill. Check permissions.");

    AddSkillSheet(QString workingDirectory, ThemeManager& theme, QWidget* parent);

    // The name trimmed, in lower case, spaces made hyphens, then only letters,
    // numbers and hyphens: "  My Skill_2 " gives "my-skill2".
    static QString folderName(const QString& name);

    QLineEdit& nameField() const { return *name_; }
    QLineEdit& descriptionField() const { return *description_; }
    SegmentedControl& scopePicker() const { return *scope_; }
    QPushButton& createButton() const { return *create_; }

    void createSkill();

Q_SIGNALS:
    void created();

private:
    QString workingDirectory_;
    QLineEdit* name_;
    QLineEdit* description_;
    SegmentedControl* scope_;
    QPushButton* create_;
};

// The sheet of a user-added skill: name, description and the instructions.
// The name and description are trimmed, the instructions kept as typed; the
// folder, and with it the skill's id and allowlist entry, stays.
class EditSkillSheet final : public SettingsSheet {
    Q_OBJECT

public:
    inline static const QString kEmptyNameText = QStringLiteral("Name cannot be empty.");
    inline static const QString kNotSavedText = QStringLiteral("Failed to save. Check file permissions.");

    EditSkillSheet(Skill skill, ThemeManager& theme, QWidget* parent);

    const Skill& skill() const { return skill_; }
    QLineEdit& nameField() const { return *name_; }
    QLineEdit& descriptionField() const { return *description_; }
    QPlainTextEdit& promptEditor() const { return *prompt_; }
    QPushButton& saveButton() const { return *save_; }

    void saveChanges();

Q_SIGNALS:
    void saved();

private:
    Skill skill_;
    QLineEdit* name_;
    QLineEdit* description_;
    QPlainTextEdit* prompt_;
    QPushButton* save_;
};

} // namespace tolva
