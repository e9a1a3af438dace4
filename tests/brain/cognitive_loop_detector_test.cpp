/*
 * Drives CognitiveLoopDetector with made-up tool calls and checks when it reports a loop and which
 * PivotStrategy it proposes. Each recordAction() adds a fingerprint to the history and returns a
 * strategy if the recent records show a repeating cycle or a burst of failures; fewer than six
 * records are not enough. recordPivotOutcome() credits the last strategy, and those tallies
 * outlive reset(), which clears the rest of the run, so the order of pivot, outcome and reset
 * matters. The last tests cover the argument hash and the strategy names.
 */
#include "brain/cognitive_loop_detector.h"
#include "support/log_capture.h"
#include "support/qt_printers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace Qt::StringLiterals;

// One call as the detector is told of it.
struct Call {
    QString tool;
    QString arguments;
    QString result;
    bool failed = false;
};

Call same() {
    return {QStringLiteral("edit_file"), QStringLiteral("{\"path\":\"a.swift\"}"),
            QStringLiteral("Error: no match"), true};
}

// Shares no tool, arguments or result with any other call of the test.
Call unrelated(int n, bool failed = false) {
    return {QStringLiteral("tool_%1").arg(n), QStringLiteral("{\"n\":%1}").arg(n),
            QStringLiteral("result %1").arg(n), failed};
}

class LoopDetector : public ::testing::Test {
protected:
    std::optional<PivotStrategy> record(const Call& call) {
        return detector.recordAction(call.tool, call.arguments, call.result, call.failed);
    }
    // Records every call; what the last one returned.
    std::optional<PivotStrategy> recordAll(const QList<Call>& calls) {
        std::optional<PivotStrategy> last;
        for (const Call& call : calls) {
            last = record(call);
        }
        return last;
    }
    // Nothing is reported until the last call.
    std::optional<PivotStrategy> recordQuietlyThenLast(const QList<Call>& calls) {
        // EXPECT is used because ASSERT needs a function that returns void. The list must not be
        // empty, as last() is called on it.
        for (qsizetype i = 0; i + 1 < calls.size(); ++i) {
            EXPECT_EQ(record(calls[i]), std::nullopt) << "call " << i;
        }
        return record(calls.last());
    }

    ManualClock clock;
    CognitiveLoopDetector detector{CognitiveLoopDetector::Configuration{}, clock};
};

TEST_F(LoopDetector, FewerThanSixRecordsNeverMakeALoop) {
    EXPECT_EQ(recordAll(QList<Call>(5, same())), std::nullopt);
    EXPECT_TRUE(detector.detectedLoops().isEmpty());
    EXPECT_EQ(detector.history().size(), 5);
}

TEST_F(LoopDetector, SixIdenticalCallsPivotAndEachFurtherRepeatPivotsFurther) {
    test::LogCapture log;
    EXPECT_EQ(recordQuietlyThenLast(QList<Call>(6, same())), PivotStrategy::useAlternativeTool);
    ASSERT_EQ(detector.detectedLoops().size(), 1);
    const LoopPattern& loop = detector.detectedLoops().first();
    EXPECT_EQ(loop.cycleLength, 1);
    EXPECT_DOUBLE_EQ(loop.confidence, 1.0);
    EXPECT_EQ(loop.fingerprints.size(), 6);
    EXPECT_THAT(
        log.text("com.tolva.app.general"),
        HasSubstr("CognitiveLoopDetector: Loop detected (cycle=1, confidence=1.00). Pivoting with strategy: "
                  "useAlternativeTool"));

    // With no reset in between, each repeat moves on to another strategy: useAlternativeTool,
    // decompose, then askUser, where it stays.
    EXPECT_EQ(record(same()), PivotStrategy::decompose);
    EXPECT_EQ(record(same()), PivotStrategy::askUser);
    EXPECT_EQ(record(same()), PivotStrategy::askUser);
    EXPECT_EQ(detector.pivotCount(), 4);
    EXPECT_EQ(detector.totalPivots(), 4);
    EXPECT_EQ(detector.lastPivotStrategy(), PivotStrategy::askUser);
}

TEST_F(LoopDetector, TwoAlternatingCallsLoopWithACycleOfTwo) {
    const Call a = unrelated(1);
    const Call b = unrelated(2);
    // No call equals the one before it, so a cycle of one cannot fit; three rounds of a and b fill
    // the six records.
    EXPECT_EQ(recordQuietlyThenLast({a, b, a, b, a, b}), PivotStrategy::alternativeApproach);
    const LoopPattern& loop = detector.detectedLoops().first();
    EXPECT_EQ(loop.cycleLength, 2);
    EXPECT_DOUBLE_EQ(loop.confidence, 1.0);
    EXPECT_EQ(loop.fingerprints.size(), 6);
}

