// system_appearance "get" against tests/support/fake-desktop-portal on a private
// session bus (tests/support/with-session-bus), where only what the test starts
// owns a name.

#include "tools/exec/system_service_tools.h"

#include "support/fixtures.h"
#include "support/qt_printers.h"
#include "tools/exec/tool_harness.h"

#include <QCoreApplication>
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
        // The preference can be read, never changed.
        EXPECT_EQ(appearance({{"action", "set"}, {"dark_mode", false}}),
                  QStringLiteral("Error: the system appearance is not available on this system."));
    }
}

TEST(SystemAppearance, GetWithoutAPortalIsNotAvailable) {
    EXPECT_EQ(appearance({{"action", "get"}}),
              QStringLiteral("Error: the system appearance is not available on this system."));
}

} // namespace
} // namespace tolva
