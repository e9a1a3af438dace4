/*
 * Shows or removes the tray icon as a stored setting says, and answers clicks on it. The icon is
 * created and taken away in follow(), which the constructor calls once and each later change of
 * the setting calls again, so remove() only has to write the setting. A click goes to
 * togglePanel() when a panel factory is set, and otherwise out as a signal asking for the main
 * window.
 */
#include "ui/shell/menu_bar_extra.h"

#include "os/tolva_logger.h"
#include "ui/shell/app_settings.h"

#include <QCursor>
#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWidget>

namespace tolva {

namespace {

// The desktop's icon when its theme has one, else a drawn letter, so the tray
// never shows an empty slot.
QIcon trayIcon() {
    for (const char* name : {"tolva", "applications-development"}) {
        QIcon themed = QIcon::fromTheme(QString::fromLatin1(name));
        if (!themed.isNull()) {
            return themed;
        }
    }
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x7c, 0x5c, 0xd6));
    painter.setPen(Qt::NoPen);
    // The inset of 2 leaves a 60 by 60 circle in the 64 by 64 pixmap, so its smoothed edge is not
    // cut off.
    painter.drawEllipse(pixmap.rect().adjusted(2, 2, -2, -2));
    QFont font = painter.font();
    font.setPixelSize(38);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("T"));
    return QIcon(pixmap);
}

} // namespace

MenuBarExtra::MenuBarExtra(UserDefaults& defaults, QObject* parent)
    : QObject(parent), defaults_(defaults), menu_(std::make_unique<QMenu>()) {
    menu_->addAction(QStringLiteral("Open Tolva"), this, &MenuBarExtra::openMainWindowRequested);
    menu_->addAction(QStringLiteral("Remove from Tray"), this, &MenuBarExtra::remove);
    menu_->addSeparator();
    menu_->addAction(QStringLiteral("Quit Tolva"), this, &MenuBarExtra::quitRequested);

    connect(&defaults_, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == AppSettings::kShowMenuBarExtraKey) {
            follow();
        }
    });
    follow();
}

// The panel is a window without a parent, so no parent deletes it. The QPointer is null once a
// closed panel has been deleted, and deleting null does nothing.
MenuBarExtra::~MenuBarExtra() {
    delete panel_;
}

void MenuBarExtra::setPanelFactory(std::function<QWidget*()> makePanel) {
    makePanel_ = std::move(makePanel);
}

void MenuBarExtra::togglePanel() {
    if (panel_) {
        panel_->close();
        return;
    }
    if (!makePanel_) {
        return;
    }
    QWidget* panel = makePanel_();
    // The factory must return a widget, whose ownership passes to this class. As a popup it closes
    // on a click outside it, and deletion on close then clears panel_.
    panel->setParent(nullptr, Qt::Popup);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    // The size has to be settled before the position, which is worked out from the panel's width
    // and height.
    panel->adjustSize();
    // Below the icon when the tray tells where it is, else under the pointer;
    // kept on the screen either way.
    const QRect iconArea = tray_ ? tray_->geometry() : QRect();
    QPoint at = iconArea.isValid() ? iconArea.bottomLeft() + QPoint(0, 1) : QCursor::pos();
    if (const QScreen* screen = QGuiApplication::screenAt(at) ? QGuiApplication::screenAt(at)
                                                              : QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Flips the panel above the icon when it would run off the bottom. With an icon from y
        // 1000 to 1023, a panel 300 high and an area ending at 1079, 1024 + 300 is too far down,
        // so the panel goes to 1000 - 300 = 700.
        if (at.y() + panel->height() > area.bottom()) {
            at.setY((iconArea.isValid() ? iconArea.top() : at.y()) - panel->height());
        }
        // std::clamp needs a low bound no greater than the high one. The std::max keeps that true
        // for a panel larger than the screen area, which is then pinned to the left and top edges.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - panel->width())));
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - panel->height())));
    }
    panel->move(at);
    panel_ = panel;
    panel->show();
}

void MenuBarExtra::remove() {
    defaults_.set(AppSettings::kShowMenuBarExtraKey, false);
}

void MenuBarExtra::follow() {
    inserted_ = AppSettings::showMenuBarExtra(defaults_);
    if (!inserted_) {
        // Only the icon goes. setContextMenu() takes no ownership, so the menu stays in menu_ and
        // serves the next icon too.
        tray_.reset();
        return;
    }
    if (tray_) {
        return;
    }
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        qCInfo(TolvaLogger::general) << "The desktop has no system tray: the Tolva tray icon is not shown";
        return;
    }
    tray_ = std::make_unique<QSystemTrayIcon>(trayIcon());
    tray_->setToolTip(kTitle);
    tray_->setContextMenu(menu_.get());
    connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason != QSystemTrayIcon::Trigger) {
            return;
        }
        // Checked at click time, so a factory set after the icon appeared still takes effect.
        if (makePanel_) {
            togglePanel();
        } else {
            Q_EMIT openMainWindowRequested();
        }
    });
    tray_->show();
}

} // namespace tolva

#include "moc_menu_bar_extra.cpp"
