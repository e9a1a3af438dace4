/*
 * Checks how named notifications travel from post() to the observers registered for that name, and
 * how their user info is read back. A post on the observer's own thread is delivered before post()
 * returns, while one from a worker waits for the event loop of the GUI thread. An observer is tied
 * to a context object and ends with it. The last two tests cover the readers that turn a loosely
 * typed map into a text or a list, or into nothing when the value does not fit.
 */
#include "ui/shell/app_notification.h"
#include "ui/shell/event_bus.h"

#include <QCoreApplication>
#include <QThread>
#include <QVariantList>
#include <gtest/gtest.h>
#include <memory>

namespace tolva {
namespace {

// One call of an observer, with the thread it ran on, so that a test can check where a delivery
// took place as well as what it carried.
struct Delivery {
    QVariantMap userInfo;
    QThread* thread = nullptr;
};

TEST(EventBus, DeliversNameAndUserInfoOnlyToObserversOfThatName) {
    EventBus bus;
    QObject observer;
    QList<Delivery> reveals;
    int newChats = 0;
    bus.observe(AppNotification::kRevealFile, &observer,
                [&](const QVariantMap& userInfo) { reveals.append({userInfo, QThread::currentThread()}); });
    bus.observe(AppNotification::kNewChat, &observer, [&](const QVariantMap&) { ++newChats; });

    bus.post(AppNotification::kRevealFile, {{AppNotification::Key::kPath, QStringLiteral("/src/a.cpp")}});
    // Nobody observes this name; the counts below show that it reached neither of the two
    // observers.
    bus.post(QStringLiteral("TolvaSomethingElse"));

    ASSERT_EQ(reveals.size(), 1);
    // The expected key is spelled out, which also pins the text behind the key constant.
    EXPECT_EQ(reveals[0].userInfo, (QVariantMap{{QStringLiteral("path"), QStringLiteral("/src/a.cpp")}}));
    EXPECT_EQ(newChats, 0);
}

TEST(EventBus, PostFromAWorkerThreadIsDeliveredLaterOnTheGuiThread) {
    EventBus bus;
    QObject observer;
    QList<Delivery> deliveries;
    bus.observe(AppNotification::kServiceAsk, &observer, [&](const QVariantMap& userInfo) {
        deliveries.append({userInfo, QThread::currentThread()});
    });

    std::unique_ptr<QThread> worker(QThread::create([&bus] {
        bus.post(AppNotification::kServiceAsk,
                 {{AppNotification::Key::kText, QStringLiteral("from a worker")}});
    }));
    worker->start();
    // wait() blocks this thread without running its event loop, so a queued delivery cannot slip
    // in before the check that nothing has arrived.
    ASSERT_TRUE(worker->wait(5000));
    // Nothing ran on the worker: the delivery waits for the GUI thread's loop.
    EXPECT_TRUE(deliveries.isEmpty());

    // Runs the queued delivery; the thread recorded by the observer must then be that of the
    // application object.
    QCoreApplication::processEvents();
    ASSERT_EQ(deliveries.size(), 1);
    EXPECT_EQ(deliveries[0].thread, QCoreApplication::instance()->thread());
    EXPECT_EQ(deliveries[0].userInfo.value(QStringLiteral("text")).toString(),
              QStringLiteral("from a worker"));
}

TEST(EventBus, AnObserverStopsWithItsContext) {
    EventBus bus;
    int calls = 0;
    {
        QObject observer;
        bus.observe(AppNotification::kWhatsNew, &observer, [&](const QVariantMap&) { ++calls; });
        bus.post(AppNotification::kWhatsNew);
    }
    // The observer object has gone out of scope, so this second post must find nobody. The counter
    // lives outside the block and stays at 1 from the first post.
    bus.post(AppNotification::kWhatsNew);
    EXPECT_EQ(calls, 1);
}

TEST(AppNotificationUserInfo, ReadsOnlyPresentNonEmptyValuesOfTheExpectedType) {
    const QString key = AppNotification::Key::kApprovalId;
    struct Case {
        const char* name;
        QVariantMap userInfo;
        std::optional<QString> text;
    };
    // QVariant would readily turn 42 or a byte array into a string, so these cases require a check
    // of the stored type and not just a conversion.
    const Case cases[] = {
        {"missing", {}, std::nullopt},
        {"empty", {{key, QString()}}, std::nullopt},
        {"number", {{key, 42}}, std::nullopt},
        {"byte array", {{key, QByteArray("abc")}}, std::nullopt},
        {"text", {{key, QStringLiteral("abc")}}, QStringLiteral("abc")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AppNotification::text(c.userInfo, key), c.text) << c.name;
    }
}

TEST(AppNotificationUserInfo, ReadsAListOnlyWhenEveryElementIsText) {
    const QString key = AppNotification::Key::kPaths;
    const QStringList paths{QStringLiteral("/a"), QStringLiteral("/b")};
    struct Case {
        const char* name;
        QVariantMap userInfo;
        std::optional<QStringList> list;
    };
    // One wrong element rejects the whole list: "/a" with 7 gives nothing, not a list holding just
    // "/a". A single text is refused too, although QVariant could convert it to a list of one, and
    // an empty list counts as absent.
    const Case cases[] = {
        {"missing", {}, std::nullopt},
        {"single text", {{key, QStringLiteral("/a")}}, std::nullopt},
        {"empty list", {{key, QStringList()}}, std::nullopt},
        {"list of texts", {{key, paths}}, paths},
        {"variant list of texts", {{key, QVariantList{QStringLiteral("/a"), QStringLiteral("/b")}}}, paths},
        {"variant list with a number", {{key, QVariantList{QStringLiteral("/a"), 7}}}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AppNotification::textList(c.userInfo, key), c.list) << c.name;
    }
}

} // namespace
} // namespace tolva
