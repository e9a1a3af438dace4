// The program's windows as the window manager frames them on the screen the
// user reported, 1600x1000: each opens wholly on it, title bar and border
// included, where the window manager's own placement beside the main window
// put the welcome window partly below its edge. The program itself runs, as a
// launch from the desktop starts it, on a virtual desktop of that size.
#include "support/event_wait.h"
#include "support/fixtures.h"
#include "support/temporary_home.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace tolva::test {
namespace {

const QString kPlacementChildVariable = QStringLiteral("TOLVA_PLACEMENT_CHILD");

QString output(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(hangBoundMs());
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The mapped window whose title `named` takes, with the frame the window
// manager put around it.
std::optional<QRect> framedWindow(const std::function<bool(const QString&)>& named) {
    const QRegularExpression extents(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)"));
    std::optional<QRect> found;
    waitUntil(
        [&] {
            QString id;
            for (const QString& shown :
                 output(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                    QStringLiteral("--name"), QStringLiteral(".")})
                     .split(u'\n', Qt::SkipEmptyParts)) {
                if (named(output(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), shown})
                              .trimmed())) {
                    id = shown;
                }
            }
            if (id.isEmpty()) {
                return false;
            }
            const auto margins = extents.match(output(
                QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_FRAME_EXTENTS")}));
            const QString shell = output(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"),
                                                                     QStringLiteral("--shell"), id});
            const auto value = [&shell](const char* key) {
                return QRegularExpression(QString::fromLatin1(key) + QStringLiteral("=(-?\\d+)"))
                    .match(shell)
                    .captured(1)
                    .toInt();
            };
            if (!margins.hasMatch() || !shell.contains(u"WIDTH=")) {
                return false;
            }
            const int left = margins.captured(1).toInt();
            const int right = margins.captured(2).toInt();
            const int top = margins.captured(3).toInt();
            const int bottom = margins.captured(4).toInt();
            found = QRect(value("X") - left, value("Y") - top, value("WIDTH") + left + right,
                          value("HEIGHT") + top + bottom);
            return true;
        },
        std::chrono::seconds(60));
    return found;
}

TEST(WindowPlacementDesktopTest, TheWelcomeAndSettingsWindowsOpenWhollyOnTheScreen) {
    if (!qEnvironmentVariableIsSet(kPlacementChildVariable.toLatin1().constData())) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kPlacementChildVariable, QStringLiteral("1"));
        environment.insert(QStringLiteral("TOLVA_XVFB_SCREEN"), QStringLiteral("1600x1000x24"));
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(supportPath(QStringLiteral("with-xvfb")),
                    {QCoreApplication::applicationFilePath(),
                     QStringLiteral("--gtest_filter=WindowPlacementDesktopTest.*")});
        ASSERT_TRUE(child.waitForFinished(hangBoundMs()));
        const QByteArray said = child.readAll();
        EXPECT_EQ(child.exitCode(), 0) << said.toStdString();
        EXPECT_TRUE(said.contains("[  PASSED  ] 1 test")) << said.toStdString();
        return;
    }
    // A user past the wizard, with no project yet: the welcome window opens at launch.
    TemporaryHome home;
    home.write(QStringLiteral(".config/Tolva/defaults.json"), R"({"HasCompletedOnboarding": true})");
    const QString program =
        QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../../../bin/tolva"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(kPlacementChildVariable);
    QProcess app;
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(program, {});
    ASSERT_TRUE(app.waitForStarted(hangBoundMs()));
    const QRect screen(0, 0, 1600, 1000);

    const QString mainTitle = QStringLiteral("Tolva");
    const QString welcomeTitle = QStringLiteral("Welcome to Tolva");
    const std::optional<QRect> welcome =
        framedWindow([&](const QString& title) { return title == welcomeTitle; });
    ASSERT_TRUE(welcome);
    EXPECT_TRUE(screen.contains(*welcome)) << welcome->y() << " + " << welcome->height();
    // A second launch hands its arguments to the running program.
    QProcess::execute(program, {QStringLiteral("--settings")});
    // Named after the tab it shows.
    const std::optional<QRect> settings = framedWindow([&](const QString& title) {
        return !title.isEmpty() && title != mainTitle && title != welcomeTitle;
    });
    ASSERT_TRUE(settings);
    EXPECT_TRUE(screen.contains(*settings)) << settings->y() << " + " << settings->height();
    app.terminate();
    if (!app.waitForFinished(hangBoundMs())) {
        app.kill();
        app.waitForFinished(hangBoundMs());
    }
}

} // namespace
} // namespace tolva::test
