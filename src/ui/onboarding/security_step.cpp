/*
 * Lets the user pick one of three shell-approval presets and writes the choice to disk at once.
 * The wizard's state holds both the selected preset and the last write failure, and the widgets
 * are only a picture of it: a click goes to choose(), which updates the state, saves the policy
 * and calls refresh() to recolour the cards. Cards are tied to presets through their object names,
 * which hold the preset's raw value.
 */
#include "ui/onboarding/security_step.h"

#include "ui/kit/typography.h"
#include "ui/onboarding/onboarding_style.h"
#include "ui/onboarding/onboarding_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tolva {

namespace {

// This array decides which cards exist and their order from top to bottom. A preset left out gets
// no card, and card() returns null for it.
constexpr ExecSecurityPreset kPresets[] = {ExecSecurityPreset::strict, ExecSecurityPreset::balanced,
                                           ExecSecurityPreset::permissive};

QString presetSymbol(ExecSecurityPreset preset) {
    switch (preset) {
    case ExecSecurityPreset::strict:
        return QStringLiteral("lock.shield.fill");
    case ExecSecurityPreset::balanced:
        return QStringLiteral("checkmark.shield.fill");
    case ExecSecurityPreset::permissive:
        return QStringLiteral("shield.fill");
    }
    return {};
}

} // namespace

SecurityStep::SecurityStep(OnboardingView& wizard, QWidget* parent) : QWidget(parent), wizard_(wizard) {
    ThemeManager& theme = wizard_.dependencies().themeManager;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 0, 16, 0);
    column->setSpacing(28);
    column->addWidget(OnboardingStyle::header(
        QStringLiteral("shield.lefthalf.filled"), QStringLiteral("Security posture"),
        QStringLiteral(
            "Choose how Tolva handles shell commands and system access. You can change this anytime in "
            "Settings."),
        theme, this));
    auto* cards = new QVBoxLayout;
    cards->setSpacing(8);
    for (const ExecSecurityPreset preset : kPresets) {
        auto* card = new CardButton(theme, 10, this);
        // This name is the key by which card() and refresh() match a card to its preset, so it
        // must stay the raw value and not the shown title.
        card->setObjectName(rawValue(preset));
        card->setAccessibleName(title(preset) + QStringLiteral(" security preset"));
        card->setAccessibleDescription(description(preset));
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(10, 10, 10, 10);
        row->setSpacing(10);
        auto* symbol = new SymbolView(presetSymbol(preset), 22, theme, &ThemePalette::textMuted, card);
        // refresh() finds this symbol and the check mark below by name and uses the results
        // without a null test, so renaming either here alone would crash it.
        symbol->setObjectName(QStringLiteral("Symbol"));
        symbol->setFixedWidth(32);
        row->addWidget(symbol);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        texts->addWidget(SettingsStyle::label(title(preset), Typography::bodySemibold(), theme,
                                              &ThemePalette::textPrimary, card));
        texts->addWidget(SettingsStyle::label(description(preset), Typography::captionSmall(), theme,
                                              &ThemePalette::textSecondary, card, true));
        row->addLayout(texts, 1);
        auto* check = new SymbolView(QStringLiteral("checkmark.circle.fill"), 18, theme,
                                     &ThemePalette::effectiveAccent, card);
        check->setObjectName(QStringLiteral("Check"));
        row->addWidget(check);
        // In a row at its width, not held narrower than the column: a layout
        // asks a widget's content for its height at the width the column
        // offers, and the description would get one line where it needs two.
        cards->addLayout(OnboardingStyle::centredAtWidth(card, 440));
        cards_.append(card);
        // The preset is captured by value because the loop variable is gone by the time of a
        // click.
        connect(card, &QAbstractButton::clicked, this, [this, preset] { choose(preset); });
    }
    column->addLayout(cards);
    failure_ = OnboardingStyle::failureLine(theme, this);
    column->addLayout(OnboardingStyle::centredAtWidth(failure_, 440));
    // Runs last because it needs the cards and the failure line to exist. It also brings back a
    // selection or failure already held in the wizard's state.
    refresh();
}

CardButton* SecurityStep::card(ExecSecurityPreset preset) const {
    for (CardButton* card : cards_) {
        if (card->objectName() == rawValue(preset)) {
            return card;
        }
    }
    return nullptr;
}

// The selection is recorded before the write and stays when the write fails, so the tapped card is
// then highlighted with the failure line beneath it. A later successful save clears the message.
void SecurityStep::choose(ExecSecurityPreset preset) {
    OnboardingState& state = wizard_.state();
    state.selectedSecurityPreset = preset;
    // Whole, every tap: nothing of the earlier policy is kept.
    const auto saved =
        ExecApprovalsStorage::save(configuration(preset), wizard_.dependencies().execApprovalsPath);
    state.presetWriteFailure =
        saved ? std::nullopt
              : std::optional(QStringLiteral("Couldn't save the security preset: ") + saved.error());
    refresh();
}

QString SecurityStep::failureText() const {
    // isHidden() reports only an explicit hide, so the text can be read even while the window
    // itself is not on screen.
    return failure_->isHidden() ? QString() : failure_->text();
}

// Each card is set in full, selected or not, so no earlier highlight has to be undone. With
// balanced selected, its card gets the 0.1 accent fill, the 0.5 accent border and the check mark;
// strict and permissive go back to the plain card colours with the check hidden.
void SecurityStep::refresh() {
    const OnboardingState& state = wizard_.state();
    for (CardButton* card : cards_) {
        const bool selected = card->objectName() == rawValue(state.selectedSecurityPreset);
        card->setColors(selected ? SettingsStyle::accentAt(0.1F) : ColorToken(&ThemePalette::bgCard),
                        selected ? SettingsStyle::accentAt(0.5F) : ColorToken(&ThemePalette::borderCrisp),
                        1.0);
        card->findChild<SymbolView*>(QStringLiteral("Symbol"))
            ->setColor(selected ? ColorToken(&ThemePalette::effectiveAccent) : &ThemePalette::textMuted);
        card->findChild<SymbolView*>(QStringLiteral("Check"))->setVisible(selected);
    }
    failure_->setText(state.presetWriteFailure.value_or(QString()));
    failure_->setVisible(state.presetWriteFailure.has_value());
}

} // namespace tolva

#include "moc_security_step.cpp"
