#include "support/event_wait.h"
#include "support/files.h"
#include "support/fixtures.h"
#include "support/qt_printers.h"
#include "tools/exec/network_protocol_tools.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace std::chrono_literals;

// tests/support/fake-avahi on the test's bus, for the life of the object.
class FakeAvahi {
public:
    FakeAvahi()
        : log_(directory_.filePath(QStringLiteral("avahi.jsonl"))),
          ready_(directory_.filePath(QStringLiteral("ready"))) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral("/usr/bin/python3"),
                       {test::fixturePath(QStringLiteral("../support/fake-avahi")), log_, ready_});
    }
    ~FakeAvahi() {
        process_.kill();
        process_.waitForFinished();
    }

    bool started() const {
        return test::waitUntil([this] { return QFileInfo::exists(ready_); });
    }

    QList<QJsonObject> calls() const { return test::readJsonLines(log_); }
    qsizetype count(const QString& call) const {
        const QList<QJsonObject> all = calls();
        return std::count_if(all.begin(), all.end(),
                             [&](const QJsonObject& c) { return c.value("call") == call; });
    }

private:
    QTemporaryDir directory_;
    QString log_;
    QString ready_;
    QProcess process_;
};

// Counts the browse reports that reached this process, so the test moves the clock
// only once the executor has had them too.
class ReportCounter final : public QObject {
    Q_OBJECT
public:
    ReportCounter() {
        QDBusConnection::sessionBus().connect(
            QString(), QString(), QStringLiteral("org.freedesktop.Avahi.ServiceBrowser"),
            QStringLiteral("AllForNow"), this, SLOT(allForNow(QDBusMessage)));
    }
    int reports = 0;

public Q_SLOTS:
    void allForNow(const QDBusMessage&) { ++reports; }
};

QString browse(const QJsonObject& arguments, ManualClock& clock, const std::function<bool()>& before) {
    BonjourDiscoverExecutor executor(clock, &QDBusConnection::sessionBus);
    QCoro::Task<QString> browsing = executor.execute(arguments, ToolContext{});
    EXPECT_TRUE(test::waitUntil(before));
    // Reports that came before AllForNow have been handed out by now.
    QCoreApplication::processEvents();
    clock.advance(std::chrono::seconds(arguments.value(QStringLiteral("timeout")).toInt(5)));
    return QCoro::waitFor(std::move(browsing));
}

TEST(BonjourDiscover, ListsEveryReportOfItsOwnBrowserInOrder) {
    FakeAvahi avahi;
    ASSERT_TRUE(avahi.started());
    ManualClock clock;
    ReportCounter counter;
    const QString answer = browse({{"service_type", "_ipp._tcp"}}, clock,
                                  [&] { return counter.reports == 1 && clock.pendingTimerCount() == 1; });
    // Reported over IPv4 and IPv6: twice. Another client's browser is not ours.
    EXPECT_EQ(answer, QStringLiteral("Found 2 service(s):\n"
                                     "\u2022 Printer (_ipp._tcp) \u2014 local\n"
                                     "\u2022 Printer (_ipp._tcp) \u2014 local"));
    ASSERT_TRUE(test::waitUntil([&] { return avahi.count(QStringLiteral("Free")) == 1; }));
    const QList<QJsonObject> calls = avahi.calls();
    ASSERT_FALSE(calls.isEmpty());
    EXPECT_EQ(calls.first(),
              QJsonDocument::fromJson(R"({"call": "ServiceBrowserNew", "interface": -1, "protocol": -1,
        "type": "_ipp._tcp", "domain": "local.", "flags": 0})")
                  .object());
}

TEST(BonjourDiscover, WithoutADaemonItSaysDiscoveryNeedsIt) {
    ManualClock clock;
    const QString needsAvahi = QStringLiteral("Error: Service discovery needs the Avahi daemon");
    // No daemon owns the name on this bus: nothing to wait for.
    BonjourDiscoverExecutor executor(clock, &QDBusConnection::sessionBus);
    EXPECT_EQ(QCoro::waitFor(executor.execute({{"service_type", "_http._tcp."}, {"domain", "example."}}, {})),
              needsAvahi);
    // No bus at all says the same, never that the network has no such service.
    BonjourDiscoverExecutor unconnected(clock,
                                        [] { return QDBusConnection(QStringLiteral("tolva-no-bus")); });
    EXPECT_EQ(QCoro::waitFor(unconnected.execute({{"service_type", "_http._tcp."}}, {})), needsAvahi);
    EXPECT_EQ(QCoro::waitFor(executor.execute({{"domain", "local."}}, {})),
              QStringLiteral("Error: missing service_type"));
}

} // namespace
} // namespace tolva

#include "bonjour_discover_test.moc"
