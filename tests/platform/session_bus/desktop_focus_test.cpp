#include "platform/desktop_focus_reader.h"
#include "platform/focus_filter_service.h"
#include "support/event_wait.h"
#include "support/fixtures.h"
#include "support/temporary_home.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

namespace tolva {
namespace {

struct Posted {
    QString name;
    QVariantMap userInfo;
};

// One settings home and one dconf writer for the whole suite: GSettings picks its
// backend and folders once per process.
class DesktopFocusTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        home = new test::TemporaryHome;
        // These variables must be set before anything in the process touches GSettings, as later
        // changes would have no effect.
        qputenv("GSETTINGS_BACKEND", "dconf");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home->file(QStringLiteral("run"))));
        QDir().mkpath(home->file(QStringLiteral("run")));
        // A runtime folder is meant to be open to its owner alone.
        QFile::setPermissions(home->file(QStringLiteral("run")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        dconf = new QProcess;
        dconf->start(QStringLiteral("/usr/libexec/dconf-service"), {});
        ASSERT_TRUE(dconf->waitForStarted(test::hangBoundMs()));
    }
    static void TearDownTestSuite() {
        // The dconf service works under the temporary home, so it is stopped before the home is
        // removed.
        dconf->terminate();
        dconf->waitForFinished();
        delete dconf;
        delete home;
    }

    void TearDown() override {
        // The setting outlives the test in the shared home. Left off, it would make the next test
        // start in the work focus.
        setShowBanners(true);
        if (server.state() != QProcess::NotRunning) {
            server.terminate();
            server.waitForFinished();
        }
    }

    static QString gsettings(const QStringList& arguments) {
        QProcess gsettings;
        gsettings.start(QStringLiteral("gsettings"), arguments);
        // An ASSERT cannot be used in a function that returns a value, so failures are recorded
        // and the output is returned regardless.
        EXPECT_TRUE(gsettings.waitForFinished(test::hangBoundMs()));
        EXPECT_EQ(gsettings.exitCode(), 0) << gsettings.readAllStandardError().toStdString();
        // The tool ends its output with a newline, which would spoil the comparison in
        // setShowBanners().
        return QString::fromUtf8(gsettings.readAllStandardOutput()).trimmed();
    }

    // Returns once the settings service has written the value where readers look.
    static void setShowBanners(bool shown) {
        const QString value = shown ? QStringLiteral("true") : QStringLiteral("false");
        const QString schema = QStringLiteral("org.gnome.desktop.notifications");
        const QString key = QStringLiteral("show-banners");
        gsettings({QStringLiteral("set"), schema, key, value});
        // The set command can return before the new value is readable, so the value is read back
        // until it matches.
        ASSERT_TRUE(
            test::waitUntil([&] { return gsettings({QStringLiteral("get"), schema, key}) == value; }));
    }

    void startNotificationServer(bool inhibited) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TOLVA_NOTIFICATIONS_INHIBITED"), inhibited ? "1" : "0");
        server.setProcessEnvironment(environment);
        const QString ready = home->file(QStringLiteral("server-ready"));
        // A file left by an earlier test's server would end the wait below before the new server
        // is up.
        QFile::remove(ready);
        server.start(QStringLiteral("/usr/bin/python3"),
                     {test::fixturePath(QStringLiteral("../support/fake-notification-server")),
                      home->file(QStringLiteral("notifications.log")), ready});
        ASSERT_TRUE(test::waitUntil([&] { return QFileInfo::exists(ready); }));
    }

    static void setInhibited(bool inhibited) {
        QDBusMessage set = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
        // Set takes the interface, the property name and a variant. Without the QDBusVariant
        // wrapper the Boolean would go out as a plain one and not match that signature.
        set << QStringLiteral("org.freedesktop.Notifications") << QStringLiteral("Inhibited")
            << QVariant::fromValue(QDBusVariant(inhibited));
        // The call blocks until the reply, so the property has changed before the test polls.
        ASSERT_EQ(QDBusConnection::sessionBus().call(set).type(), QDBusMessage::ReplyMessage);
    }

    // The desktop's reader, counting the reads that have answered.
    class CountingReader final : public FocusStateReader {
    public:
        explicit CountingReader(int& answered) : answered_(answered) {}
        QCoro::Task<FocusMode> read() override {
            // Copied before the wait so that nothing after it goes through the reader object,
            // which may be gone when the answer arrives. The counter itself belongs to the
            // fixture.
            int& answered = answered_;
            const FocusMode mode = co_await desktop_.read();
            ++answered;
            co_return mode;
        }

    private:
        DesktopFocusReader desktop_;
        int& answered_;
    };

    std::unique_ptr<FocusFilterService> makeService() {
        auto service = std::make_unique<FocusFilterService>(
            std::make_unique<CountingReader>(answered),
            [this](const QString& name, const QVariantMap& userInfo) { posted.append({name, userInfo}); },
            clock);
        // The first read starts on construction and answers later through the event loop. Waiting
        // for exactly 1 allows one service per test, as the count starts at 0 and is not reset.
        EXPECT_TRUE(test::waitUntil([this] { return answered == 1; }));
        return service;
    }

    // One poll, until its bus call has answered.
    void poll() {
        // Taken before the clock moves, since the read starts during the advance.
        const int before = answered;
        clock.advance(FocusFilterService::kPollInterval);
        EXPECT_TRUE(test::waitUntil([&] { return answered == before + 1; }));
    }

    // Each change as (name, the mode it names).
    void expectChange(FocusMode from, FocusMode to) {
        // Entering a focus posts its configuration and then the change; returning to none posts
        // the change alone. Stopping here on a wrong count also protects the indexing below.
        ASSERT_EQ(posted.size(), to == FocusMode::none ? 1 : 2);
        if (to != FocusMode::none) {
            EXPECT_EQ(posted[0].name, FocusFilterService::kFocusConfigurationChanged);
            EXPECT_EQ(posted[0].userInfo.value("configuration").value<FocusConfiguration>(),
                      FocusConfiguration::builtIn(to));
        }
        EXPECT_EQ(posted.last().name, FocusFilterService::kFocusModeDidChange);
        EXPECT_EQ(posted.last().userInfo,
                  (QVariantMap{{"oldMode", rawValue(from)}, {"newMode", rawValue(to)}}));
        // Emptied so that the next check sees only what later polls post.
        posted.clear();
    }

    static inline test::TemporaryHome* home = nullptr;
    static inline QProcess* dconf = nullptr;
    // One per test, unlike the dconf service, so each test chooses whether a notification server
    // exists.
    QProcess server;
    ManualClock clock;
    int answered = 0;
    QList<Posted> posted;
};

