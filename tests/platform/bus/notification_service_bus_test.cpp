/*
 * Follows an approval request through the whole loop on a private bus: the coordinator asks, the
 * service posts to the fake server or raises an in-app signal, and the answer comes back through
 * postAnswer to settle the waiting task. The tests read both ends, the server's log of what was
 * shown and the task's result. Time is a ManualClock, so a request times out only when a test
 * advances it. Cases that start several servers in one test must tear everything down and remove
 * the marker files between rounds.
 */
#include "bus/fake_notification_server.h"
#include "os/clock.h"
#include "platform/notification_service.h"
#include "support/qt_printers.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QSignalSpy>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The service and the coordinator as the application joins them: answers posted by
// the service reach the coordinator under their approval id.
class NotificationServiceBus : public ::testing::Test {
protected:
    // The coordinator is built last because it takes the service, while the service's callback
    // reaches the coordinator through the member pointer. No answer may therefore be delivered
    // before this function ends; none is, as no request has been made yet.
    void start(test::FakeNotificationServer::Options options, bool frontmost = false) {
        server = std::make_unique<test::FakeNotificationServer>(home, options);
        ASSERT_TRUE(server->started());
        this->frontmost = frontmost;
        service = std::make_unique<TolvaNotificationService>(TolvaNotificationService::Dependencies{
            .bus = QDBusConnection::sessionBus(),
            .isFrontmost = [this] { return this->frontmost; },
            .postAnswer =
                [this](const QString& name, const QVariantMap& info) {
                    answers.append(name + u' ' + info.value(QStringLiteral("approvalId")).toString());
                    // Only kApproveAnswer is passed on as true; an answer of another name counts
                    // as a refusal.
                    coordinator->answer(info.value(QStringLiteral("approvalId")).toString(),
                                        name == TolvaNotificationService::kApproveAnswer);
                },
        });
        coordinator = std::make_unique<DaemonApprovalCoordinator>(*service, clock);
    }

    QCoro::Task<bool> ask(const QString& action) { return coordinator->requestApproval(action, 120s); }
    // Waits for the task to finish without reading its result, so a request that hangs fails a
    // test assertion before QCoro::waitFor could block on it.
    static bool settled(QCoro::Task<bool>& task) {
        return test::waitUntil([&] { return task.isReady(); });
    }
    // The list is flat, with each key followed by its label, so two buttons give four entries.
    static QStringList actionsOf(const QJsonObject& record) {
        QStringList actions;
        for (const QJsonValue& value : record.value(QStringLiteral("actions")).toArray()) {
            actions.append(value.toString());
        }
        return actions;
    }

    test::TemporaryHome home;
    ManualClock clock;
    bool frontmost = false;
    QStringList answers;
    std::unique_ptr<test::FakeNotificationServer> server;
    std::unique_ptr<TolvaNotificationService> service;
    // Declared after the service and so destroyed before it, since it was built with a reference
    // to that service.
    std::unique_ptr<DaemonApprovalCoordinator> coordinator;
};

// Also when the server's answer reaches the client before the reply with its id.
TEST_F(NotificationServiceBus, ApproveAndDenyFromTheServerAnswerTheRequest) {
    // Four rounds: each key with the server's signal sent after and before the Notify reply. In
    // the second case the service gets an answer for an id it has not yet been told, and must not
    // lose it.
    for (const bool answerFirst : {false, true}) {
        for (const QString& key :
             {TolvaNotificationService::kApproveAction, TolvaNotificationService::kDenyAction}) {
            start({.actions = true, .answer = key, .answerFirst = answerFirst});
            // Quotes, tags and an ampersand in one action: the body must show <b> as &lt;b&gt;,
            // for example, and the ampersand as &amp;.
            QCoro::Task<bool> request = ask(QStringLiteral("write_file: {\"path\":\"<b>a</b>&\"}"));
            ASSERT_TRUE(settled(request)) << key.toStdString() << (answerFirst ? " answered first" : "");
            EXPECT_EQ(QCoro::waitFor(request), key == TolvaNotificationService::kApproveAction);
            const QList<QJsonObject> shown = server->notifications();
            ASSERT_EQ(shown.size(), 1);
            EXPECT_EQ(shown[0].value(QStringLiteral("summary")).toString(),
                      QStringLiteral("Approval Required"));
            // The server reads markup: the model's text is escaped.
            EXPECT_EQ(shown[0].value(QStringLiteral("body")).toString(),
                      QStringLiteral("Autonomous Daemon\nRun: write_file: "
                                     "{&quot;path&quot;:&quot;&lt;b&gt;a&lt;/b&gt;&amp;&quot;}"));
            EXPECT_THAT(actionsOf(shown[0]), ElementsAre("APPROVE_ACTION", "Approve", "DENY_ACTION", "Deny"));
            // An answered request leaves nothing pending behind.
            EXPECT_EQ(service->pendingApprovalId(), std::nullopt);
            // The server is stopped first, which also frees its bus name for the next round, and
            // the coordinator goes before the service it refers to.
            server.reset();
            coordinator.reset();
            service.reset();
            // Without this the next round would find the old record and count two. The ready file
            // goes as well, or started() would return before the new server is up.
            QFile::remove(home.file(QStringLiteral("notifications.jsonl")));
            QFile::remove(home.file(QStringLiteral("notifications.ready")));
        }
    }
}

