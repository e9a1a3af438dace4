/*
 * Runs the notification service against a real dunst process on the session bus and checks the
 * outcome from three sides: the Notify call as dbus-monitor prints it, dunst's own state as
 * dunstctl reports it, and the answers handed to postAnswer. dunst must own the notification name
 * before anything is posted, and the monitor must be listening before the request it should see.
 * These processes run independently of the test, so results are polled for with test::waitUntil.
 * Both tests skip when no dunst executable is found.
 */
#include "os/clock.h"
#include "platform/notification_service.h"
#include "support/event_wait.h"
#include "support/temporary_home.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace std::chrono_literals;
using ::testing::Contains;

const QString kService = QStringLiteral("org.freedesktop.Notifications");

// A real notification daemon, with a configuration of its own, on the test's bus
// and X server.
class Dunst {
public:
    // The extra text is appended straight after the monitor line, so it lands in the [global]
    // section and has to bring its own indentation and newline, as the dmenu line in the second
    // test does. Starting is not waited for here; started() does that.
    explicit Dunst(const test::TemporaryHome& home, const QByteArray& extra = {}) {
        home.write(QStringLiteral("dunstrc"), "[global]\n    monitor = 0\n" + extra);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral("dunst"),
                       {QStringLiteral("-config"), home.file(QStringLiteral("dunstrc"))});
    }
    // dunst gets five seconds to leave after the polite signal, then it is killed. The second wait
    // lets the process end before process_ is destroyed.
    ~Dunst() {
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished();
        }
    }
    // Polls for the bus name, not for the process: a dunst that runs but has not yet claimed the
    // name cannot receive a Notify.
    bool started() {
        return test::waitUntil(
            [] { return QDBusConnection::sessionBus().interface()->isServiceRegistered(kService).value(); });
    }

private:
    QProcess process_;
};

// The Notify calls on the bus, as dbus-monitor prints them (it only watches).
class NotifyMonitor {
public:
    NotifyMonitor() {
        process_.start(
            QStringLiteral("dbus-monitor"),
            {QStringLiteral("--session"),
             QStringLiteral("type='method_call',interface='org.freedesktop.Notifications',member='Notify'")});
        process_.waitForStarted(test::hangBoundMs());
    }
    ~NotifyMonitor() {
        process_.kill();
        process_.waitForFinished();
    }
    // Reading drains the pipe, so each chunk is added to what came before. A text split over two
    // reads is still found, and later checks see the whole output again.
    QString seen() {
        output_ += QString::fromUtf8(process_.readAllStandardOutput());
        return output_;
    }

private:
    QProcess process_;
    QString output_;
};

TEST(DunstNotifications, TheDesktopsDaemonOffersActionsAndTakesOurApprovalWithBoth) {
    if (QStandardPaths::findExecutable(QStringLiteral("dunst")).isEmpty()) {
        GTEST_SKIP() << "dunst is not installed (see scripts/setup)";
    }
    test::TemporaryHome home;
    Dunst dunst(home);
    ASSERT_TRUE(dunst.started());

    QDBusInterface server(kService, QStringLiteral("/org/freedesktop/Notifications"), kService);
    // The rest of the test depends on this capability: with a server that lacks it, the service
    // asks in the window and sends no Notify.
    const QDBusReply<QStringList> capabilities = server.call(QStringLiteral("GetCapabilities"));
    ASSERT_TRUE(capabilities.isValid()) << capabilities.error().message().toStdString();
    EXPECT_THAT(capabilities.value(), Contains(QStringLiteral("actions")));

    NotifyMonitor monitor;
    // The monitor is listening once it has printed its own greeting.
    ASSERT_TRUE(test::waitUntil([&] { return monitor.seen().contains(QStringLiteral("NameAcquired")); }));

    ManualClock clock;
    TolvaNotificationService service(
        {.bus = QDBusConnection::sessionBus(), .isFrontmost = [] { return false; }});
    // Attached before the request is made, so that a fallback to the in-app prompt would be
    // counted.
    QSignalSpy inApp(&service, &TolvaNotificationService::inAppApprovalRequested);
    DaemonApprovalCoordinator coordinator(service, clock);
    // The 120 seconds run on the ManualClock, so the request stays open until the test advances
    // that clock.
    QCoro::Task<bool> request = coordinator.requestApproval(QStringLiteral("write_file: {}"), 120s);
    ASSERT_TRUE(test::waitUntil([&] { return monitor.seen().contains(QStringLiteral("DENY_ACTION")); }))
        << monitor.seen().toStdString();
    const QString call = monitor.seen();
    EXPECT_TRUE(call.contains(QStringLiteral("\"Approval Required\""))) << call.toStdString();
    EXPECT_TRUE(call.contains(QStringLiteral("\"APPROVE_ACTION\""))) << call.toStdString();
    EXPECT_TRUE(call.contains(QStringLiteral("\"Deny\""))) << call.toStdString();
    // dunst took it: it shows one notification now.
    ASSERT_TRUE(test::waitUntil([] {
        QProcess count;
        count.start(QStringLiteral("dunstctl"), {QStringLiteral("count"), QStringLiteral("displayed")});
        count.waitForFinished(test::hangBoundMs());
        return count.readAllStandardOutput().trimmed() == "1";
    }));
    EXPECT_EQ(inApp.size(), 0);
    // Nobody clicks: the request ends at its time-out, and its notification is closed.
    clock.advance(120s);
    // Advancing the clock does not finish the coroutine on the spot, so its end is waited for
    // before the result is read. A time-out gives false, just as a denial does.
    ASSERT_TRUE(test::waitUntil([&] { return request.isReady(); }));
    EXPECT_FALSE(QCoro::waitFor(request));
}

