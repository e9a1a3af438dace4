/*
 * Shows the skills found on disk with switches for packs and single skills, and below them the
 * skills installed from the registry. When the tab is shown, it reads the working directory and
 * the stored allowlist, lists the skill files, builds the rows and then puts the switch states on
 * them. A click on a switch changes the stored allowlist and refreshes the existing rows without
 * building them again. Sheets that create or edit a skill cause a new listing. The registry card
 * runs apart from this, rebuilt whenever its service signals a change.
 */
#include "ui/settings/skills_tab.h"

#include "core/skills_settings_storage.h"
#include "core/skills_store.h"
#include "engine/chat_view_state.h"
#include "ui/chat/message_row_style.h"
#include "ui/kit/icon_map.h"
#include "ui/kit/toggle_switch.h"
#include "ui/kit/typography.h"
#include "ui/settings/settings_style.h"
#include "ui/settings/skill_sheets.h"
#include "ui/settings/stored_setting_controls.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>

namespace tolva {

namespace {

// Decided by the base id alone; the scope is not tested. The answer selects the group a skill is
// listed in, its badge and whether it can be edited.
bool isBuiltIn(const Skill& skill) {
    return Skill::builtInBaseIds().contains(skill.baseId());
}

// Makes a container for rows that are replaced as a whole. The caller keeps both results: the
// widget to remove the old rows from, the layout to add new ones to.
QWidget* column(QWidget* parent, QVBoxLayout*& layout, int spacing) {
    auto* area = new QWidget(parent);
    layout = new QVBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return area;
}

} // namespace

// Only a partly enabled pack has a text: 2 enabled of 5 gives "2/5". With none enabled, or all,
// there is no text, as the switch already tells it.
std::optional<QString> SkillPackCount::text() const {
    if (enabled > 0 && !fullyEnabled()) {
        return QStringLiteral("%1/%2").arg(enabled).arg(total);
    }
    return std::nullopt;
}

// The total counts listed skills, not the ids the pack names: a pack of four ids with three of
// them on disk has a total of 3. Two listed skills with the same base id count as two.
SkillPackCount countPack(const SkillPack& pack, const QList<Skill>& skills, const QSet<QString>& enabled) {
    SkillPackCount count;
    for (const Skill& skill : skills) {
        if (pack.skillBaseIds.contains(skill.baseId())) {
            ++count.total;
            // Adds 1 for an enabled skill, 0 otherwise.
            count.enabled += SkillsSettingsStorage::isEnabled(skill, enabled);
        }
    }
    return count;
}

// Builds the two cards and their buttons. The skill rows wait for the first showEvent(), while the
// registry rows are made at once from what the service already holds. The view model, defaults,
// service and theme are kept by reference and must outlive the tab.
SkillsTab::SkillsTab(ChatViewState& viewModel, UserDefaults& defaults, KelpoService& kelpo,
                     ThemeManager& theme, QWidget* parent)
    : QWidget(parent), viewModel_(viewModel), defaults_(defaults), kelpo_(kelpo), theme_(theme) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(16);

    auto* skillsCard =
        new SettingsCard(QStringLiteral("Skills"), QStringLiteral("brain.head.profile"), theme, 10, this);
    skillsCard->content().addWidget(SettingsStyle::finePrint(
        QStringLiteral("Skills teach the agent specific workflows via SKILL.md files."), theme, skillsCard));
    skillsArea_ = column(skillsCard, skillsLayout_, 8);
    skillsCard->content().addWidget(skillsArea_);
    auto* add = SettingsStyle::prominentButton(QStringLiteral("Add Skill"), Typography::bodySmallMedium(),
                                               theme, skillsCard);
    add->setIcon(QIcon(IconMap::tinted(QStringLiteral("plus.circle.fill"), 14, Qt::white)));
    connect(add, &QAbstractButton::clicked, this, &SkillsTab::openAddSheet);
    addSkill_ = add;
    skillsCard->content().addWidget(add, 0, Qt::AlignLeft);
    stack->addWidget(skillsCard);

