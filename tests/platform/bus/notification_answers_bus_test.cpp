// What the user's answers to Tolva's notifications become, and which answers
// count, against the fake notification server on a private bus.

#include "bus/fake_notification_server.h"
#include "platform/notification_service.h"
#include "proactive/proactive_engine.h"
#include "support/qt_printers.h"
#include "support/recording_suggestion_sink.h"

#include <QCoroTask>
#include <QJsonArray>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Joins one service to the fake server and records what comes out of it: answers takes each posted
// answer as its name, a space and an id, and activated counts the calls to bring the application
// forward. The callbacks use the fixture's members, so these are declared before the service and
// outlive it.
class NotificationAnswers : public ::testing::Test {
protected:
    // The server is up before the service is built. The parameter hides the member of the same
    // name, hence the explicit this; the callback reads the member, so a test can change it while
    // the service is running.
    void start(bool frontmost = false) {
        server =
            std::make_unique<test::FakeNotificationServer>(home, test::FakeNotificationServer::Options{});
        ASSERT_TRUE(server->started());
        this->frontmost = frontmost;
        service = std::make_unique<TolvaNotificationService>(TolvaNotificationService::Dependencies{
            .bus = QDBusConnection::sessionBus(),
            .isFrontmost = [this] { return this->frontmost; },
            .postAnswer =
                [this](const QString& name, const QVariantMap& info) {
                    answers.append(name + u' ' + info.value(QStringLiteral("approvalId")).toString() +
                                   info.value(QStringLiteral("conversationId")).toString());
                },
            .activate = [this] { ++activated; },
        });
    }
    // The order matters: resetting the pointer stops the old process and waits until the name is
    // free, and only then is the ready file removed. If that file stayed, started() would succeed
    // at once on the old server's mark. The service is kept, so it lives through the change of
    // server.
    void restartServer() {
        server.reset();
        QFile::remove(home.file(QStringLiteral("notifications.ready")));
        server =
            std::make_unique<test::FakeNotificationServer>(home, test::FakeNotificationServer::Options{});
        ASSERT_TRUE(server->started());
    }
    // What the server sent before its answer to a call of ours has been handled
    // once that answer is in: messages of one sender arrive in order.
    static void sync() {
        // The blocking call returns once the reply is in, but signals that arrived meanwhile are
        // still queued for their handlers. The passes below deliver them, and more than one pass
        // lets work queued by a handler run too.
        QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("GetServerInformation")));
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
        }
    }
    // Once this returns, an accepted answer has been recorded, so a test can also check that an
    // answer was ignored without waiting for something that should not come.
    void invokeAndSettle(uint id, const QString& key) {
        server->invoke(id, key);
        sync();
    }
    // Gives an empty string both for a missing hint and for one that is not a string, so boolean
    // hints have to be read directly.
    static QString hint(const QJsonObject& record, const char* key) {
        return record.value(QStringLiteral("hints")).toObject().value(QString::fromLatin1(key)).toString();
    }

    test::TemporaryHome home;
    bool frontmost = false;
    int activated = 0;
    QStringList answers;
    std::unique_ptr<test::FakeNotificationServer> server;
    std::unique_ptr<TolvaNotificationService> service;
};

