/*
 * Offers skill packs as toggleable rows, with a featured group first and the others added on
 * request. The free functions split the catalogue and count skills without touching any widget,
 * and the step uses them both when it is built and when it is refreshed. The selected ids and the
 * expanded flag live in the wizard's state, so a click changes that state and refresh() then
 * redraws the rows and the count from it. Rows carry their pack's id as object name, which is how
 * refresh() finds out whether each is selected.
 */
#include "ui/onboarding/skills_step.h"

#include "ui/kit/typography.h"
#include "ui/onboarding/onboarding_style.h"
#include "ui/onboarding/onboarding_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>

namespace tolva {

namespace SkillPackChoice {

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid.
const QStringList& featuredPackIds() {
    static const QStringList ids{
        QStringLiteral("ios-dev"),
        QStringLiteral("code-quality"),
        QStringLiteral("mobile-cross-platform"),
        QStringLiteral("full-stack-web"),
        QStringLiteral("backend-apis"),
        QStringLiteral("devops"),
        QStringLiteral("ai-ml"),
        QStringLiteral("security-compliance"),
    };
    return ids;
}

// Walking the ids and not the catalogue is what gives the featured order: a catalogue of devops,
// x, ios-dev yields ios-dev, devops, and remainingPacks() yields x. Only the first pack with a
// given id is taken, so ids must be unique; a second pack with a featured id would appear in
// neither list.
QList<SkillPack> featuredPacks(const QList<SkillPack>& catalogue) {
    QList<SkillPack> featured;
    for (const QString& id : featuredPackIds()) {
        const auto found = std::find_if(catalogue.cbegin(), catalogue.cend(),
                                        [&id](const SkillPack& pack) { return pack.id == id; });
        if (found != catalogue.cend()) {
            featured.append(*found);
        }
    }
    return featured;
}

QList<SkillPack> remainingPacks(const QList<SkillPack>& catalogue) {
    QList<SkillPack> rest;
    std::copy_if(catalogue.cbegin(), catalogue.cend(), std::back_inserter(rest),
                 [](const SkillPack& pack) { return !featuredPackIds().contains(pack.id); });
    return rest;
}

// The set makes a skill shared by several packs count once: packs with skills {a, b} and {b, c}
// give 3, not 4. Selected ids that are not in the catalogue add nothing.
qsizetype selectedSkillCount(const QSet<QString>& selected, const QList<SkillPack>& catalogue) {
    QSet<QString> skills;
    for (const SkillPack& pack : catalogue) {
        if (selected.contains(pack.id)) {
            skills.unite(QSet<QString>(pack.skillBaseIds.cbegin(), pack.skillBaseIds.cend()));
        }
    }
    return skills.size();
}

} // namespace SkillPackChoice

SkillsStep::SkillsStep(OnboardingView& wizard, QWidget* parent) : QWidget(parent), wizard_(wizard) {
    ThemeManager& theme = wizard_.dependencies().themeManager;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 0, 16, 0);
    column->setSpacing(28);
    column->addWidget(OnboardingStyle::header(
        QStringLiteral("sparkles"), QStringLiteral("Enable skill packs"),
        QStringLiteral("Skills teach Tolva domain expertise. Pick packs that match your work \u2014 you can "
                       "customize later in Settings."),
        theme, this));

    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    // Must exist before the first addRow(), which takes the parent of new rows from this layout
    // and inserts into it.
    list_ = new QVBoxLayout(content);
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(6);
    const QList<SkillPack>& catalogue = SkillPack::builtInPacks();
    for (const SkillPack& pack : SkillPackChoice::featuredPacks(catalogue)) {
        addRow(pack);
    }
    // The flag is kept by the wizard, so a step built after the list was expanded starts with
    // every pack and no button.
    if (wizard_.state().showAllSkillPacks) {
        for (const SkillPack& pack : SkillPackChoice::remainingPacks(catalogue)) {
            addRow(pack);
        }
    } else if (!SkillPackChoice::remainingPacks(catalogue).isEmpty()) {
        // The number is the whole catalogue, not just the hidden part: with 8 packs shown out of
        // 20 it reads "Show all 20 packs".
        showAll_ = OnboardingStyle::linkButton(QStringLiteral("Show all %1 packs").arg(catalogue.size()),
                                               Typography::bodySmallMedium(), theme,
                                               &ThemePalette::effectiveAccent, content);
        list_->addWidget(showAll_, 0, Qt::AlignHCenter);
        connect(showAll_, &QPushButton::clicked, this, &SkillsStep::showAll);
    }
    list_->addStretch(1);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Hiding the bars does not stop scrolling: the wheel still moves the list once it is taller
    // than the 340 pixel limit.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFixedWidth(440);
    scroll->setMaximumHeight(340);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(scroll, 0, Qt::AlignHCenter);