TEST_F(NotificationServiceBus, UnansweredRequestsTimeOutAndLateForeignAndForgedAnswersCountForNothing) {
    start({.actions = true});
    QCoro::Task<bool> timedOut = ask(QStringLiteral("git_commit: {}"));
    // The request must be on the server before time moves, so that it is a posted notification
    // that expires, and its id 1 can serve as the late answer below.
    ASSERT_TRUE(server->received(1));
    clock.advance(120s);
    ASSERT_TRUE(settled(timedOut));
    EXPECT_FALSE(QCoro::waitFor(timedOut));

    QCoro::Task<bool> second = ask(QStringLiteral("git_push: {}"));
    ASSERT_TRUE(server->received(2));
    // Late (the first notification, timed out), foreign (never posted by us) and
    // forged (the right id, from a client that is not the server): all ignored.
    server->invoke(1, TolvaNotificationService::kApproveAction);
    server->invoke(999, TolvaNotificationService::kApproveAction);
    QDBusConnection forger =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("forger"));
    ASSERT_TRUE(forger.isConnected());
    QDBusMessage forged = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                     QStringLiteral("org.freedesktop.Notifications"),
                                                     QStringLiteral("ActionInvoked"));
    forged << uint(2) << TolvaNotificationService::kApproveAction;
    ASSERT_TRUE(forger.send(forged));
    // Waits for the bus to answer, by which time it has routed the forged signal sent on the same
    // connection. The genuine Deny is therefore sent after it.
    forger.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/"),
                                               QStringLiteral("org.freedesktop.DBus.Peer"),
                                               QStringLiteral("Ping")));
    // The server's own Deny, sent after all of them, is the answer.
    server->invoke(2, TolvaNotificationService::kDenyAction);
    ASSERT_TRUE(settled(second));
    // The clock has not moved since this request was made, so the refusal comes from an answer and
    // not from a time-out.
    EXPECT_FALSE(QCoro::waitFor(second));
    // A single entry, and a denial: none of the three approvals sent earlier got as far as
    // postAnswer.
    ASSERT_EQ(answers.size(), 1);
    EXPECT_TRUE(answers[0].startsWith(TolvaNotificationService::kDenyAnswer)) << answers[0].toStdString();
    QDBusConnection::disconnectFromBus(QStringLiteral("forger"));
}

TEST_F(NotificationServiceBus, AnActionTooLongToShowOffersDenyOnly) {
    start({.actions = true});
    // The prefix has 13 characters, which makes 253 in all. The body shows the first 200 and then
    // says that 53 more characters follow.
    const QString action = QStringLiteral("run_command: ") + QString(240, u'x');
    QCoro::Task<bool> request = ask(action);
    ASSERT_TRUE(server->received(1));
    const QJsonObject shown = server->notifications()[0];
    EXPECT_THAT(actionsOf(shown), ElementsAre("DENY_ACTION", "Deny"));
    EXPECT_EQ(shown.value(QStringLiteral("body")).toString(),
              QStringLiteral("Autonomous Daemon\nRun: ") + action.first(200) +
                  QStringLiteral("… (%1 more characters)").arg(action.size() - 200));
    // Approving it from the server would be approving what nobody saw.
    server->invoke(1, TolvaNotificationService::kApproveAction);
    // Sent after the approval, so if that had counted, the request would already be settled as
    // true.
    server->invoke(1, TolvaNotificationService::kDenyAction);
    ASSERT_TRUE(settled(request));
    EXPECT_FALSE(QCoro::waitFor(request));
}

