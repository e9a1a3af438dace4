#pragma once

#include "os/clock.h"
#include "ui/onboarding/welcome_location_picker.h"

#include <QCoroTask>
#include <QDialog>
#include <chrono>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tolva {

class ThemeManager;

// Makes an empty project folder, a git repository in it when asked, and hands
// its path on. The repository is made before the path is handed on, so whoever
// opens the folder sees it.
class NewProjectSheet final : public QDialog {
    Q_OBJECT

public:
    static constexpr Clock::Duration kGitInitTimeout = std::chrono::seconds(20);

    NewProjectSheet(std::function<void(const QString&)> onCreated, ThemeManager& theme, FolderChooser chooser,
                    Clock& clock = Clock::system(), QWidget* parent = nullptr);

    QLineEdit* nameField() const { return name_; }
    WelcomeLocationPicker* locationPicker() const { return location_; }
    QCheckBox* gitBox() const { return git_; }
    QPushButton* createButton() const { return create_; }
    // Empty while hidden.
    QString errorText() const;

    void createProject();

private:
    QCoro::Task<> initializeAndOpen(QString path);
    void updateCreateEnabled();

    std::function<void(const QString&)> onCreated_;
    Clock& clock_;
    QLineEdit* name_;
    WelcomeLocationPicker* location_;
    QCheckBox* git_;
    QLabel* error_;
    QPushButton* create_;
    bool creating_ = false;
};

} // namespace tolva