// Blocks without running the test's event loop, so replies and signals for the service can still
// be undelivered when it returns. If dunstctl cannot be started the result is empty, which matches
// no count.
QByteArray dunstctl(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("dunstctl"), arguments);
    process.waitForFinished(test::hangBoundMs());
    return process.readAllStandardOutput();
}

// The count must match exactly: displayed(1) fails on a second notification as well as on none.
bool displayed(int count) {
    return test::waitUntil([count] {
        return dunstctl({QStringLiteral("count"), QStringLiteral("displayed")}).trimmed() ==
               QByteArray::number(count);
    });
}

TEST(DunstNotifications, TheCommandShowsLiterallyAndTheMenusAnswersReachTheirOwnRequest) {
    if (QStandardPaths::findExecutable(QStringLiteral("dunst")).isEmpty()) {
        GTEST_SKIP() << "dunst is not installed (see scripts/setup)";
    }
    test::TemporaryHome home;
    // The context menu's chooser picks the Approve line, as a user would.
    const QString chooser = home.write(QStringLiteral("choose-approve"), "#!/bin/sh\ngrep -m1 Approve\n");
    // dunst runs the chooser as a program, so the owner's execute bit is added to the permissions
    // it already has.
    QFile::setPermissions(chooser, QFile::permissions(chooser) | QFileDevice::ExeOwner);
    Dunst dunst(home, "    dmenu = " + chooser.toUtf8() + "\n");
    ASSERT_TRUE(dunst.started());

    QStringList answers;
    TolvaNotificationService service(
        {.bus = QDBusConnection::sessionBus(),
         .isFrontmost = [] { return false; },
         .postAnswer =
             [&](const QString& name, const QVariantMap& info) {
                 // A key that is absent gives an empty string, so one expression covers answers
                 // carrying either id. An answer with both would fail the comparisons below.
                 answers.append(name + u' ' + info.value(QStringLiteral("approvalId")).toString() +
                                info.value(QStringLiteral("conversationId")).toString());
             }});
    SystemRunApprovalNotifier& chat = service;
    const QString command = QStringLiteral("ls <b>x</b> && echo \"&\"");
    const QUuid first = QUuid::createUuid();
    chat.notifyApprovalNeeded(QUuid::createUuid(), QStringLiteral("Chat"), command, first);
    ASSERT_TRUE(displayed(1));
    // Closing moves the notification into dunst's history, where its text can be read back.
    dunstctl({QStringLiteral("close-all")});
    ASSERT_TRUE(displayed(0));
    const QByteArray history = dunstctl({QStringLiteral("history")});
    EXPECT_TRUE(history.contains("Approval Required")) << history.constData();
    // The history is JSON, so each quote of the command appears there as a backslash and a quote,
    // while the tags and ampersands must appear exactly as typed.
    EXPECT_TRUE(history.contains(QStringLiteral("Run: ls <b>x</b> && echo \\\"&\\\"").toUtf8()))
        << history.constData();
    chat.withdrawApproval(first);

    const QUuid conversation = QUuid::createUuid();
    service.notifyTaskComplete(conversation, QStringLiteral("Chat"), QStringLiteral("model"),
                               QStringLiteral("done"));
    ASSERT_TRUE(displayed(1));
    // dunst calls an action only after our reply with the id has come in.
    QCoreApplication::processEvents();
    // Position 0 is the topmost notification; dunst invokes its default action, as a click would.
    dunstctl({QStringLiteral("action"), QStringLiteral("0")});
    const QString opened =
        QStringLiteral("TolvaOpenConversation ") + conversation.toString(QUuid::WithoutBraces).toUpper();
    ASSERT_TRUE(test::waitUntil([&] { return answers.contains(opened); }))
        << answers.join(u',').toStdString();
    // Clears the screen so that the next displayed(1) counts the new approval alone.
    dunstctl({QStringLiteral("close-all")});

    const QUuid second = QUuid::createUuid();
    chat.notifyApprovalNeeded(QUuid::createUuid(), QStringLiteral("Chat"), QStringLiteral("make"), second);
    ASSERT_TRUE(displayed(1));
    QCoreApplication::processEvents();
    dunstctl({QStringLiteral("context")});
    const QString approved =
        QStringLiteral("TolvaApproveAction ") + second.toString(QUuid::WithoutBraces).toUpper();
    ASSERT_TRUE(test::waitUntil([&] { return answers.contains(approved); }))
        << answers.join(u',').toStdString();
    // The whole list is compared, so a repeated answer, or one for the first request, which was
    // closed unanswered, would fail here.
    EXPECT_EQ(answers, (QStringList{opened, approved}));
}

} // namespace
} // namespace tolva
