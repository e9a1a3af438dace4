/*
 * Builds the welcome window, with actions and a launch checkbox on the left and recent projects on
 * the right, and routes each choice to the view model. Recent projects, the open panel and the new
 * project sheet all end in openProject(), while a finished clone ends in openClone(); both close
 * the window after handing over the folder. The sheets report back through callbacks, and just one
 * of them can be up at a time.
 */
#include "ui/onboarding/welcome_window.h"

#include "core/app_version.h"
#include "engine/chat_view_model.h"
#include "ui/kit/frowny_face_logo.h"
#include "ui/kit/typography.h"
#include "ui/onboarding/clone_repository_sheet.h"
#include "ui/onboarding/new_project_sheet.h"
#include "ui/onboarding/onboarding_style.h"
#include "ui/onboarding/recent_projects_list.h"
#include "ui/settings/settings_style.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tolva {

namespace {

// A pane painted in one palette colour.
class Pane final : public QWidget {
public:
    Pane(ThemeManager& theme, ColorToken fill, QWidget* parent)
        : QWidget(parent), theme_(theme), fill_(std::move(fill)) {
        // Without this a plain child widget doesn't paint its own background, and the palette
        // colour set below would not show.
        setAutoFillBackground(true);
        SettingsStyle::follow(*this, theme_, [this] {
            QPalette colours = palette();
            // The pane keeps the token, not a finished colour, so each run of this callback
            // resolves it against the theme as it is then.
            colours.setColor(QPalette::Window, SettingsStyle::resolve(fill_, theme_));
            setPalette(colours);
        });
    }

private:
    ThemeManager& theme_;
    ColorToken fill_;
};

} // namespace

// Qt::Window makes this a window of its own even when it has a parent. The argument is moved into
// dependencies_ first, so everything after that, makeLeftPane() included, must read the member.
WelcomeWindowView::WelcomeWindowView(WelcomeWindowDependencies dependencies, QWidget* parent)
    : QWidget(parent, Qt::Window), dependencies_(std::move(dependencies)) {
    setWindowTitle(kTitle);
    setFixedSize(kSize);
    followThemeAppearance(*this, dependencies_.themeManager);
    auto* panes = new QHBoxLayout(this);
    panes->setContentsMargins(0, 0, 0, 0);
    panes->setSpacing(0);
    QWidget* left = makeLeftPane();
    // The fixed widths of the panes add up to 360 + 420 = 780 px with no margins or spacing, and
    // the window can't be resized, so a change to one has to be matched in the other or in kSize.
    left->setFixedWidth(360);
    panes->addWidget(left);
    auto* right = new Pane(dependencies_.themeManager, &ThemePalette::bgCard, this);
    right->setFixedWidth(420);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    recents_ = new RecentProjectsList(
        dependencies_.projectStore, dependencies_.themeManager,
        [this](const QString& path) { openProject(path); }, right);
    rightLayout->addWidget(recents_);
    panes->addWidget(right);
}

QString WelcomeWindowView::appVersion() {
    return AppVersion::shown();
}

