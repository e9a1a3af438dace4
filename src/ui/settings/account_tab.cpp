/*
 * Builds a settings page from a single card whose content is one fine-print text; it is all set up
 * in the constructor, and Qt's parent ownership frees it.
 */
#include "ui/settings/account_tab.h"

#include "ui/settings/settings_style.h"

#include <QVBoxLayout>

namespace tolva {

AccountTab::AccountTab(ThemeManager& theme, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* card =
        new SettingsCard(QStringLiteral("Account"), QStringLiteral("person.crop.circle"), theme, 12, this);
    card->content().addWidget(SettingsStyle::finePrint(kExplanation, theme, card));
    column->addWidget(card);
}

} // namespace tolva

#include "moc_account_tab.cpp"
