/*
 * Builds the frame that concrete sheets fill: the constructor lays out the title, and a subclass
 * appends its own items through the shared column, then the error line and button row where it
 * wants them. Dismissal leaves as a signal from both Cancel and reject(), so the owner has one
 * place to handle it.
 */
#include "ui/settings/settings_sheet.h"

#include "ui/chat/message_row_style.h"
#include "ui/kit/typography.h"
#include "ui/settings/settings_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolva {

SettingsSheet::SettingsSheet(const QString& title, int minimumWidth, ThemeManager& theme, QWidget* parent)
    : QDialog(parent), theme_(theme) {
    setWindowTitle(title);
    setWindowModality(Qt::WindowModal);
    setMinimumWidth(minimumWidth);
    content_ = new QVBoxLayout(this);
    content_->setContentsMargins(32, 32, 32, 32);
    content_->setSpacing(16);
    content_->addWidget(
        SettingsStyle::label(title, Typography::heading2(), theme, SettingsStyle::primaryText(), this));
    connect(&theme, &ThemeManager::changed, this, qOverload<>(&QWidget::update));
}

// QDialog calls this for Escape and also when the window is closed. The base version is not
// called, because it would hide the sheet before the owner has decided.
void SettingsSheet::reject() {
    Q_EMIT dismissed();
}

void SettingsSheet::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), SettingsStyle::resolve(&ThemePalette::bgDark, theme_));
}

QPushButton* SettingsSheet::addButtonRow(const QString& confirmText) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Buttons in a QDialog are auto-default, so a focused Cancel would otherwise take Return from
    // the confirm button.
    cancel->setAutoDefault(false);
    connect(cancel, &QAbstractButton::clicked, this, &SettingsSheet::dismissed);
    auto* confirm = new QPushButton(confirmText, this);
    confirm->setDefault(true);
    row->addWidget(cancel);
    row->addWidget(confirm);
    content_->addLayout(row);
    return confirm;
}

void SettingsSheet::addErrorLine() {
    error_ = SettingsStyle::label(
        QString(), Typography::captionSmall(), theme_,
        [](const ThemePalette&) { return ThemeColor::fixed(SystemColor::red()); }, this, true);
    error_->setObjectName(QStringLiteral("SheetError"));
    error_->hide();
    content_->addWidget(error_);
}

// Needs addErrorLine() to have run first, since the label does not exist before that.
void SettingsSheet::showError(const QString& text) {
    error_->setText(text);
    error_->show();
}

QString SettingsSheet::errorText() const {
    return error_ && error_->isVisibleTo(this) ? error_->text() : QString();
}

} // namespace tolva

#include "moc_settings_sheet.cpp"
