#pragma once

#include "core/skill.h"
#include "core/skill_pack.h"
#include "core/skills_registry_reader.h"
#include "core/skills_store.h"
#include "os/user_defaults.h"
#include "ui/kit/theme_manager.h"
#include "ui/settings/skill_sheets.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>
#include <optional>

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace tolva {

class ChatViewState;
class SymbolView;
class ToggleSwitch;

// One pack as the Skills tab counts it against the loaded skills.
struct SkillPackCount {
    int enabled = 0;
    int total = 0;

    bool fullyEnabled() const { return total > 0 && enabled == total; }
    // "2/5" while some but not all are on; none otherwise.
    std::optional<QString> text() const;
};
SkillPackCount countPack(const SkillPack& pack, const QList<Skill>& skills, const QSet<QString>& enabled);

// The Skills tab: the built-in packs and the single skills of the working
// directory, each switched into or out of the enabled-skills allowlist; Add
// Skill and, for user-added skills, edit; and the registry skill files
// present. Every switch re-reads the stored allowlist before it changes it, so
// an id another writer added while the tab was open survives. A SKILL.md that
// could not be read is named in a row of its own with the reason, so a damaged
// file is mended rather than missed. The skills and the list are read afresh
// each time the tab is shown. GUI thread only.
class SkillsTab final : public QWidget {
    Q_OBJECT

public:
    SkillsTab(ChatViewState& viewModel, UserDefaults& defaults, KelpoService& kelpo, ThemeManager& theme,
              QWidget* parent = nullptr);
    ~SkillsTab() override;

    const QList<Skill>& skills() const { return skills_; }
    const QList<SkillsStorage::UnreadableSkill>& unreadableSkills() const { return unreadable_; }
    const QSet<QString>& enabledIds() const { return enabled_; }
    ToggleSwitch* packSwitch(const QString& packId) const { return packSwitches_.value(packId); }
    // The pack's "2/5" text as shown; empty when none is.
    QString packCountText(const QString& packId) const;
    ToggleSwitch* skillSwitch(const QString& skillId) const { return skillSwitches_.value(skillId); }
    // Null for a built-in skill, which cannot be edited here.
    QAbstractButton* editButton(const QString& skillId) const { return editButtons_.value(skillId); }
    QAbstractButton& addSkillButton() const { return *addSkill_; }
    QAbstractButton& refreshHubButton() const { return *refreshHub_; }
    // The registry skills' names as listed.
    QStringList hubSkillNames() const;

    AddSkillSheet* addSheet() const { return addSheet_; }
    EditSkillSheet* editSheet() const { return editSheet_; }

    void setPackEnabled(const QString& packId, bool enabled);
    void setSkillEnabled(const QString& skillId, bool enabled);
    void openAddSheet();
    void editSkill(const QString& skillId);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void reloadSkills();
    void rebuildSkills();
    void rebuildHub();
    void showSwitches();
    QWidget* packRow(const SkillPack& pack, QWidget* parent);
    QWidget* skillRow(const Skill& skill, QWidget* parent);
    void addUnreadableRows();

    ChatViewState& viewModel_;
    UserDefaults& defaults_;
    KelpoService& kelpo_;
    ThemeManager& theme_;
    QString workingDirectory_;
    QList<Skill> skills_;
    QList<SkillsStorage::UnreadableSkill> unreadable_;
    QSet<QString> enabled_;
    QWidget* skillsArea_ = nullptr;
    QVBoxLayout* skillsLayout_ = nullptr;
    QWidget* hubArea_ = nullptr;
    QVBoxLayout* hubLayout_ = nullptr;
    QAbstractButton* addSkill_ = nullptr;
    QAbstractButton* refreshHub_ = nullptr;
    QHash<QString, ToggleSwitch*> packSwitches_;
    QHash<QString, QLabel*> packCounts_;
    QHash<QString, SymbolView*> packIcons_;
    QHash<QString, ToggleSwitch*> skillSwitches_;
    QHash<QString, QAbstractButton*> editButtons_;
    QPointer<AddSkillSheet> addSheet_;
    QPointer<EditSkillSheet> editSheet_;
};

} // namespace tolva