// Needs the fake to advertise actions: the options default to it.
TEST_F(NotificationAnswers, AnApprovalAnswersOnlyItsOwnRequestOnceAndOnlyFromTheServer) {
    // The fake numbers its notifications from 1, so request a has id 1, b has id 2 and c has id 3.
    start();
    SystemRunApprovalNotifier& chat = *service;
    const QUuid a = QUuid::createUuid();
    const QUuid b = QUuid::createUuid();
    chat.notifyApprovalNeeded(QUuid::createUuid(), QStringLiteral("Chat"), QStringLiteral("rm -rf build"), a);
    ASSERT_TRUE(server->received(1));
    // A is answered in the window: its notification is closed.
    chat.withdrawApproval(a);
    ASSERT_TRUE(test::waitUntil([&] { return server->closed() == QList<uint>{1}; }));
    chat.notifyApprovalNeeded(QUuid::createUuid(), QStringLiteral("Chat"), QStringLiteral("git push"), b);
    ASSERT_TRUE(server->received(2));
    // received() only shows that the server has logged the call. The service also needs the reply,
    // which tells it that id 2 belongs to b, before the answers are sent.
    sync();

    // Notification 1 was withdrawn above, so approving it must add nothing to the answers.
    invokeAndSettle(1, TolvaNotificationService::kApproveAction);
    // A separate connection has a unique name of its own on the bus. The signal it sends copies
    // the path, interface, member and id of a real answer, so the sender is what tells them apart.
    QDBusConnection forger =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("forger"));
    QDBusMessage forged = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                     QStringLiteral("org.freedesktop.Notifications"),
                                                     QStringLiteral("ActionInvoked"));
    forged << uint(2) << TolvaNotificationService::kApproveAction;
    ASSERT_TRUE(forger.send(forged));
    // The bus handles the messages of one connection in order, so the reply to this Ping means the
    // forged signal has been routed before the server sends its own.
    forger.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/"),
                                               QStringLiteral("org.freedesktop.DBus.Peer"),
                                               QStringLiteral("Ping")));
    QDBusConnection::disconnectFromBus(QStringLiteral("forger"));
    invokeAndSettle(2, TolvaNotificationService::kApproveAction);
    // The same answer again: the first one has used up the request, so this one must not be
    // recorded.
    invokeAndSettle(2, TolvaNotificationService::kApproveAction);
    EXPECT_THAT(answers, ElementsAre(TolvaNotificationService::kApproveAnswer + u' ' +
                                     b.toString(QUuid::WithoutBraces).toUpper()));

    // A new server's ids stand for nothing we posted.
    const QUuid c = QUuid::createUuid();
    chat.notifyApprovalNeeded(QUuid::createUuid(), QStringLiteral("Chat"), QStringLiteral("make"), c);
    ASSERT_TRUE(server->received(3));
    sync();
    restartServer();
    sync();
    // Id 3 was c's notification on the process that has ended. The same number from its
    // replacement must not approve c, so the answers stay at the single entry for b.
    invokeAndSettle(3, TolvaNotificationService::kApproveAction);
    EXPECT_EQ(answers.size(), 1);
}

// With the window in front, a chat approval produces neither a desktop notification nor
// inAppApprovalRequested, unlike a request made through DaemonApprovalCoordinator, which does
// raise that signal.
TEST_F(NotificationAnswers, FrontmostTheChatsApprovalIsLeftToItsWindow) {
    start(true);
    QSignalSpy asked(service.get(), &TolvaNotificationService::inAppApprovalRequested);
    static_cast<SystemRunApprovalNotifier&>(*service).notifyApprovalNeeded(
        QUuid::createUuid(), QStringLiteral("Chat"), QStringLiteral("ls"), QUuid::createUuid());
    sync();
    EXPECT_THAT(server->notifications(), IsEmpty());
    EXPECT_EQ(asked.size(), 0);
}

TEST_F(NotificationAnswers, TheOtherAnswersBecomeInAppNotifications) {
    start();
    const QUuid conversation = QUuid::createUuid();
    const QString id = conversation.toString(QUuid::WithoutBraces).toUpper();
    // Each row is one notice and one key pressed on it. An empty answer means that nothing may be
    // posted, as in the last row, where the approve key arrives for a notice that is no approval.
    const struct {
        const char* name;
        bool failed;
        QString key;
        QString answer;
        int activations;
    } cases[] = {
        {"view result", false, TolvaNotificationService::kViewResultAction,
         TolvaNotificationService::kOpenConversationAnswer, 1},
        {"a click", false, TolvaNotificationService::kDefaultAction,
         TolvaNotificationService::kOpenConversationAnswer, 1},
        {"run again", false, TolvaNotificationService::kRunAgainAction,
         TolvaNotificationService::kRunAgainAnswer, 0},
        {"open conversation", true, TolvaNotificationService::kOpenConversationAction,
         TolvaNotificationService::kOpenConversationAnswer, 1},
        {"approve on a task", true, TolvaNotificationService::kApproveAction, QString(), 0},
    };
    // Doubles as the id of the latest notification: each row posts one and the fake counts from 1,
    // so the third row waits for three records and then invokes id 3.
    uint posted = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answers.clear();
        activated = 0;
        if (c.failed) {
            service->notifyTaskFailed(conversation, QStringLiteral("Chat"), QStringLiteral("stream ended"));
        } else {
            service->notifyTaskComplete(conversation, QStringLiteral("Chat"), QStringLiteral("model"),
                                        QStringLiteral("done"));
        }
        ASSERT_TRUE(server->received(++posted));
        sync();
        invokeAndSettle(posted, c.key);
        EXPECT_EQ(answers, c.answer.isEmpty() ? QStringList() : QStringList{c.answer + u' ' + id});
        EXPECT_EQ(activated, c.activations);
    }
    const QList<QJsonObject> shown = server->notifications();
    // The records are in posting order and counted from zero: 0 is the first completed task, 3 the
    // first failed one.
    EXPECT_EQ(hint(shown[0], "sound-name"), QString());
    EXPECT_EQ(hint(shown[3], "sound-name"), QStringLiteral("dialog-warning"));
    // Never critical urgency: it would stay on screen for good.
    EXPECT_EQ(hint(shown[3], "urgency"), QString(QChar(1)));

    // Takes effect on the running service through its callback. Neither notice below may reach the
    // server, so the count stays at five.
    frontmost = true;
    service->notifyTaskComplete(conversation, QStringLiteral("Chat"), QStringLiteral("model"),
                                QStringLiteral("hidden"));
    service->notifyTaskFailed(conversation, QStringLiteral("Chat"), QStringLiteral("hidden"));
    sync();
    EXPECT_EQ(server->notifications().size(), posted);
}

