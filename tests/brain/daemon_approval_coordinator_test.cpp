#include "brain/daemon_approval_coordinator.h"
#include "core/uuid_text.h"
#include "os/clock.h"
#include "support/qt_printers.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QSignalSpy>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct Shown {
    QUuid conversationId;
    QString title;
    QString command;
    QString approvalId;
};

class RecordingNotifier final : public ApprovalNotifier {
public:
    bool notifyApprovalNeeded(const QUuid& conversationId, const QString& conversationTitle,
                              const QString& command, const QString& approvalId) override {
        shown.append({conversationId, conversationTitle, command, approvalId});
        if (whileShowing) {
            whileShowing(approvalId);
        }
        return canShow;
    }
    void withdrawApproval(const QString& approvalId) override { withdrawn.append(approvalId); }

    bool canShow = true;
    std::function<void(const QString&)> whileShowing;
    QList<Shown> shown;
    QStringList withdrawn;
};

// Answers arrive through the clock or through posted events, never through a
// hang: a request that has not ended is a failure.
bool finished(QCoro::Task<bool>& task) {
    QCoreApplication::processEvents();
    if (!task.isReady()) {
        ADD_FAILURE() << "the request still waits";
        return true; // the opposite of every denial checked below
    }
    return QCoro::waitFor(task);
}

class DaemonApprovalCoordinatorTest : public ::testing::Test {
protected:
    QCoro::Task<bool> request(const QString& action, Clock::Duration timeout = 120s,
                              CancellationToken cancellation = CancellationToken()) {
        return coordinator.requestApproval(action, timeout, std::move(cancellation));
    }

    ManualClock clock;
    RecordingNotifier notifier;
    DaemonApprovalCoordinator coordinator{notifier, clock};
};

TEST_F(DaemonApprovalCoordinatorTest, RequestsWaitSideBySideEachUnderAFreshIdAndGetTheirOwnAnswers) {
    QSignalSpy changes(&coordinator, &DaemonApprovalCoordinator::pendingChanged);
    QCoro::Task<bool> first = request(QStringLiteral("git_push: {}"));
    QCoro::Task<bool> second = request(QStringLiteral("write_file → protected file /p/SOUL.md"));

    ASSERT_EQ(notifier.shown.size(), 2);
    const QString firstId = notifier.shown[0].approvalId;
    const QString secondId = notifier.shown[1].approvalId;
    EXPECT_NE(firstId, secondId);
    for (const Shown& shown : notifier.shown) {
        const auto uuid = parseUuid(shown.approvalId);
        ASSERT_TRUE(uuid.has_value()) << shown.approvalId.toStdString();
        EXPECT_EQ(uuidText(*uuid), shown.approvalId);
        EXPECT_EQ(shown.title, QStringLiteral("Autonomous Daemon"));
        EXPECT_FALSE(shown.conversationId.isNull());
    }
    EXPECT_EQ(notifier.shown[1].command, QStringLiteral("write_file → protected file /p/SOUL.md"));
    EXPECT_THAT(
        coordinator.pending(),
        ElementsAre(DaemonApprovalCoordinator::PendingApproval{firstId, QStringLiteral("git_push: {}")},
                    DaemonApprovalCoordinator::PendingApproval{
                        secondId, QStringLiteral("write_file → protected file /p/SOUL.md")}));

    EXPECT_TRUE(coordinator.answer(secondId, true));
    EXPECT_TRUE(finished(second));
    EXPECT_FALSE(first.isReady());
    EXPECT_TRUE(coordinator.answer(firstId, false));
    EXPECT_FALSE(finished(first));

    EXPECT_THAT(coordinator.pending(), IsEmpty());
    EXPECT_THAT(notifier.withdrawn, ElementsAre(secondId, firstId));
    EXPECT_EQ(changes.size(), 4);
}

TEST_F(DaemonApprovalCoordinatorTest, ARequestIsAnsweredOnceAndLaterAnswersFindNothing) {
    QCoro::Task<bool> approved = request(QStringLiteral("git_commit: {}"));
    const QString id = notifier.shown.at(0).approvalId;

    EXPECT_TRUE(coordinator.answer(id, true));
    EXPECT_FALSE(coordinator.answer(id, false));
    clock.advance(120s); // the time-out finds nothing either
    EXPECT_TRUE(finished(approved));

    EXPECT_FALSE(coordinator.answer(QStringLiteral("00000000-0000-0000-0000-000000000000"), true));
    EXPECT_THAT(notifier.withdrawn, ElementsAre(id));
    EXPECT_EQ(clock.pendingTimerCount(), 0);
}

TEST_F(DaemonApprovalCoordinatorTest, NoAnswerWithinTheTimeOutDenies) {
    QCoro::Task<bool> unanswered = request(QStringLiteral("docker_run: {}"), 120s);
    const QString id = notifier.shown.at(0).approvalId;

    clock.advance(119'999ms);
    EXPECT_FALSE(unanswered.isReady());
    clock.advance(1ms);
    EXPECT_FALSE(finished(unanswered));

    // The user's late Approve changes nothing.
    EXPECT_FALSE(coordinator.answer(id, true));
    EXPECT_THAT(coordinator.pending(), IsEmpty());
}

TEST_F(DaemonApprovalCoordinatorTest, CancellingTheRunThatAskedDeniesAndAStoppedRunIsNotAskedAtAll) {
    CancellationToken run;
    QCoro::Task<bool> waiting = request(QStringLiteral("git_push: {}"), 120s, run);
    QCoro::Task<bool> other = request(QStringLiteral("git_add: {}"));

    run.cancel();
    EXPECT_FALSE(finished(waiting));
    EXPECT_FALSE(other.isReady());
    EXPECT_EQ(coordinator.pending().size(), 1);

    QCoro::Task<bool> stopped = request(QStringLiteral("git_commit: {}"), 120s, run);
    EXPECT_FALSE(finished(stopped));
    EXPECT_EQ(notifier.shown.size(), 2);
}

TEST_F(DaemonApprovalCoordinatorTest, ARequestNobodyCanSeeIsDeniedAtOnce) {
    notifier.canShow = false;

    QCoro::Task<bool> unseen = request(QStringLiteral("git_push: {}"));

    EXPECT_FALSE(finished(unseen));
    EXPECT_EQ(notifier.shown.size(), 1);
    EXPECT_THAT(coordinator.pending(), IsEmpty());
    EXPECT_EQ(clock.pendingTimerCount(), 0);
}

TEST_F(DaemonApprovalCoordinatorTest, AnAnswerGivenWhileTheNotificationIsPostedCounts) {
    notifier.whileShowing = [this](const QString& id) { coordinator.answer(id, true); };

    QCoro::Task<bool> answeredAtOnce = request(QStringLiteral("git_push: {}"));

    EXPECT_TRUE(finished(answeredAtOnce));
    EXPECT_THAT(coordinator.pending(), IsEmpty());
}

TEST(DaemonApprovalCoordinator, GoingAwayDeniesWhatStillWaits) {
    ManualClock clock;
    RecordingNotifier notifier;
    auto coordinator = std::make_unique<DaemonApprovalCoordinator>(notifier, clock);
    QCoro::Task<bool> first = coordinator->requestApproval(QStringLiteral("a"), 120s);
    QCoro::Task<bool> second = coordinator->requestApproval(QStringLiteral("b"), 120s);

    coordinator.reset();

    EXPECT_FALSE(finished(first));
    EXPECT_FALSE(finished(second));
    EXPECT_EQ(clock.pendingTimerCount(), 0);
    clock.advance(1h);
}

} // namespace
} // namespace tolva