    auto* hubCard =
        new SettingsCard(QStringLiteral("Kelpo"), QStringLiteral("square.grid.2x2.fill"), theme, 10, this);
    hubCard->content().addWidget(SettingsStyle::finePrint(
        QStringLiteral("Browse and install shared skills from the Kelpo registry."), theme, hubCard));
    hubArea_ = column(hubCard, hubLayout_, 6);
    hubCard->content().addWidget(hubArea_);
    auto* refresh = SettingsStyle::prominentButton(QStringLiteral("Refresh Hub Skills"),
                                                   Typography::bodySmallMedium(), theme, hubCard);
    refresh->setIcon(QIcon(IconMap::tinted(QStringLiteral("arrow.clockwise"), 14, Qt::white)));
    // Goes straight to the service; the rows change only when it emits installedSkillsChanged.
    connect(refresh, &QAbstractButton::clicked, &kelpo_, &KelpoService::loadInstalledSkills);
    refreshHub_ = refresh;
    hubCard->content().addWidget(refresh, 0, Qt::AlignLeft);
    stack->addWidget(hubCard);

    // The tab as receiver ends the connection when it is destroyed, which matters because the
    // service can be a shared one that lives longer.
    connect(&kelpo_, &KelpoService::installedSkillsChanged, this, &SkillsTab::rebuildHub);
    rebuildHub();
}

// The sheets are children of the tab and would otherwise be deleted by the base class, after the
// members here are gone. The pointers turn null when a sheet has already been deleted, and
// deleting null does nothing.
SkillsTab::~SkillsTab() {
    delete addSheet_.data();
    delete editSheet_.data();
}

void SkillsTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for instance when a minimized window is
    // restored. Only a show made by the application reads everything again.
    if (event->spontaneous()) {
        return;
    }
    // Both values are needed before reloadSkills(): the listing depends on the directory, and the
    // switches it sets at its end depend on the allowlist.
    workingDirectory_ = viewModel_.workingDirectory();
    enabled_ = SkillsSettingsStorage::loadAllowlist(defaults_);
    reloadSkills();
    kelpo_.loadInstalledSkills();
}

// Lists the skills again and rebuilds their rows, on show and after a sheet has created or saved a
// skill. It does not read the allowlist; the switches take their state from enabled_ as it stands.
// Iterators and references into skills_ are invalid afterwards.
void SkillsTab::reloadSkills() {
    SkillsStorage::SkillListing listing = SkillsStorage::listSkills(workingDirectory_);
    skills_ = std::move(listing.skills);
    unreadable_ = std::move(listing.unreadable);
    rebuildSkills();
}