// Builds the left column from top to bottom and also sets showOnLaunch_. The pane is already a
// child of this window when it is returned; the caller only sets its width and places it.
QWidget* WelcomeWindowView::makeLeftPane() {
    ThemeManager& theme = dependencies_.themeManager;
    auto* pane = new Pane(theme, &ThemePalette::bgDark, this);
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 32, 0, 0);
    column->setSpacing(0);
    auto* header = new QVBoxLayout;
    header->setSpacing(8);
    header->addWidget(new FrownyFaceLogo(theme, 72, LogoOptions{}, pane), 0, Qt::AlignHCenter);
    header->addWidget(SettingsStyle::label(QStringLiteral("Tolva"), Typography::displayMedium(), theme,
                                           &ThemePalette::textPrimary, pane),
                      0, Qt::AlignHCenter);
    header->addWidget(SettingsStyle::label(QStringLiteral("Version ") + appVersion(),
                                           Typography::captionSmall(), theme, &ThemePalette::textMuted, pane),
                      0, Qt::AlignHCenter);
    column->addLayout(header);
    // This stretch and the one after the actions share the spare height equally, which centres the
    // actions between header and checkbox; the 16 px spacings keep a gap when there is none to
    // spare.
    column->addStretch(1);
    column->addSpacing(16);

    auto* actions = new QVBoxLayout;
    actions->setContentsMargins(32, 0, 32, 0);
    actions->setSpacing(4);
    // Captures the locals by reference, so it may be used only within this method. The action
    // itself is taken by value and copied into the connection, which lasts as long as the row and
    // this window do.
    const auto addAction = [&](const QString& symbol, const QString& title, auto action) {
        auto* row = new CardButton(theme, 6, pane);
        row->setObjectName(title);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(8, 6, 8, 6);
        layout->setSpacing(10);
        auto* icon = new SymbolView(symbol, 18, theme, &ThemePalette::effectiveAccent, row);
        // A fixed width for the icon makes the titles start at the same x, however wide each
        // symbol is.
        icon->setFixedWidth(24);
        layout->addWidget(icon);
        layout->addWidget(SettingsStyle::label(title, Typography::bodySmallSemibold(), theme,
                                               &ThemePalette::textPrimary, row));
        layout->addStretch(1);
        connect(row, &QAbstractButton::clicked, this, action);
        actions->addWidget(row);
    };
    addAction(QStringLiteral("folder"), QStringLiteral("Open Project\u2026"), [this] { runOpenPanel(); });
    addAction(QStringLiteral("square.and.arrow.down.on.square"), QStringLiteral("Clone Repository\u2026"),
              [this] { showCloneSheet(); });
    addAction(QStringLiteral("plus.square"), QStringLiteral("New Project\u2026"),
              [this] { showNewProjectSheet(); });
    column->addLayout(actions);
    column->addStretch(1);
    column->addSpacing(16);

    showOnLaunch_ = new QCheckBox(QStringLiteral("Show this window on launch"), pane);
    showOnLaunch_->setFont(Typography::captionSmall());
    // A setting that was never stored counts as on. The state is set before toggled is connected;
    // the other way round, merely building the window would write that default to the settings.
    showOnLaunch_->setChecked(dependencies_.defaults.boolean(kShowOnLaunchKey).value_or(true));
    connect(showOnLaunch_, &QCheckBox::toggled, this,
            [this](bool checked) { dependencies_.defaults.set(kShowOnLaunchKey, checked); });
    auto* box = new QHBoxLayout;
    box->setContentsMargins(32, 0, 32, 32);
    box->addWidget(showOnLaunch_);
    column->addLayout(box);
    return pane;
}

void WelcomeWindowView::openProject(const QString& path) {
    dependencies_.viewModel.openProject(path);
    close();
}

void WelcomeWindowView::openClone(const QString& folder) {
    // The user asked for the code, not yet for trust in it: a fresh clone becomes
    // the project without being accepted for the daemon, until it is opened again.
    dependencies_.viewModel.setWorkingDirectory(folder);
    close();
}

void WelcomeWindowView::runOpenPanel() {
    // Without a chooser the action does nothing; when the user cancels, no folder comes back and
    // the window stays open.
    if (!dependencies_.chooseFolder) {
        return;
    }
    if (const auto folder =
            dependencies_.chooseFolder(this, QStringLiteral("Select your project's root directory"))) {
        openProject(*folder);
    }
}

void WelcomeWindowView::showCloneSheet() {
    // Tests both members, so neither sheet can open over the other or a second time. They have to
    // read as null again once a closed sheet is deleted, or no further sheet would open.
    if (cloneSheet_ || newProjectSheet_) {
        return;
    }
    cloneSheet_ = new CloneRepositorySheet([this](const QString& folder) { openClone(folder); },
                                           dependencies_.themeManager, dependencies_.chooseFolder,
                                           dependencies_.clock, dependencies_.cloneTimeout, this);
    cloneSheet_->setAttribute(Qt::WA_DeleteOnClose);
    cloneSheet_->open();
}

void WelcomeWindowView::showNewProjectSheet() {
    if (cloneSheet_ || newProjectSheet_) {
        return;
    }
    // Unlike a clone, a project made here goes through openProject(), the same way as one picked
    // from the disk.
    newProjectSheet_ = new NewProjectSheet([this](const QString& folder) { openProject(folder); },
                                           dependencies_.themeManager, dependencies_.chooseFolder,
                                           dependencies_.clock, this);
    newProjectSheet_->setAttribute(Qt::WA_DeleteOnClose);
    newProjectSheet_->open();
}

} // namespace tolva

#include "moc_welcome_window.cpp"
