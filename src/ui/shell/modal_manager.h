#pragma once

#include "os/clock.h"
#include "ui/settings/soul_editor.h"
#include "ui/shell/profile_view.h"

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QLabel;

namespace tolva {

class ChatViewModel;
class MainWindowUIState;
class ThemeManager;

// Presents the main window's two sheets, the profile and the thread navigation,
// while the window state asks for them. However a sheet closes, the request
// ends and keyboard focus returns to the message field 0.15 s later; from the
// profile the user goes on to Settings 0.3 s after the sheet closes.
class ModalManagerView final : public QObject {
    Q_OBJECT

public:
    static constexpr Clock::Duration kSettingsDelay{300};
    static constexpr QSize kThreadNavigationMinimumSize{320, 400};

    using SheetFactory = std::function<QWidget*(QWidget* parent)>;

    ModalManagerView(QWidget& window, MainWindowUIState& state, ChatViewModel& viewModel, ThemeManager& theme,
                     Clock& clock, SheetFactory makeThreadNavigation = {});

    // Where the profile sheet reads and writes the profile, and how its soul
    // editor chooses files; tests point them at their own.
    void setProfilePath(QString path) { profilePath_ = std::move(path); }
    void setSoulFileChooser(SoulFileChooser chooser) { chooseSoulFile_ = std::move(chooser); }
    ~ModalManagerView() override;

    QDialog* profileSheet() const { return profileSheet_; }
    QDialog* threadNavigationSheet() const { return threadNavigationSheet_; }

    // The profile's action: closes the sheet, then asks for Settings.
    void openSettingsFromProfile();

private:
    void followProfile(bool shown);
    void followThreadNavigation(bool shown);
    QDialog* makeSheet(const QString& name, QWidget* content, std::function<void()> ended);

    QWidget& window_;
    MainWindowUIState& state_;
    ChatViewModel& viewModel_;
    ThemeManager& theme_;
    Clock& clock_;
    SheetFactory makeThreadNavigation_;
    QPointer<QDialog> profileSheet_;
    QPointer<QDialog> threadNavigationSheet_;
    std::unique_ptr<ClockTimer> settingsRequest_;
    QString profilePath_ = DeveloperProfile::defaultPath();
    SoulFileChooser chooseSoulFile_;
};

} // namespace tolva