TEST_F(DesktopFocusTest, GnomeBannersOffIsTheWorkFocus) {
    auto service = makeService();
    EXPECT_EQ(service->currentFocusMode(), FocusMode::none);
    EXPECT_TRUE(posted.isEmpty());

    setShowBanners(false);
    poll();
    EXPECT_EQ(service->currentFocusMode(), FocusMode::work);
    EXPECT_TRUE(service->isFocusModeActive());
    expectChange(FocusMode::none, FocusMode::work);
    // Banners are still off, but the mode has not changed, so nothing more is posted.
    poll();
    EXPECT_TRUE(posted.isEmpty());

    setShowBanners(true);
    poll();
    EXPECT_FALSE(service->isFocusModeActive());
    expectChange(FocusMode::work, FocusMode::none);
    poll();
    EXPECT_TRUE(posted.isEmpty());
}

TEST_F(DesktopFocusTest, AnInhibitedNotificationServerIsTheWorkFocus) {
    // Started before the service, whose first read must already find the server inhibited. Banners
    // are shown here, so the server alone decides.
    startNotificationServer(true);
    auto service = makeService();
    EXPECT_EQ(service->currentFocusMode(), FocusMode::work);
    // Even the first read counts as a change, because the service starts from none.
    expectChange(FocusMode::none, FocusMode::work);

    setInhibited(false);
    poll();
    EXPECT_EQ(service->currentFocusMode(), FocusMode::none);
    expectChange(FocusMode::work, FocusMode::none);
}

TEST_F(DesktopFocusTest, WithNeitherSourceTheFocusStaysNone) {
    EXPECT_EQ(DesktopFocusReader::gnomeBannersHidden(), false);
    // No server answers on the bus, and that is reported as no value, distinct from a server that
    // says it is not inhibited.
    EXPECT_EQ(QCoro::waitFor(DesktopFocusReader::notificationServerInhibited(QDBusConnection::sessionBus())),
              std::nullopt);
    auto service = makeService();
    poll();
    EXPECT_EQ(service->currentFocusMode(), FocusMode::none);
    EXPECT_TRUE(posted.isEmpty());
}

} // namespace
} // namespace tolva
