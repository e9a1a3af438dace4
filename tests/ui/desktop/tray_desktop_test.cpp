#include "desktop_app.h"
#include "support/log_capture.h"
#include "ui/shell/app_settings.h"
#include "ui/shell/menu_bar_extra.h"
#include "ui/shell/tray_panel.h"

#include <QDir>
#include <QProcess>
#include <QSystemTrayIcon>
#include <gmock/gmock.h>

namespace tolva::test {
namespace {

using namespace Qt::StringLiterals;

class TrayDesktopTest : public DesktopApp {
protected:
    void TearDown() override {
        app.reset();
        if (trayer.state() != QProcess::NotRunning) {
            trayer.terminate();
            trayer.waitForFinished(10000);
        }
        DesktopApp::TearDown();
    }

    QProcess trayer;
};

// First: no tray host has ever run on this desktop.
TEST_F(TrayDesktopTest, WithoutATrayHostThereIsNoIconAndTheLogSaysSo) {
    LogCapture log;
    harness.defaults.set(AppSettings::kShowMenuBarExtraKey, true);
    launch();
    EXPECT_TRUE(app->menuBarExtra().isInserted());
    EXPECT_EQ(app->menuBarExtra().icon(), nullptr);
    EXPECT_THAT(log.text(), testing::HasSubstr("no system tray"));
}

TEST_F(TrayDesktopTest, AClickOnTheIconOpensTheStatusPanel) {
    trayer.start(u"trayer"_s,
                 {u"--edge"_s, u"top"_s, u"--align"_s, u"right"_s, u"--widthtype"_s, u"pixel"_s, u"--width"_s,
                  u"120"_s, u"--height"_s, u"32"_s, u"--SetDockType"_s, u"true"_s});
    ASSERT_TRUE(trayer.waitForStarted(10000));
    ASSERT_TRUE(pumpUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, kPatienceMs));
    harness.defaults.set(AppSettings::kShowMenuBarExtraKey, true);
    launch();
    MenuBarExtra& extra = app->menuBarExtra();
    ASSERT_NE(extra.icon(), nullptr);
    QRect where;
    ASSERT_TRUE(pumpUntil([&] { return (where = extra.icon()->geometry()).isValid() && !where.isEmpty(); },
                          kPatienceMs));

    // The host may report the icon's place before it has mapped it, and a click
    // meeting no window is lost: on a loaded machine the click is made again
    // until the panel opens, each one given a few seconds to open it. The host
    // may also move the icon once it has embedded it, so each click asks anew.
    const auto opened = [&] { return extra.panel() && extra.panel()->isVisible(); };
    for (int attempt = 0; attempt < 10 && !opened(); ++attempt) {
        if (const QRect now = extra.icon()->geometry(); now.isValid() && !now.isEmpty()) {
            where = now;
        }
        const QPoint centre = where.center();
        ASSERT_EQ(QProcess::execute(u"xdotool"_s, {u"mousemove"_s, QString::number(centre.x()),
                                                   QString::number(centre.y()), u"click"_s, u"1"_s}),
                  0);
        pumpUntil(opened, 5000);
    }
    ASSERT_TRUE(opened());
    EXPECT_EQ(extra.panel()->width(), TrayPanel::kWidth);
    EXPECT_NE(qobject_cast<TrayPanel*>(extra.panel()), nullptr);

    const QString folder = QCoreApplication::applicationDirPath() + u"/screenshots"_s;
    QDir().mkpath(folder);
    EXPECT_TRUE(extra.panel()->grab().toImage().save(folder + u"/tray_panel.png"_s));
    extra.panel()->close();
}

} // namespace
} // namespace tolva::test
