#pragma once

#include "os/user_defaults.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace tolva {

// The program's tray icon, titled "Tolva", present while "ShowMenuBarExtra" is
// set and following every change of it. Its menu can also remove it, which
// clears the setting, as removing the item from the bar does elsewhere. A left
// click opens the status panel. A desktop without a tray host shows no icon;
// the log says so.
class MenuBarExtra : public QObject {
    Q_OBJECT

public:
    inline static const QString kTitle = QStringLiteral("Tolva");
    // The icon-map key of the icon.
    inline static const QString kIconName = QStringLiteral("brain.head.profile");

    explicit MenuBarExtra(UserDefaults& defaults, QObject* parent = nullptr);
    ~MenuBarExtra() override;

    // Follows the setting, whether or not the desktop has a tray to show it in.
    bool isInserted() const { return inserted_; }
    // Clears the setting, which removes the icon.
    void remove();

    // What a left click opens, made afresh each time; without one the click
    // brings the main window forward.
    void setPanelFactory(std::function<QWidget*()> makePanel);
    // Opens the panel beside the icon, or closes the open one.
    void togglePanel();
    // Null while no panel is open.
    QWidget* panel() const { return panel_; }
    // Null while no icon is shown.
    QSystemTrayIcon* icon() const { return tray_.get(); }

Q_SIGNALS:
    void openMainWindowRequested();
    void quitRequested();

private:
    void follow();

    UserDefaults& defaults_;
    bool inserted_ = false;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    std::function<QWidget*()> makePanel_;
    QPointer<QWidget> panel_;
};

} // namespace tolva