    count_ = SettingsStyle::label(QString(), Typography::captionSmallMedium(), theme,
                                  &ThemePalette::effectiveAccent, this);
    column->addWidget(count_, 0, Qt::AlignHCenter);
    refresh();
}

void SkillsStep::addRow(const SkillPack& pack) {
    ThemeManager& theme = wizard_.dependencies().themeManager;
    auto* row = new CardButton(theme, 6, list_->parentWidget());
    // refresh() compares this name with the selected ids, so it must stay the pack's id.
    row->setObjectName(pack.id);
    row->setAccessibleName(pack.name + QStringLiteral(" skill pack"));
    row->setAccessibleDescription(pack.description);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(10);
    auto* icon = new SymbolView(pack.icon, 20, theme, &ThemePalette::textMuted, row);
    // This name and the two given to the marks below are looked up in refresh() with no null test,
    // so both places must change together.
    icon->setObjectName(QStringLiteral("Icon"));
    icon->setFixedWidth(28);
    layout->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(SettingsStyle::label(pack.name, Typography::bodySmallSemibold(), theme,
                                          &ThemePalette::textPrimary, row));
    texts->addWidget(SettingsStyle::label(pack.description, Typography::captionSmall(), theme,
                                          &ThemePalette::textSecondary, row, true));
    layout->addLayout(texts, 1);
    // Both marks are made once and one of them shows.
    auto* checked = new SymbolView(QStringLiteral("checkmark.circle.fill"), 18, theme,
                                   &ThemePalette::effectiveAccent, row);
    checked->setObjectName(QStringLiteral("Checked"));
    auto* unchecked = new SymbolView(
        QStringLiteral("circle"), 18, theme,
        [](const ThemePalette& p) { return p.textMuted().opacity(0.4F); }, row);
    unchecked->setObjectName(QStringLiteral("Unchecked"));
    layout->addWidget(checked);
    layout->addWidget(unchecked);
    // The row goes right after the existing ones and before the button or the stretch: with 8 rows
    // present, the ninth is inserted at index 8. This holds only while nothing but rows stands at
    // the start of the layout.
    list_->insertWidget(static_cast<int>(rows_.size()), row);
    rows_.append(row);
    // The id is copied into the handler, because the pack is only a reference valid during this
    // call.
    connect(row, &QAbstractButton::clicked, this, [this, id = pack.id] { toggle(id); });
}

void SkillsStep::toggle(const QString& packId) {
    QSet<QString>& selected = wizard_.state().selectedSkillPacks;
    // remove() returns false when the id was not in the set, so one call both tests and clears,
    // and a second toggle restores the earlier choice.
    if (!selected.remove(packId)) {
        selected.insert(packId);
    }
    refresh();
}

void SkillsStep::showAll() {
    // The button is null when the list started expanded, when no packs remain, or after an earlier
    // call. Returning here keeps the remaining packs from being added twice.
    if (!showAll_) {
        return;
    }
    wizard_.state().showAllSkillPacks = true;
    delete std::exchange(showAll_, nullptr);
    for (const SkillPack& pack : SkillPackChoice::remainingPacks(SkillPack::builtInPacks())) {
        addRow(pack);
    }
    // New rows come without selection colours and with both marks present; this call settles them.
    refresh();
}

QString SkillsStep::countText() const {
    return count_->isHidden() ? QString() : count_->text();
}

// The line counts skills, but its visibility depends on packs: it is hidden only when no pack is
// selected, so selected packs without skills would read "0 skills enabled". The two marks always
// get opposite visibility, so exactly one is shown in a row.
void SkillsStep::refresh() {
    const QSet<QString>& selected = wizard_.state().selectedSkillPacks;
    for (CardButton* row : rows_) {
        const bool on = selected.contains(row->objectName());
        row->setColors(on ? SettingsStyle::accentAt(0.08F) : ColorToken(&ThemePalette::bgCard),
                       on ? SettingsStyle::accentAt(0.4F) : ColorToken(&ThemePalette::borderCrisp), 1.0);
        row->findChild<SymbolView*>(QStringLiteral("Icon"))
            ->setColor(on ? ColorToken(&ThemePalette::effectiveAccent) : &ThemePalette::textMuted);
        row->findChild<SymbolView*>(QStringLiteral("Checked"))->setVisible(on);
        row->findChild<SymbolView*>(QStringLiteral("Unchecked"))->setVisible(!on);
    }
    count_->setText(
        QString::number(SkillPackChoice::selectedSkillCount(selected, SkillPack::builtInPacks())) +
        QStringLiteral(" skills enabled"));
    count_->setVisible(!selected.isEmpty());
}

} // namespace tolva

#include "moc_skills_step.cpp"