TEST_F(LoopDetector, RepeatsAfterUnrelatedCallsMustFillEnoughOfTheWindow) {
    QList<Call> calls;
    for (int n = 1; n <= 6; ++n) {
        calls.append(unrelated(n));
    }
    const Call x = unrelated(99);
    calls.append(QList<Call>(8, x));
    // The share is taken over the twelve newest records. After the thirteenth call x fills 7 of
    // 12, about 0.58, which stays quiet; after the fourteenth it fills 8 of 12, about 0.67, and is
    // reported. The first two unrelated calls have left the window by then.
    EXPECT_EQ(recordQuietlyThenLast(calls), PivotStrategy::useAlternativeTool);
    const LoopPattern& loop = detector.detectedLoops().first();
    EXPECT_EQ(loop.cycleLength, 1);
    EXPECT_DOUBLE_EQ(loop.confidence, 8.0 / 12.0);
    EXPECT_EQ(loop.fingerprints.size(), 8);
    EXPECT_EQ(loop.fingerprints.first().toolName, x.tool);
}

TEST_F(LoopDetector, TheSameArgumentsRepeatButTheSameResultAloneDoesNot) {
    QList<Call> sameArguments;
    QList<Call> sameResult;
    for (int n = 0; n < 6; ++n) {
        sameArguments.append(
            {QStringLiteral("read_file"), QStringLiteral("{}"), QStringLiteral("v%1").arg(n), false});
        sameResult.append(
            {QStringLiteral("read_file"), QStringLiteral("{\"n\":%1}").arg(n), QStringLiteral("v"), false});
    }
    const auto print = [](const char* tool, const char* args, const char* result) {
        return ActionFingerprint{
            QString::fromUtf8(tool), QString::fromUtf8(args), QString::fromUtf8(result), false, {}};
    };
    // A different result costs 0.15 and different arguments cost 0.35. The first kind of pair
    // still counts as a repeat and the second does not, so the detector's limit lies somewhere
    // between the two scores.
    EXPECT_DOUBLE_EQ(print("t", "a", "r1").similarity(print("t", "a", "r2")), 0.85);
    EXPECT_DOUBLE_EQ(print("t", "a1", "r").similarity(print("t", "a2", "r")), 0.65);
    EXPECT_EQ(recordAll(sameResult), std::nullopt);
    // Without this the six sameResult records would stay in the history and dilute the repeats
    // that follow.
    detector.reset();
    EXPECT_EQ(recordAll(sameArguments), PivotStrategy::useAlternativeTool);
}

// Read a file, edit it, run its check, again and again: the read sees the
// last edit and each edit is another, so the calls make progress though their
// tools and the check's output repeat (the blocks score 0.83 on similarity).
// The same cycle with nothing changing is a loop.
TEST_F(LoopDetector, AReadEditRunCycleThatChangesItsFileIsNoLoop) {
    const auto cycle = [](int n, bool progressing) {
        // While progressing, round n reads version n and writes version n + 1, which the next
        // round then reads. Otherwise step stays 0, and each round reads version 0 and writes
        // version 1.
        const int step = progressing ? n : 0;
        return QList<Call>{
            {u"read_file"_s, uR"({"path":"a.c"})"_s, u"version %1"_s.arg(step), false},
            {u"edit_file"_s, uR"({"path":"a.c","new":"version %1"})"_s.arg(step + 1), u"Edited a.c"_s, false},
            {u"run_command"_s, uR"({"command":"true"})"_s, u"exit 0"_s, false},
        };
    };
    // 17 rounds of three calls are 51 records, one more than the history holds, so the quiet is
    // checked past the point where old records drop out.
    for (int n = 0; n < 17; ++n) {
        for (const Call& call : cycle(n, true)) {
            EXPECT_EQ(record(call), std::nullopt) << "cycle " << n << ", " << call.tool.toStdString();
        }
    }
    detector.reset();
    QList<Call> repeated;
    for (int n = 0; n < 3; ++n) {
        repeated.append(cycle(n, false));
    }
    // Two rounds, six records, are not yet reported; the ninth call completes the third round.
    EXPECT_EQ(recordQuietlyThenLast(repeated), PivotStrategy::alternativeApproach);
    EXPECT_EQ(detector.detectedLoops().first().cycleLength, 3);
}

TEST_F(LoopDetector, ABurstOfFailuresIsALoopWhenItFillsMoreThanSevenTenths) {
    // Apart from the failures these calls have nothing in common. Five failures in six records are
    // about 0.83, over the limit; the four in six further down are about 0.67 and under it. The
    // fifth call already makes 4 of 5, but five records are too few.
    EXPECT_EQ(recordQuietlyThenLast({unrelated(1), unrelated(2, true), unrelated(3, true), unrelated(4, true),
                                     unrelated(5, true), unrelated(6, true)}),
              PivotStrategy::readContext);
    const LoopPattern& burst = detector.detectedLoops().first();
    EXPECT_EQ(burst.cycleLength, 1);
    EXPECT_DOUBLE_EQ(burst.confidence, 5.0 / 6.0);
    // Only the failures belong to the pattern, so the successful first call is left out.
    ASSERT_EQ(burst.fingerprints.size(), 5);
    EXPECT_EQ(burst.fingerprints.first().toolName, QStringLiteral("tool_2"));

    detector.reset();
    EXPECT_EQ(recordAll({unrelated(1), unrelated(2), unrelated(3, true), unrelated(4, true),
                         unrelated(5, true), unrelated(6, true)}),
              std::nullopt);
}