// The suggestion channel's way to the desktop, as the application joins them.
class ServiceNotices final : public SuggestionNotifier {
public:
    explicit ServiceNotices(TolvaNotificationService& service) : service_(service) {}
    // Hands the service's result on unchanged, so a reason for not showing the notice, such as
    // kUnavailable, gets back to the caller.
    QCoro::Task<std::optional<QString>> postSuggestion(SuggestionNotice notice) override {
        return service_.notifySuggestion(notice.title, notice.body, notice.withSound, notice.userInfo);
    }

private:
    // Not owned: the service must outlive this object.
    TolvaNotificationService& service_;
};

TEST_F(NotificationAnswers, AFailedTestRunReachesTheDesktopOnceAndAClickOnlyBringsTolvaForward) {
    start();
    ManualClock clock;
    UserDefaults defaults{home.file(QStringLiteral("defaults.json")), clock};
    ServiceNotices notices(*service);
    test::RecordingSuggestionSink inApp;
    ActivityStore store;
    // Declared after the defaults, clock, notifier, sink and store it is given, so it is destroyed
    // before them. Its isForeground says true while the service's isFrontmost says false, and the
    // suggestion must still reach the desktop.
    ProactiveEngine engine(ProactiveEngineDependencies{
        .defaults = defaults,
        .clock = clock,
        .inApp = &inApp,
        .notifier = notices,
        .isForeground = [] { return true; },
        .preferenceDirectory = home.path(),
    });
    engine.bootstrap(&store, nullptr);
    const ActivityEntry failed{
        QUuid::createUuid(), clock.now(), QStringLiteral("run_tests"), {}, false, {}, {}};
    store.append(failed);
    // The same entry with the same id a second time: it must lead to no second suggestion, in the
    // window or on the desktop.
    store.append(failed);
    ASSERT_TRUE(server->received(1));
    // A logged Notify does not yet mean that the engine has recorded the outcome, so its state is
    // waited for separately. The check for an empty collection comes first because begin() may not
    // be dereferenced there.
    ASSERT_TRUE(test::waitUntil([&] {
        return !engine.lifecycleManager().suggestions().isEmpty() &&
               engine.lifecycleManager().suggestions().begin()->state.kind ==
                   SuggestionState::Kind::dispatched;
    }));
    EXPECT_EQ(inApp.names().count(QStringLiteral("TolvaProactiveSuggestion")), 1);
    const QList<QJsonObject> shown = server->notifications();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].value(QStringLiteral("summary")).toString(), QStringLiteral("Test Failure"));
    EXPECT_TRUE(
        shown[0].value(QStringLiteral("hints")).toObject().value(QStringLiteral("suppress-sound")).toBool());
    EXPECT_EQ(hint(shown[0], "desktop-entry"), QStringLiteral("tolva"));
    // A suggestion belongs to no conversation, so the click posts no answer and just brings the
    // application forward.
    invokeAndSettle(1, TolvaNotificationService::kDefaultAction);
    EXPECT_THAT(answers, IsEmpty());
    EXPECT_EQ(activated, 1);
}

// start() is not called, so nothing owns the notification name. The task must still finish, with
// the reason as its result, and not hang.
TEST_F(NotificationAnswers, WithoutAServerASuggestionIsNotShownAndSaysWhy) {
    TolvaNotificationService alone(
        TolvaNotificationService::Dependencies{.bus = QDBusConnection::sessionBus()});
    QCoro::Task<std::optional<QString>> posting =
        alone.notifySuggestion(QStringLiteral("T"), QStringLiteral("B"), true, {});
    ASSERT_TRUE(test::waitUntil([&] { return posting.isReady(); }));
    EXPECT_EQ(QCoro::waitFor(posting), TolvaNotificationService::kUnavailable);
}

} // namespace
} // namespace tolva
