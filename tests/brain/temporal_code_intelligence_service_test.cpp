#include "brain/temporal_code_intelligence_service.h"
#include "support/event_wait.h"
#include "support/log_capture.h"
#include "support/qt_printers.h"
#include "support/temporary_home.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <coroutine>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>

namespace tolva {
namespace {

using ::testing::HasSubstr;

// Where a held read waits; resuming it lets the read answer.
struct Gate {
    std::coroutine_handle<> waiting;
};

// Copied by the coroutine machinery, so it only points at its gate.
struct GateAwaiter {
    Gate* gate;

    bool await_ready() const { return false; }
    void await_suspend(std::coroutine_handle<> handle) const { gate->waiting = handle; }
    void await_resume() const {}
};

// Holds every history read until the test releases it, then answers with the
// log the test set for its folder.
class HeldGit final : public GitCommandRunner {
public:
    QCoro::Task<QString> run(QStringList, QString folder, CancellationToken) override {
        auto gate = std::make_shared<Gate>();
        held.append({folder, gate});
        co_await GateAwaiter{gate.get()};
        co_return logs.value(folder);
    }

    // Releases the oldest read still held for `folder`.
    void release(const QString& folder) {
        for (qsizetype i = 0; i < held.size(); ++i) {
            if (held[i].first == folder) {
                const std::shared_ptr<Gate> gate = held.takeAt(i).second;
                gate->waiting.resume();
                return;
            }
        }
        ADD_FAILURE() << "no read held for " << folder.toStdString();
    }

    QHash<QString, QString> logs;
    QList<std::pair<QString, std::shared_ptr<Gate>>> held;
};

// Lets the workers' results come back to this thread.
bool settle(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < test::hangBoundMs()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return done();
}

class TemporalService : public ::testing::Test {
protected:
    void SetUp() override {
        a = home.folder(QStringLiteral("a"));
        b = home.folder(QStringLiteral("b"));
        git.logs[a] = QStringLiteral("COMMIT|1|Ada|2026-05-01T00:00:00Z\nA.swift");
        git.logs[b] = QStringLiteral("COMMIT|2|Ada|2026-05-01T00:00:00Z\nB.swift");
    }

    test::TemporaryHome home;
    QString a;
    QString b;
    ManualClock clock{Date::fromReferenceSeconds(800000000)};
    HeldGit git;
    TemporalCodeIntelligenceService service{git, clock};
    QSignalSpy analyzing{&service, &TemporalCodeIntelligenceService::isAnalyzingChanged};
};

TEST_F(TemporalService, OnlyTheNewestOfOverlappingAnalysesPublishes) {
    QCoro::Task<> first = service.analyze(a);
    ASSERT_TRUE(settle([&] { return git.held.size() == 1; }));
    QCoro::Task<> second = service.analyze(b);
    ASSERT_TRUE(settle([&] { return git.held.size() == 2; }));
    EXPECT_TRUE(service.isAnalyzing());

    git.release(b);
    ASSERT_TRUE(settle([&] { return second.isReady(); }));
    EXPECT_EQ(service.snapshot()->workingDirectory, b);
    // The older analysis is still under way.
    EXPECT_TRUE(service.isAnalyzing());

    git.release(a);
    ASSERT_TRUE(settle([&] { return first.isReady(); }));
    EXPECT_EQ(service.snapshot()->workingDirectory, b);
    EXPECT_FALSE(service.isAnalyzing());
    EXPECT_EQ(analyzing.count(), 2);
    EXPECT_FALSE(QFile::exists(TemporalCodeIntelligenceService::cacheFilePath(a)));
}

TEST_F(TemporalService, AnEmptyFolderReadsNothingAndNoHistoryKeepsThePreviousSnapshot) {
    QCoro::Task<> nothing = service.analyze(QString());
    EXPECT_TRUE(nothing.isReady());
    EXPECT_TRUE(git.held.isEmpty());
    EXPECT_EQ(analyzing.count(), 0);

    QCoro::Task<> first = service.analyze(a);
    ASSERT_TRUE(settle([&] { return git.held.size() == 1; }));
    git.release(a);
    ASSERT_TRUE(settle([&] { return first.isReady(); }));

    test::LogCapture log;
    for (const QString& noCommits : {QString(), QStringLiteral("\n\nstray.swift\n")}) {
        git.logs[b] = noCommits;
        QCoro::Task<> other = service.analyze(b);
        ASSERT_TRUE(settle([&] { return git.held.size() == 1; }));
        git.release(b);
        ASSERT_TRUE(settle([&] { return other.isReady(); }));
        EXPECT_EQ(service.snapshot()->workingDirectory, a);
        EXPECT_FALSE(service.isAnalyzing());
    }
    // Only the empty log is reported: output without commits is passed over quietly.
    EXPECT_EQ(log.text("com.tolva.app.general"), "TemporalCodeIntelligence: No git history found\n");
}

} // namespace
} // namespace tolva
