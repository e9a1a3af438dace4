#include "ui/shell/menu_bar_extra.h"

#include "ui/shell/app_settings.h"

#include <QFont>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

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

MenuBarExtra::~MenuBarExtra() = default;

void MenuBarExtra::remove() {
    defaults_.set(AppSettings::kShowMenuBarExtraKey, false);
}

void MenuBarExtra::follow() {
    inserted_ = AppSettings::showMenuBarExtra(defaults_);
    if (!inserted_) {
        tray_.reset();
        return;
    }
    if (tray_) {
        return;
    }
    tray_ = std::make_unique<QSystemTrayIcon>(trayIcon());
    tray_->setToolTip(kTitle);
    tray_->setContextMenu(menu_.get());
    connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) {
            Q_EMIT openMainWindowRequested();
        }
    });
    tray_->show();
}

} // namespace tolva
