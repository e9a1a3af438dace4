/*
 * Collects a name, a parent folder and a git choice, creates the project folder and passes its
 * path to a callback. createProject does the checks and makes the folder, then either finishes at
 * once or hands over to the coroutine initializeAndOpen, which waits for git init without blocking
 * the interface. creating_ spans that wait and blocks a second run. A failing git init is only
 * logged, while a folder that cannot be made keeps the sheet open with an error.
 */
#include "ui/onboarding/new_project_sheet.h"

#include "os/tolva_logger.h"
#include "ui/kit/typography.h"
#include "ui/onboarding/git_command.h"
#include "ui/onboarding/onboarding_style.h"
#include "ui/onboarding/welcome_project_defaults.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace tolva {

NewProjectSheet::NewProjectSheet(std::function<void(const QString&)> onCreated, ThemeManager& theme,
                                 FolderChooser chooser, Clock& clock, QWidget* parent)
    : QDialog(parent), onCreated_(std::move(onCreated)), clock_(clock) {
    setWindowTitle(QStringLiteral("New Project"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(460);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(10);
    column->addWidget(SettingsStyle::label(QStringLiteral("New Project"), Typography::bodySemibold(), theme,
                                           &ThemePalette::textPrimary, this));
    auto* nameGroup = new QVBoxLayout;
    nameGroup->setSpacing(6);
    nameGroup->addWidget(SettingsStyle::label(QStringLiteral("Name"), Typography::captionSemibold(), theme,
                                              &ThemePalette::textMuted, this));
    name_ = new QLineEdit(this);
    name_->setPlaceholderText(QStringLiteral("MyProject"));
    name_->setFont(Typography::bodySmall());
    nameGroup->addWidget(name_);
    column->addLayout(nameGroup);
    location_ = new WelcomeLocationPicker(QStringLiteral("Create in"), WelcomeProjectDefaults::location(),
                                          theme, std::move(chooser), this);
    column->addWidget(location_);
    git_ = new QCheckBox(QStringLiteral("Create Git repository"), this);
    git_->setFont(Typography::bodySmall());
    git_->setChecked(true);
    column->addWidget(git_);
    error_ = OnboardingStyle::failureLine(theme, this);
    column->addWidget(error_);

    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Keeps Enter for Create even while Cancel has the focus.
    cancel->setAutoDefault(false);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    create_ = new QPushButton(QStringLiteral("Create"), this);
    create_->setDefault(true);
    buttons->addWidget(create_);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(create_, &QPushButton::clicked, this, &NewProjectSheet::createProject);
    connect(name_, &QLineEdit::textChanged, this, &NewProjectSheet::updateCreateEnabled);
    updateCreateEnabled();
}

// isHidden tells whether the label itself was hidden, not whether it is on screen, so the result
// is right even before the sheet is shown.
QString NewProjectSheet::errorText() const {
    return error_->isHidden() ? QString() : error_->text();
}

void NewProjectSheet::updateCreateEnabled() {
    create_->setEnabled(!creating_ && !name_->text().trimmed().isEmpty());
}

// Public and callable without the button, so it repeats the button's conditions: a name of spaces
// only, or a run in progress, does nothing.
void NewProjectSheet::createProject() {
    const QString name = name_->text().trimmed();
    if (name.isEmpty() || creating_) {
        return;
    }
    const QString path = WelcomeProjectDefaults::appendingComponent(location_->path(), name);
    const QFileInfo existing(path);
    // exists follows links and is false for a link whose target is gone; the second test catches
    // that case.
    if (existing.exists() || existing.isSymLink()) {
        error_->setText(WelcomeProjectDefaults::abbreviatingWithTilde(path) +
                        QStringLiteral(" already exists."));
        error_->show();
        return;
    }
    // Makes missing parent folders too. It also succeeds for a folder that already exists, so it
    // could not replace the check above.
    if (!QDir().mkpath(path)) {
        error_->setText(QStringLiteral("Couldn't create folder: ") +
                        WelcomeProjectDefaults::abbreviatingWithTilde(path) +
                        QStringLiteral(" could not be made."));
        error_->show();
        return;
    }
    if (!git_->isChecked()) {
        accept();
        onCreated_(path);
        return;
    }
    // Set before the coroutine starts, so Create is disabled for as long as git runs.
    creating_ = true;
    updateCreateEnabled();
    // The returned task is dropped: a QCoro task starts at once and carries on without being
    // awaited.
    initializeAndOpen(path);
}

// The path is taken by value so that the coroutine keeps its own copy; a reference to the caller's
// local would dangle after the first suspension.
QCoro::Task<> NewProjectSheet::initializeAndOpen(QString path) {
    const QPointer<NewProjectSheet> self(this);
    // The "--" ends git's options, so a path starting with a dash is still read as a path.
    auto command = gitCommand({QStringLiteral("init"), QStringLiteral("--"), path}, kGitInitTimeout);
    if (!command) {
        qCWarning(TolvaLogger::general) << "git init failed: git is not installed";
    } else {
        // The sheet can be destroyed while this waits, so nothing after it may touch a member
        // until self has been tested.
        const auto outcome = co_await runChild(std::move(*command), clock_, CancellationToken());
        if (!outcome) {
            qCWarning(TolvaLogger::general).noquote() << "git init failed:" << outcome.error();
        } else if (outcome->timedOut || outcome->status != 0 || outcome->signalled) {
            // A timeout, a non-zero status and a signal all count as failure, and each leads on to
            // opening the folder.
            qCWarning(TolvaLogger::general).noquote()
                << "git init failed with status" << outcome->status << outcome->standardError.head();
        }
    }
    // With the sheet gone there is nobody to call back; the folder stays on disk.
    if (!self) {
        co_return;
    }
    // The folder is made: it opens with or without its repository.
    creating_ = false;
    // The sheet closes before the callback opens the folder, in the same order as without git.
    accept();
    onCreated_(path);
}

} // namespace tolva

#include "moc_new_project_sheet.cpp"
