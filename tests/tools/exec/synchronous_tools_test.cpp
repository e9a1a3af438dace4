#include "support/event_wait.h"
#include "tools/exec/synchronous_tool_executor.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <optional>

namespace tolva {
namespace {

// What the calls of the probes did, in the order they did it, from any thread.
class Journal {
public:
    void note(const QString& event) {
        const QMutexLocker lock(&mutex_);
        events_.append(event);
    }
    QStringList events() {
        const QMutexLocker lock(&mutex_);
        return events_;
    }

private:
    QMutex mutex_;
    QStringList events_;
};

// A synchronous tool that notes where it runs and, when asked to, holds its call
// until the GUI thread lets it go.
class ProbeTool final : public SynchronousToolExecutor {
public:
    ProbeTool(Journal& journal, std::atomic<bool>* gate) : journal_(journal), gate_(gate) {}

    QString run(const ToolArguments& arguments, const ToolContext&) const override {
        const QString name = arguments.text(u"name").value_or(QString());
        journal_.note(name + QStringLiteral(" starts"));
        ranOnGuiThread_ = QThread::currentThread() == QCoreApplication::instance()->thread();
        while (gate_ && !gate_->load()) {
            QThread::msleep(1);
        }
        journal_.note(name + QStringLiteral(" ends"));
        return name;
    }

    mutable std::atomic<bool> ranOnGuiThread_{true};

private:
    Journal& journal_;
    std::atomic<bool>* gate_;
};

class MainThreadProbe final : public MainThreadToolExecutor {
public:
    QString run(const ToolArguments&, const ToolContext&) const override {
        return QThread::currentThread() == QCoreApplication::instance()->thread()
                   ? QStringLiteral("main")
                   : QStringLiteral("elsewhere");
    }
};

// The first call holds its worker until a timer of the GUI thread opens the gate:
// were it run on the GUI thread, neither the wait for its start nor the timer
// could turn. The second call, made while the first runs, starts only once the
// first has ended.
TEST(SynchronousTools, RunOnAWorkerOneAtATimeInTheOrderTheyCame) {
    Journal journal;
    std::atomic<bool> gate{false};
    // A failed check must not leave the worker held for the tests after it.
    struct OpenAtEnd {
        std::atomic<bool>& gate;
        ~OpenAtEnd() { gate = true; }
    } openAtEnd{gate};
    ProbeTool held(journal, &gate);
    ProbeTool unheld(journal, nullptr);
    std::optional<QString> first;
    std::optional<QString> second;
    const auto store = [](QCoro::Task<QString> task, std::optional<QString>* into) -> QCoro::Task<> {
        *into = co_await task;
    };
    QCoro::Task<> a = store(held.execute({{"name", "A"}}, {}), &first);
    QCoro::Task<> b = store(unheld.execute({{"name", "B"}}, {}), &second);
    ASSERT_TRUE(test::waitUntil([&] { return journal.events().contains(QStringLiteral("A starts")); }));
    QTimer::singleShot(0, [&] {
        journal.note(QStringLiteral("GUI timer"));
        gate = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return first && second; }));
    EXPECT_EQ(*first, QStringLiteral("A"));
    EXPECT_EQ(*second, QStringLiteral("B"));
    EXPECT_EQ(journal.events(), (QStringList{"A starts", "GUI timer", "A ends", "B starts", "B ends"}));
    EXPECT_FALSE(held.ranOnGuiThread_);
    EXPECT_FALSE(unheld.ranOnGuiThread_);
}

TEST(SynchronousTools, AToolOfTheGuiThreadRunsOnTheCallersThread) {
    MainThreadProbe probe;
    EXPECT_EQ(QCoro::waitFor(probe.execute({}, {})), QStringLiteral("main"));
}

} // namespace
} // namespace tolva
