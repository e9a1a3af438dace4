// system_appearance "get" against tests/support/fake-desktop-portal and "set"
// against dconf's own service, each on a private session bus
// (tests/support/with-session-bus), where only what the test starts owns a name.

#include "support/event_wait.h"
#include "support/fixtures.h"
#include "support/qt_printers.h"
#include "tools/exec/system_service_tools.h"
#include "tools/exec/tool_harness.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace tolva {
namespace {

// The fake portal holding one colour scheme, for the life of the object.
class FakeDesktopPortal {
public:
    explicit FakeDesktopPortal(uint scheme) : ready_(folder_.filePath(QStringLiteral("ready"))) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(
            QStringLiteral("/usr/bin/python3"),
            {test::supportPath(QStringLiteral("fake-desktop-portal")), QString::number(scheme), ready_});
    }
    ~FakeDesktopPortal() {
        process_.kill();
        process_.waitForFinished();
    }

    // Bounded: the portal owns its name within moments; the bound only keeps a
    // broken run from hanging.
    bool started() {
        for (int i = 0; i < 1000 && !QFileInfo::exists(ready_); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(10);
        }
        return QFileInfo::exists(ready_);
    }

private:
    QTemporaryDir folder_;
    QString ready_;
    QProcess process_;
};

QString appearance(const QJsonObject& arguments) {
    ToolRoutingTable table;
    registerSystemServiceTools(table, std::make_shared<ProcessRunner>());
    return test::callTool(table, QStringLiteral("system_appearance"), arguments, QString());
}

TEST(SystemAppearance, GetReadsThePortalsColorScheme) {
    struct Case {
        uint scheme;
        QString appearance;
    } cases[] = {
        {1, QStringLiteral("Dark")},
        {2, QStringLiteral("Light")},
        {0, QStringLiteral("Light")},
    };
    for (const Case& c : cases) {
        FakeDesktopPortal portal(c.scheme);
        ASSERT_TRUE(portal.started());
        EXPECT_EQ(appearance({{"action", "get"}}),
                  QStringLiteral("Appearance: %1\nAccent Color: Default").arg(c.appearance))
            << c.scheme;
    }
}

TEST(SystemAppearance, GetWithoutAPortalIsNotAvailable) {
    EXPECT_EQ(appearance({{"action", "get"}}),
              QStringLiteral("Error: the system appearance is not available on this system."));
}

// dconf's own service on the private bus, keeping its database under the test's
// temporary XDG_CONFIG_HOME, for the life of the object.
class PrivateDconf {
public:
    PrivateDconf() {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral("/usr/libexec/dconf-service"), {});
    }
    ~PrivateDconf() {
        process_.kill();
        process_.waitForFinished();
    }

    bool started() const {
        return test::waitUntil([] {
            return QDBusConnection::sessionBus()
                .interface()
                ->isServiceRegistered(QStringLiteral("ca.desrt.dconf"))
                .value();
        });
    }

private:
    QProcess process_;
};

QString colorScheme() {
    QProcess gsettings;
    gsettings.start(QStringLiteral("gsettings"),
                    {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"),
                     QStringLiteral("color-scheme")});
    EXPECT_TRUE(gsettings.waitForFinished());
    return QString::fromUtf8(gsettings.readAllStandardOutput()).trimmed();
}

TEST(SystemAppearance, SetSwitchesTheDesktopsColorScheme) {
    PrivateDconf dconf;
    ASSERT_TRUE(dconf.started());
    EXPECT_EQ(appearance({{"action", "set"}, {"dark_mode", true}}),
              QStringLiteral("(no output, exit code: 0)"));
    EXPECT_EQ(colorScheme(), QStringLiteral("'prefer-dark'"));
    EXPECT_EQ(appearance({{"action", "set"}, {"dark_mode", false}}),
              QStringLiteral("(no output, exit code: 0)"));
    EXPECT_EQ(colorScheme(), QStringLiteral("'default'"));
    EXPECT_EQ(appearance({{"action", "set"}, {"dark_mode", "yes"}}),
              QStringLiteral("Error: specify dark_mode (true/false) for set action"));
}

TEST(SystemAppearance, SetWithoutTheSchemaSaysTheDesktopCannotBeSwitched) {
    // A desktop without GNOME's schemas installed: none are found anywhere.
    const QTemporaryDir empty;
    const QByteArray dataDirs = qgetenv("XDG_DATA_DIRS");
    qputenv("XDG_DATA_DIRS", QFile::encodeName(empty.path()));
    const QString answer = appearance({{"action", "set"}, {"dark_mode", true}});
    qputenv("XDG_DATA_DIRS", dataDirs);
    EXPECT_EQ(answer, QStringLiteral("Error: this desktop's appearance cannot be switched (it has no "
                                     "org.gnome.desktop.interface color-scheme setting)."));
}

} // namespace
} // namespace tolva