void SkillsTab::rebuildSkills() {
    SettingsStyle::removeChildrenLater(*skillsArea_);
    // These maps hold plain pointers to the widgets just removed, so they are emptied before
    // anything can look up an old row.
    packSwitches_.clear();
    packCounts_.clear();
    packIcons_.clear();
    skillSwitches_.clear();
    editButtons_.clear();

    if (skills_.isEmpty()) {
        auto* empty = new QWidget(skillsArea_);
        empty->setObjectName(QStringLiteral("NoSkills"));
        // Its parts are centred one by one: the layout stays as wide as the
        // tab, so the wrapped hint is measured at the width it is drawn at.
        auto* layout = new QVBoxLayout(empty);
        layout->addWidget(new SymbolView(QStringLiteral("brain.head.profile"), 32, theme_,
                                         SettingsStyle::explanation(), empty),
                          0, Qt::AlignHCenter);
        layout->addWidget(SettingsStyle::label(QStringLiteral("No skills yet"),
                                               Typography::bodySmallSemibold(), theme_,
                                               SettingsStyle::primaryText(), empty),
                          0, Qt::AlignHCenter);
        QLabel* hint = SettingsStyle::finePrint(
            QStringLiteral("Add SKILL.md files to ~/.tolva/skills/ (global) or .tolva/skills/ (project)."),
            theme_, empty);
        hint->setAlignment(Qt::AlignHCenter);
        layout->addWidget(hint);
        skillsLayout_->addWidget(empty);
        // Files that could not be read are listed here too: with a broken file as the only one,
        // the user sees the hint and the reason together. The maps stay empty, so there are no
        // switches to set.
        addUnreadableRows();
        return;
    }

    auto* packHeader = new QHBoxLayout;
    packHeader->setSpacing(4);
    packHeader->addWidget(new SymbolView(QStringLiteral("square.stack.3d.up.fill"),
                                         Typography::micro().pixelSize(), theme_,
                                         &ThemePalette::effectiveAccent, skillsArea_));
    packHeader->addWidget(SettingsStyle::label(QStringLiteral("Skill Packs"),
                                               Typography::captionSmallSemibold(), theme_,
                                               SettingsStyle::secondaryText(), skillsArea_));
    packHeader->addStretch();
    packHeader->addWidget(
        SettingsStyle::label(QStringLiteral("%1 packs").arg(SkillPack::builtInPacks().size()),
                             Typography::micro(), theme_, SettingsStyle::explanation(), skillsArea_));
    auto* headerRow = new QWidget(skillsArea_);
    headerRow->setLayout(packHeader);
    headerRow->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    skillsLayout_->addWidget(headerRow);
    // Every built-in pack gets a row, even when none of its skills is on disk; its count is then 0
    // of 0.
    for (const SkillPack& pack : SkillPack::builtInPacks()) {
        skillsLayout_->addWidget(packRow(pack, skillsArea_));
    }
    skillsLayout_->addWidget(SettingsStyle::divider(Qt::Horizontal, theme_, skillsArea_));

    // Sorting into two lists first keeps the order of the listing within each group.
    QList<Skill> builtIn;
    QList<Skill> userAdded;
    for (const Skill& skill : skills_) {
        (isBuiltIn(skill) ? builtIn : userAdded).append(skill);
    }
    // The space above is a margin of the label and comes on top of the layout's spacing of 8: with
    // 6, "User-added" starts 14 pixels below the last built-in row. The group that comes first
    // after the divider gets 0.
    const auto heading = [this](const QString& text, int spaceAbove) {
        QLabel* label = SettingsStyle::label(text, Typography::captionSmallSemibold(), theme_,
                                             SettingsStyle::secondaryText(), skillsArea_);
        label->setContentsMargins(0, spaceAbove, 0, 0);
        skillsLayout_->addWidget(label);
    };
    if (!builtIn.isEmpty()) {
        heading(QStringLiteral("Built-in"), 0);
        for (const Skill& skill : builtIn) {
            skillsLayout_->addWidget(skillRow(skill, skillsArea_));
        }
    }
    if (!userAdded.isEmpty()) {
        heading(QStringLiteral("User-added"), builtIn.isEmpty() ? 0 : 6);
        for (const Skill& skill : userAdded) {
            skillsLayout_->addWidget(skillRow(skill, skillsArea_));
        }
    }
    addUnreadableRows();
    // Must come last: the rows are created without state, and this call finds them through the
    // maps that packRow() and skillRow() fill.
    showSwitches();
}