TEST_F(NotificationServiceBus, FrontmostOrWithoutActionsTheWindowAsksWithTheWholeMaskedAction) {
    const struct {
        bool actions;
        bool frontmost;
    } cases[] = {{true, true}, {false, false}};
    // Two ways to the in-app prompt: the window is in front although the server has actions, or
    // the window is not in front but the server cannot show buttons.
    for (const auto& c : cases) {
        start({.actions = c.actions}, c.frontmost);
        QSignalSpy asked(service.get(), &TolvaNotificationService::inAppApprovalRequested);
        // The password must be masked, while the long tail shows that the window gets the full
        // text, without the cut at 200 characters made for the desktop.
        const QString action = QStringLiteral("run_command: curl -u admin:hunter2 ") + QString(300, u'y');
        QCoro::Task<bool> request = ask(action);
        ASSERT_TRUE(test::waitUntil([&] { return asked.size() == 1; }));
        // In the signal's arguments, 0 is the approval id and 2 is the text to show.
        const QString shown = asked[0][2].toString();
        EXPECT_FALSE(shown.contains(QStringLiteral("hunter2")));
        EXPECT_TRUE(shown.endsWith(QString(300, u'y')));
        // The open request is listed under the same id as in the signal, and the list is empty
        // again once it is answered.
        EXPECT_EQ(service->inAppApprovals(), QStringList{asked[0][0].toString()});
        // The in-app prompt answers the same coordinator.
        EXPECT_TRUE(coordinator->answer(asked[0][0].toString(), true));
        ASSERT_TRUE(settled(request));
        EXPECT_TRUE(QCoro::waitFor(request));
        EXPECT_THAT(service->inAppApprovals(), IsEmpty());
        EXPECT_THAT(server->notifications(), IsEmpty());
        server.reset();
        coordinator.reset();
        service.reset();
        // The ready file alone is removed here: the log was just found to hold no notifications,
        // so it cannot disturb the next round.
        QFile::remove(home.file(QStringLiteral("notifications.ready")));
    }
}

TEST_F(NotificationServiceBus, TaskNoticesReachTheServerOnlyWhileTolvaIsNotFrontmost) {
    start({.actions = true});
    service->notifyTaskComplete(QUuid::createUuid(), QStringLiteral("Autonomous Daemon"),
                                QStringLiteral("daemon"), QStringLiteral("Worked goal: X"));
    service->notifyTaskFailed(QUuid::createUuid(), QStringLiteral("Autonomous Daemon"),
                              QStringLiteral("Auto-disabled after 3 consecutive failures."));
    ASSERT_TRUE(server->received(2));
    // Changes the running service's view through its callback; the next notice must leave the log
    // at two records.
    frontmost = true;
    service->notifyTaskComplete(QUuid::createUuid(), QStringLiteral("Chat"), QStringLiteral("m"),
                                QStringLiteral("hidden"));
    const QList<QJsonObject> shown = server->notifications();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0].value(QStringLiteral("summary")).toString(), QStringLiteral("Agent Complete"));
    EXPECT_EQ(shown[0].value(QStringLiteral("body")).toString(),
              QStringLiteral("Autonomous Daemon\nWorked goal: X"));
    EXPECT_EQ(shown[1].value(QStringLiteral("summary")).toString(), QStringLiteral("Agent Failed"));
    // Never critical urgency, which would keep it on screen for good: the warning sound instead.
    EXPECT_EQ(shown[1].value(QStringLiteral("hints")).toObject().value(QStringLiteral("urgency")).toString(),
              QString(QChar(1)));
    EXPECT_EQ(
        shown[1].value(QStringLiteral("hints")).toObject().value(QStringLiteral("sound-name")).toString(),
        QStringLiteral("dialog-warning"));
    // The key "default" stands for a click on the notification itself; the other two pairs are
    // buttons.
    EXPECT_THAT(actionsOf(shown[1]), ElementsAre("default", "Open", "OPEN_CONVERSATION", "Open Conversation",
                                                 "RUN_AGAIN", "Run Again"));
}

} // namespace
} // namespace tolva