TEST_F(LoopDetector, TheHistoryKeepsItsFiftyNewestRecords) {
    for (int n = 1; n <= 51; ++n) {
        record(unrelated(n));
    }
    ASSERT_EQ(detector.history().size(), 50);
    EXPECT_EQ(detector.history().first().toolName, QStringLiteral("tool_2"));
    EXPECT_EQ(detector.history().last().toolName, QStringLiteral("tool_51"));
}

TEST_F(LoopDetector, StrategiesThatWorkedAreChosenOverUntriedOnesAndFailedOnesLose) {
    // Without a pivot since the reset nothing is credited.
    detector.recordPivotOutcome(true);
    EXPECT_TRUE(detector.pivotSuccessRate().empty());

    EXPECT_EQ(recordAll(QList<Call>(6, same())), PivotStrategy::useAlternativeTool);
    // The outcome has to be reported before reset(), which forgets the last strategy and so leaves
    // nothing to credit.
    detector.recordPivotOutcome(false);
    // Starts a new run, so that the next loop chooses afresh instead of moving on to the following
    // pivot of this one.
    detector.reset();
    // useAlternativeTool at 0 of 1 loses to the untried readContext.
    EXPECT_EQ(recordAll(QList<Call>(6, same())), PivotStrategy::readContext);
    detector.recordPivotOutcome(true);
    detector.reset();
    EXPECT_EQ(detector.lastPivotStrategy(), std::nullopt);
    EXPECT_EQ(detector.pivotCount(), 0);
    EXPECT_TRUE(detector.history().isEmpty());
    EXPECT_TRUE(detector.detectedLoops().isEmpty());

    // readContext at 1 of 1 beats alternativeApproach, which no run has tried.
    EXPECT_EQ(recordAll(QList<Call>(6, same())), PivotStrategy::readContext);
    // The pair is successes, then attempts. The third pivot has no reported outcome, so
    // readContext stays at 1 of 1: choosing a strategy does not by itself count as an attempt.
    EXPECT_EQ(detector.pivotSuccessRate().at(PivotStrategy::useAlternativeTool),
              (CognitiveLoopDetector::PivotTally{0, 1}));
    EXPECT_EQ(detector.pivotSuccessRate().at(PivotStrategy::readContext),
              (CognitiveLoopDetector::PivotTally{1, 1}));
}

TEST(LoopDetectorHash, IsTheDigestsFirstEightBytesAndSeesOnlyTheFirst500Characters) {
    // These are the first 16 hex digits of the SHA-256 digest of abc. A fixed value catches a hash
    // that varies from run to run.
    EXPECT_EQ(CognitiveLoopDetector::stableHash(QStringLiteral("abc")), QStringLiteral("ba7816bf8f01cfea"));
    ManualClock clock;
    CognitiveLoopDetector detector({}, clock);
    const QString head(500, u'a');
    // x and y are character 501 and are not seen, so the first two calls hash alike; the b of the
    // third call is character 500 and makes a difference.
    detector.recordAction(QStringLiteral("t"), head + u'x', QStringLiteral("r"), false);
    detector.recordAction(QStringLiteral("t"), head + u'y', QStringLiteral("r"), false);
    detector.recordAction(QStringLiteral("t"), head.left(499) + u'b', QStringLiteral("r"), false);
    const QList<ActionFingerprint>& history = detector.history();
    EXPECT_EQ(history[0].argsHash, history[1].argsHash);
    EXPECT_NE(history[0].argsHash, history[2].argsHash);
    EXPECT_EQ(history[0].argsHash.size(), 16);
}

TEST(PivotStrategyRawValues, RoundTripInCaseOrder) {
    EXPECT_THAT(allCases<PivotStrategy>(),
                ElementsAre(PivotStrategy::alternativeApproach, PivotStrategy::simplify,
                            PivotStrategy::decompose, PivotStrategy::askUser,
                            PivotStrategy::useAlternativeTool, PivotStrategy::readContext));
    EXPECT_EQ(rawValue(PivotStrategy::useAlternativeTool), QStringLiteral("useAlternativeTool"));
    EXPECT_EQ(fromRaw<PivotStrategy>(u"askUser"), PivotStrategy::askUser);
    // A name has to match a case's spelling exactly; this near miss gives std::nullopt, not some
    // default strategy.
    EXPECT_EQ(fromRaw<PivotStrategy>(u"ask_user"), std::nullopt);
}

} // namespace
} // namespace tolva