// Adds one row for each file the last listing could not read, and no heading when there is none.
// The rows have no switch and no edit button, since there is no Skill behind them.
void SkillsTab::addUnreadableRows() {
    if (unreadable_.isEmpty()) {
        return;
    }
    QLabel* heading = SettingsStyle::label(QStringLiteral("Unreadable"), Typography::captionSmallSemibold(),
                                           theme_, SettingsStyle::secondaryText(), skillsArea_);
    heading->setContentsMargins(0, 6, 0, 0);
    skillsLayout_->addWidget(heading);
    for (const SkillsStorage::UnreadableSkill& unreadable : std::as_const(unreadable_)) {
        auto* row = new RoundedPanel(theme_, &ThemePalette::bgInput, {}, 8, skillsArea_);
        row->setObjectName(QStringLiteral("UnreadableSkill"));
        row->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(8, 6, 8, 6);
        line->setSpacing(8);
        auto* symbol = new QLabel(row);
        symbol->setPixmap(
            IconMap::tinted(QStringLiteral("exclamationmark.triangle.fill"), 14, SystemColor::orange()));
        line->addWidget(symbol, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        // The folder stands in for the name, which could not be read: "skills/my-skill/SKILL.md"
        // shows as "my-skill".
        texts->addWidget(SettingsStyle::label(QFileInfo(unreadable.file).dir().dirName(),
                                              Typography::bodySmallSemibold(), theme_,
                                              SettingsStyle::primaryText(), row));
        texts->addWidget(SettingsStyle::finePrint(unreadable.description(), theme_, row));
        line->addLayout(texts, 1);
        skillsLayout_->addWidget(row);
    }
}

// Builds the fixed parts of a pack's row and registers the icon, count and switch under the pack's
// id. Those three show the pack's state and are left for showSwitches() to fill in.
QWidget* SkillsTab::packRow(const SkillPack& pack, QWidget* parent) {
    auto* row = new RoundedPanel(theme_, &ThemePalette::bgInput, {}, 8, parent);
    // At their natural height: the page scrolls rather than squeezing them.
    row->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(8, 6, 8, 6);
    line->setSpacing(8);
    auto* icon = new SymbolView(pack.icon, 18, theme_, &ThemePalette::textMuted, row);
    icon->setFixedWidth(28);
    packIcons_.insert(pack.id, icon);
    line->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(SettingsStyle::label(pack.name, Typography::bodySmallSemibold(), theme_,
                                          SettingsStyle::primaryText(), row));
    texts->addWidget(SettingsStyle::finePrint(pack.description, theme_, row));
    line->addLayout(texts, 1);
    QLabel* count =
        SettingsStyle::label(QString(), Typography::micro(), theme_, SettingsStyle::explanation(), row);
    packCounts_.insert(pack.id, count);
    line->addWidget(count);
    auto* toggle = new ToggleSwitch(QString(), row);
    toggle->setAccessibleName(pack.name);
    StoredSettingControls::followAccent(*toggle, theme_);
    // clicked, not toggled: setChecked() in showSwitches() does not emit clicked, so refreshing
    // the switches never writes to the allowlist.
    connect(toggle, &QAbstractButton::clicked, this,
            [this, id = pack.id](bool checked) { setPackEnabled(id, checked); });
    packSwitches_.insert(pack.id, toggle);
    line->addWidget(toggle);
    return row;
}

// Builds a skill's row and registers its switch, and the edit button if there is one, under the
// skill's id. The full id is the key, not the base id, which several skills may share.
QWidget* SkillsTab::skillRow(const Skill& skill, QWidget* parent) {
    const bool builtIn = isBuiltIn(skill);
    auto* row = new RoundedPanel(theme_, &ThemePalette::bgInput, {}, 8, parent);
    // At their natural height: the page scrolls rather than squeezing them.
    row->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(8, 6, 8, 6);
    line->setSpacing(8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* nameLine = new QHBoxLayout;
    nameLine->setSpacing(6);
    nameLine->addWidget(SettingsStyle::label(skill.name, Typography::bodySmallSemibold(), theme_,
                                             SettingsStyle::primaryText(), row));
    if (builtIn) {
        auto* badge = new RoundedPanel(theme_, SettingsStyle::accentAt(0.15F), {}, 7, row);
        badge->setObjectName(QStringLiteral("BuiltInBadge"));
        auto* badgeLayout = new QHBoxLayout(badge);
        badgeLayout->setContentsMargins(6, 1, 6, 1);
        badgeLayout->addWidget(SettingsStyle::label(QStringLiteral("Built-in"), Typography::micro(), theme_,
                                                    &ThemePalette::effectiveAccent, badge));
        nameLine->addWidget(badge);
    }
    nameLine->addStretch();
    texts->addLayout(nameLine);
    if (!skill.description.isEmpty()) {
        texts->addWidget(SettingsStyle::finePrint(skill.description, theme_, row));
    }
    texts->addWidget(SettingsStyle::label(skill.scope == Skill::Scope::global ? QStringLiteral("Global")
                                                                              : QStringLiteral("Project"),
                                          Typography::micro(), theme_, SettingsStyle::explanation(), row));
    line->addLayout(texts, 1);
    // Only user-added skills can be edited from here.
    if (!builtIn) {
        auto* edit = SettingsStyle::plainButton(QString(), Typography::captionSmall(), theme_,
                                                &ThemePalette::effectiveAccent, row);
        edit->setIcon(QIcon(IconMap::tinted(QStringLiteral("pencil"), 12,
                                            SettingsStyle::resolve(&ThemePalette::effectiveAccent, theme_))));
        edit->setAccessibleName(QStringLiteral("Edit ") + skill.name);
        // The id is copied because `skill` refers to a list local to rebuildSkills(), which is
        // gone by the time of the click. editSkill() looks the skill up again.
        connect(edit, &QAbstractButton::clicked, this, [this, id = skill.id] { editSkill(id); });
        editButtons_.insert(skill.id, edit);
        line->addWidget(edit);
    }
    auto* toggle = new ToggleSwitch(QString(), row);
    toggle->setAccessibleName(skill.name);
    StoredSettingControls::followAccent(*toggle, theme_);
    connect(toggle, &QAbstractButton::clicked, this,
            [this, id = skill.id](bool checked) { setSkillEnabled(id, checked); });
    skillSwitches_.insert(skill.id, toggle);
    line->addWidget(toggle);
    return row;
}

// Brings all switches, counts and pack icons in line with skills_ and enabled_, without storing
// anything. Packs are included each time because one skill's switch can change a pack: with 2 of 3
// skills enabled, the pack's switch is off, its label reads "2/3" and its icon is muted. Clicking
// that switch then enables the whole pack. An id without a widget yields null and is skipped.
void SkillsTab::showSwitches() {
    for (const SkillPack& pack : SkillPack::builtInPacks()) {
        const SkillPackCount count = countPack(pack, skills_, enabled_);
        if (ToggleSwitch* toggle = packSwitches_.value(pack.id)) {
            toggle->setChecked(count.fullyEnabled());
        }
        if (QLabel* label = packCounts_.value(pack.id)) {
            label->setText(count.text().value_or(QString()));
            label->setVisible(count.text().has_value());
        }
        if (SymbolView* icon = packIcons_.value(pack.id)) {
            icon->setColor(count.fullyEnabled() ? ColorToken(&ThemePalette::effectiveAccent)
                                                : ColorToken(&ThemePalette::textMuted));
        }
    }
    for (const Skill& skill : skills_) {
        if (ToggleSwitch* toggle = skillSwitches_.value(skill.id)) {
            toggle->setChecked(SkillsSettingsStorage::isEnabled(skill, enabled_));
        }
    }
}

QString SkillsTab::packCountText(const QString& packId) const {
    const QLabel* label = packCounts_.value(packId);
    // isHidden() tells whether the label itself was hidden. isVisible() would also be false while
    // the tab or its window is not shown. An unknown pack gives an empty text.
    return label && !label->isHidden() ? label->text() : QString();
}

// In the order of the service, with repeated names kept.
QStringList SkillsTab::hubSkillNames() const {
    QStringList names;
    for (const KelpoSkill& skill : kelpo_.installedSkills()) {
        names.append(skill.name);
    }
    return names;
}

// Switches all skills of a pack at once; an unknown id changes nothing.
void SkillsTab::setPackEnabled(const QString& packId, bool enabled) {
    const auto pack = std::ranges::find(SkillPack::builtInPacks(), packId, &SkillPack::id);
    if (pack == SkillPack::builtInPacks().end()) {
        return;
    }
    if (enabled) {
        pack->enable(skills_, defaults_);
    } else {
        pack->disable(skills_, defaults_);
    }
    // The pack works on the stored defaults and is not given enabled_, so the result has to be
    // read back before the switches are set.
    enabled_ = SkillsSettingsStorage::loadAllowlist(defaults_);
    showSwitches();
}

void SkillsTab::setSkillEnabled(const QString& skillId, bool enabled) {
    const auto skill = std::ranges::find(skills_, skillId, &Skill::id);
    // The allowlist has its own form of id, which need not equal skill.id. An unknown skill, or
    // one without such an id, leaves the stored list untouched.
    const QString entry = skill == skills_.end() ? QString() : SkillsSettingsStorage::allowlistId(*skill);
    if (entry.isEmpty()) {
        return;
    }
    // The stored list, not the copy read when the tab was shown: ids another
    // writer added meanwhile stay.
    QSet<QString> allowlist = SkillsSettingsStorage::loadAllowlist(defaults_);
    if (enabled) {
        allowlist.insert(entry);
    } else {
        allowlist.remove(entry);
    }
    SkillsSettingsStorage::storeAllowlist(allowlist, defaults_);
    // The copy takes over exactly what was stored, so the pack counts and switches agree with it
    // without another read.
    enabled_ = std::move(allowlist);
    showSwitches();
}

// Runs once from the constructor and then on every change the service signals. It touches only the
// registry card; skill rows and their maps are left alone.
void SkillsTab::rebuildHub() {
    SettingsStyle::removeChildrenLater(*hubArea_);
    const QList<KelpoSkill>& installed = kelpo_.installedSkills();
    if (installed.isEmpty()) {
        auto* empty = new QWidget(hubArea_);
        auto* line = new QHBoxLayout(empty);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(
            new SymbolView(QStringLiteral("tray"), 20, theme_, SettingsStyle::explanation(), empty));
        line->addWidget(SettingsStyle::label(QStringLiteral("No hub skills installed yet."),
                                             Typography::bodySmall(), theme_, SettingsStyle::explanation(),
                                             empty));
        line->addStretch();
        hubLayout_->addWidget(empty);
        return;
    }
    // Rows are the files, by path: two files may give the same name.
    for (const KelpoSkill& skill : installed) {
        auto* row = new RoundedPanel(
            theme_, [](const ThemePalette& p) { return p.bgInput().opacity(0.5F); }, {}, 8, hubArea_);
        row->setObjectName(skill.path);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(8, 6, 8, 6);
        line->setSpacing(8);
        line->addWidget(new SymbolView(QStringLiteral("doc.text.fill"),
                                       Typography::captionSmall().pixelSize(), theme_,
                                       &ThemePalette::effectiveAccent, row));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(SettingsStyle::label(skill.name, Typography::bodySmallSemibold(), theme_,
                                              SettingsStyle::primaryText(), row));
        if (!skill.description.isEmpty()) {
            QLabel* description = SettingsStyle::finePrint(skill.description, theme_, row);
            // Keeps a long description from wrapping, so the row does not grow taller with it.
            description->setWordWrap(false);
            texts->addWidget(description);
        }
        line->addLayout(texts, 1);
        line->addWidget(SettingsStyle::label(QStringLiteral("Installed"), Typography::micro(), theme_,
                                             SettingsStyle::success(), row));
        hubLayout_->addWidget(row);
    }
}

// Replaces an add sheet that still exists, so there is at most one. The sheet gets the working
// directory read when the tab was last shown, the same one reloadSkills() lists.
void SkillsTab::openAddSheet() {
    delete addSheet_.data();
    addSheet_ = new AddSkillSheet(workingDirectory_, theme_, this);
    connect(addSheet_, &AddSkillSheet::created, this, [this] {
        reloadSkills();
        // Deleted later, not here: the signal comes from inside the sheet's createSkill(), which
        // still has to return.
        addSheet_->deleteLater();
    });
    connect(addSheet_, &SettingsSheet::dismissed, addSheet_, &QObject::deleteLater);
    addSheet_->open();
}

// Opens the editor for a listed skill; an id no longer in the list is ignored. At most one edit
// sheet exists, and opening another drops the earlier one with its unsaved text.
void SkillsTab::editSkill(const QString& skillId) {
    const auto found = std::ranges::find(skills_, skillId, &Skill::id);
    if (found == skills_.end()) {
        return;
    }
    delete editSheet_.data();
    editSheet_ = new EditSkillSheet(*found, theme_, this);
    connect(editSheet_, &EditSkillSheet::saved, this, [this] {
        // A changed name or description appears by reading the files again. This replaces skills_
        // and all rows, but the sheet is a child of the tab, not of the rows' container, and so
        // outlasts the rebuild.
        reloadSkills();
        editSheet_->deleteLater();
    });
    connect(editSheet_, &SettingsSheet::dismissed, editSheet_, &QObject::deleteLater);
    editSheet_->open();
}

} // namespace tolva

#include "moc_skills_tab.cpp"
