/*
 * Builds a window-modal dialog that collects a URL and a destination folder, hands both to the
 * clone model, and mirrors the model's state back into its widgets. Output reaches the view by two
 * routes: pieces through outputAppended, and corrections through refresh, which runs whenever the
 * model or the URL text changes. When the model reports a folder, the dialog closes and then
 * passes the folder to the callback. Dismissing the dialog cancels the model first.
 */
#include "ui/onboarding/clone_repository_sheet.h"

#include "ui/chat/message_row_style.h"
#include "ui/kit/spinner.h"
#include "ui/kit/typography.h"
#include "ui/onboarding/clone_output_view.h"
#include "ui/onboarding/welcome_project_defaults.h"
#include "ui/settings/settings_style.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace tolva {

CloneRepositorySheet::CloneRepositorySheet(std::function<void(const QString&)> onCloned, ThemeManager& theme,
                                           FolderChooser chooser, Clock& clock, Clock::Duration timeout,
                                           QWidget* parent)
    : QDialog(parent), onCloned_(std::move(onCloned)), model_(clock, timeout) {
    setWindowTitle(QStringLiteral("Clone Repository"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(460);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(10);
    column->addWidget(SettingsStyle::label(QStringLiteral("Clone Repository"), Typography::bodySemibold(),
                                           theme, &ThemePalette::textPrimary, this));
    auto* group = new QVBoxLayout;
    group->setSpacing(6);
    group->addWidget(SettingsStyle::label(QStringLiteral("Repository URL"), Typography::captionSemibold(),
                                          theme, &ThemePalette::textMuted, this));
    address_ = new QLineEdit(this);
    address_->setPlaceholderText(QStringLiteral("https://example.com/owner/repo.git"));
    address_->setFont(Typography::bodySmall());
    group->addWidget(address_);
    column->addLayout(group);
    destination_ = new WelcomeLocationPicker(QStringLiteral("Clone into"), WelcomeProjectDefaults::location(),
                                             theme, std::move(chooser), this);
    column->addWidget(destination_);
    output_ = new CloneOutputView(theme, this);
    output_->hide();
    column->addWidget(output_);

    auto* buttons = new QHBoxLayout;
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    // Push buttons in a QDialog are auto-default, so without this a focused Cancel would take
    // Enter away from Clone.
    cancel_->setAutoDefault(false);
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    spinner_ = new Spinner(Spinner::kSmallSide, this);
    buttons->addWidget(spinner_);
    buttons->addSpacing(6);
    clone_ = new QPushButton(QStringLiteral("Clone"), this);
    clone_->setDefault(true);
    buttons->addWidget(clone_);
    column->addLayout(buttons);

    connect(cancel_, &QPushButton::clicked, this, &CloneRepositorySheet::reject);
    connect(address_, &QLineEdit::textChanged, this, &CloneRepositorySheet::refresh);
    connect(clone_, &QPushButton::clicked, this, [this] {
        // The completion holds a guarded pointer that turns null once the dialog is destroyed, so
        // a late call does nothing.
        const QPointer<CloneRepositorySheet> self(this);
        model_.clone(address_->text(), destination_->path(), [self](const QString& folder) {
            if (!self) {
                return;
            }
            // Closed first; then the folder is opened.
            self->accept();
            self->onCloned_(folder);
        });
    });
    connect(&model_, &WelcomeCloneModel::outputAppended, output_, &CloneOutputView::append);
    connect(&model_, &WelcomeCloneModel::changed, this, &CloneRepositorySheet::refresh);
    // Sets the starting state: with an empty address, Clone is disabled.
    refresh();
}

// Escape and the window's close button also end up here, so cancelling the model in this one place
// covers them as well as the Cancel button.
void CloneRepositorySheet::reject() {
    model_.cancel();
    QDialog::reject();
}

void CloneRepositorySheet::refresh() {
    const bool cloning = model_.isCloning();
    address_->setEnabled(!cloning);
    destination_->setEnabled(!cloning);
    spinner_->setVisible(cloning);
    clone_->setEnabled(!cloning && !address_->text().trimmed().isEmpty());
    // git's pieces arrive through outputAppended; only a replaced text (a
    // refusal, a new run) is set whole.
    if (output_->text() != model_.output() && !model_.output().startsWith(output_->text())) {
        // Reached when the shown text is not a prefix of the model's, as with "abc" against "xyz".
        // A view that is only behind, "ab" against "abc", goes to the branch below.
        output_->replace(model_.output());
    } else if (output_->text().size() < model_.output().size() && !cloning) {
        // Fills in a missing tail once the run is over: with 5 characters shown of 8, the last 3
        // are added. During a run the tail is left to outputAppended, since adding it here as well
        // could show a piece twice.
        output_->append(model_.output().mid(output_->text().size()));
    }
    output_->setFailed(model_.failed());
    // A hidden widget takes no room in the layout, so the output area appears only with its first
    // text.
    output_->setVisible(!model_.output().isEmpty());
}

} // namespace tolva

#include "moc_clone_repository_sheet.cpp"
