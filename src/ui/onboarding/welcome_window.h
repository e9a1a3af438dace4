#pragma once

#include "core/recent_projects.h"
#include "os/clock.h"
#include "os/user_defaults.h"
#include "ui/onboarding/clone_repository_sheet.h"
#include "ui/onboarding/new_project_sheet.h"
#include "ui/onboarding/welcome_clone_model.h"
#include "ui/onboarding/welcome_location_picker.h"

#include <QPointer>
#include <QSize>
#include <QWidget>

class QCheckBox;

namespace tolva {

class ChatViewModel;
class RecentProjectsList;
class ThemeManager;

struct WelcomeWindowDependencies {
    ChatViewModel& viewModel;
    ThemeManager& themeManager;
    UserDefaults& defaults;
    // The store the view model records opened folders in.
    ProjectStore& projectStore;
    Clock& clock = Clock::system();
    FolderChooser chooseFolder = chooseFolderWithDialog;
    Clock::Duration cloneTimeout = WelcomeCloneModel::kTimeout;
};

// The single welcome window: open a folder, clone or create one, or reopen a
// recent project. Whatever is chosen becomes the chat's working directory and
// the window closes.
class WelcomeWindowView final : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize kSize{780, 480};
    inline static const QString kTitle = QStringLiteral("Welcome to Tolva");
    inline static const QString kShowOnLaunchKey = QStringLiteral("ShowWelcomeWindowOnLaunch");

    explicit WelcomeWindowView(WelcomeWindowDependencies dependencies, QWidget* parent = nullptr);

    // The application's version (AppVersion::shown()).
    static QString appVersion();

    // The user's choice of project: opened and accepted.
    void openProject(const QString& path);
    // A repository the clone sheet just fetched: opened, not accepted.
    void openClone(const QString& folder);
    void runOpenPanel();
    void showCloneSheet();
    void showNewProjectSheet();

    CloneRepositorySheet* cloneSheet() const { return cloneSheet_; }
    NewProjectSheet* newProjectSheet() const { return newProjectSheet_; }
    RecentProjectsList* recents() const { return recents_; }
    QCheckBox* showOnLaunchBox() const { return showOnLaunch_; }

private:
    QWidget* makeLeftPane();

    WelcomeWindowDependencies dependencies_;
    RecentProjectsList* recents_;
    QCheckBox* showOnLaunch_ = nullptr;
    QPointer<CloneRepositorySheet> cloneSheet_;
    QPointer<NewProjectSheet> newProjectSheet_;
};

} // namespace tolva
