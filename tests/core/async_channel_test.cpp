/*
 * Exercises a channel that carries values from a producer to a coroutine consumer, and the
 * cancellation token. The channel tests send values, end with finish or fail, and mostly collect
 * the result through drain, which QCoro::waitFor runs while the event loop turns. Copies of a
 * channel or token share one state, which is why lambdas and drain can take them by value.
 */
#include "core/async_channel.h"
#include "core/cancellation_token.h"

#include <QCoroTask>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using Channel = AsyncChannel<int, QString>;

// Drains a channel into a list, stopping at the end or the error.
QCoro::Task<std::pair<QList<int>, std::optional<QString>>> drain(Channel channel) {
    QList<int> values;
    for (;;) {
        auto item = co_await channel.next();
        // Each item has two layers: an error outside, and inside it an optional that is empty at a
        // normal end. With 1 and 2 sent and then finish, the loop appends 1, appends 2 and returns
        // on the empty optional.
        if (!item) {
            co_return std::pair(values, std::optional(item.error()));
        }
        if (!*item) {
            co_return std::pair(values, std::optional<QString>());
        }
        values.append(**item);
    }
}

TEST(AsyncChannelTest, BuffersEverythingSentBeforeTheConsumerAsks) {
    Channel channel;
    channel.send(1);
    channel.send(2);
    channel.finish();
    channel.send(3); // after the end: dropped
    const auto [values, error] = QCoro::waitFor(drain(channel));
    EXPECT_EQ(values, (QList<int>{1, 2}));
    EXPECT_EQ(error, std::nullopt);
}

TEST(AsyncChannelTest, ResumesAWaitingConsumerThroughTheEventLoop) {
    Channel channel;
    QTimer::singleShot(5, [channel] { channel.send(7); });
    QTimer::singleShot(10, [channel] { channel.send(8); });
    QTimer::singleShot(15, [channel] { channel.fail(QStringLiteral("cut")); });
    const auto [values, error] = QCoro::waitFor(drain(channel));
    EXPECT_EQ(values, (QList<int>{7, 8}));
    EXPECT_EQ(error, QStringLiteral("cut"));
}

TEST(AsyncChannelTest, ValuesSentBeforeAFailureAreStillDelivered) {
    Channel channel;
    channel.send(1);
    channel.fail(QStringLiteral("late failure"));
    const auto [values, error] = QCoro::waitFor(drain(channel));
    EXPECT_EQ(values, QList<int>{1});
    EXPECT_EQ(error, QStringLiteral("late failure"));
}

TEST(AsyncChannelTest, AProducerOnAnotherThreadReachesTheConsumerInOrder) {
    Channel channel;
    std::unique_ptr<QThread> producer(QThread::create([channel] {
        for (int i = 0; i < 1000; ++i) {
            channel.send(i);
        }
        channel.finish();
    }));
    producer->start();
    const auto [values, error] = QCoro::waitFor(drain(channel));
    // drain returns once it sees the end, but the thread may still be running then, and a QThread
    // must not be destroyed before it has finished.
    producer->wait();
    ASSERT_EQ(values.size(), 1000);
    EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
    EXPECT_EQ(error, std::nullopt);
}

TEST(AsyncChannelTest, TryNextDoesNotSuspend) {
    Channel channel;
    EXPECT_FALSE(channel.tryNext().has_value());
    channel.send(4);
    EXPECT_EQ(channel.tryNext()->value(), 4);
    channel.finish();
    EXPECT_TRUE(channel.isClosed());
    // An empty outer optional means nothing is ready yet; a closed, emptied channel answers with a
    // value that holds an empty optional.
    EXPECT_EQ(channel.tryNext()->value(), std::nullopt);
}

TEST(CancellationTokenTest, CallbacksRunOnceAndRegistrationsUnregister) {
    CancellationToken token;
    int first = 0;
    int second = 0;
    auto keep = token.onCancel([&] { ++first; });
    {
        // The registration lives only in this block, so its destructor removes the callback before
        // cancel is called.
        auto dropped = token.onCancel([&] { ++second; });
    }
    const CancellationToken copy = token;
    copy.cancel();
    token.cancel();
    EXPECT_TRUE(token.isCancelled());
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);

    int late = 0;
    // Registering after cancellation runs the callback at once.
    auto after = token.onCancel([&] { ++late; });
    EXPECT_EQ(late, 1);
    EXPECT_FALSE(CancellationToken().isCancelled());
}

} // namespace
} // namespace tolva
