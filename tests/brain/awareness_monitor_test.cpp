/*
 * Pins down how AwarenessMonitor turns recorded tool names into a drift, a one-line summary and
 * change signals. Each parameterized case feeds a list of names through record() and checks
 * focusDrift() and summary() on the same state. The drift is distinct names divided by remembered
 * calls; until four calls are known it is zero and the summary says warming up. Two further tests
 * cover the window of twelve calls and how often the signals fire.
 */
#include "brain/awareness_monitor.h"
#include "support/qt_printers.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace tolva {
namespace {

struct DriftCase {
    // Serves both as the printed value and as the suffix of the test's name, so it must be unique
    // and hold only ASCII letters, digits or underscores.
    const char* label;
    QStringList calls;
    double drift;
    QString summary;
};

// GoogleTest finds this by argument-dependent lookup and prints the label instead of the bytes of
// the struct.
void PrintTo(const DriftCase& c, std::ostream* out) {
    *out << c.label;
}

QStringList repeated(const QString& name, int times) {
    return QStringList(times, name);
}

class AwarenessMonitorDrift : public ::testing::TestWithParam<DriftCase> {};

TEST_P(AwarenessMonitorDrift, IsTheShareOfDistinctNamesOnceFourCallsAreKnown) {
    const DriftCase& c = GetParam();
    AwarenessMonitor monitor;
    for (const QString& name : c.calls) {
        monitor.record(name);
    }
    EXPECT_DOUBLE_EQ(monitor.focusDrift(), c.drift);
    EXPECT_EQ(monitor.summary(), c.summary);
}

// In these rows a share of 0.4 still reads as focused, 0.7 still as some drift and 0.75 as high.
// letterCase has three distinct names in four calls, 3 / 4, since a capital letter or a trailing
// space makes another name.
INSTANTIATE_TEST_SUITE_P(
    Calls, AwarenessMonitorDrift,
    ::testing::Values(DriftCase{"none", {}, 0, QStringLiteral("Focus: warming up.")},
                      DriftCase{"threeDistinct", {"a", "b", "c"}, 0, QStringLiteral("Focus: warming up.")},
                      DriftCase{"fourOfOne", repeated(QStringLiteral("read_file"), 4), 0.25,
                                QStringLiteral("Focus: focused (25% tool variety over last 4)")},
                      // The bounds belong to the lower level.
                      DriftCase{"twoOfFive",
                                {"a", "a", "a", "b", "b"},
                                0.4,
                                QStringLiteral("Focus: focused (40% tool variety over last 5)")},
                      DriftCase{"threeOfFive",
                                {"a", "b", "c", "a", "a"},
                                0.6,
                                QStringLiteral("Focus: some drift (60% tool variety over last 5)")},
                      DriftCase{"sevenOfTen",
                                {"a", "b", "c", "d", "e", "f", "g", "a", "a", "a"},
                                0.7,
                                QStringLiteral("Focus: some drift (70% tool variety over last 10)")},
                      DriftCase{"fourOfFive",
                                {"a", "b", "c", "d", "a"},
                                0.8,
                                QStringLiteral("Focus: high drift (80% tool variety over last 5)")},
                      // Cut, not rounded.
                      DriftCase{"eightOfTwelve",
                                {"a", "b", "c", "d", "e", "f", "g", "h", "a", "a", "a", "a"},
                                8.0 / 12.0,
                                QStringLiteral("Focus: some drift (66% tool variety over last 12)")},
                      // Names are compared exactly.
                      DriftCase{"letterCase",
                                {"read_file", "Read_File", "read_file", "read_file "},
                                0.75,
                                QStringLiteral("Focus: high drift (75% tool variety over last 4)")}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(AwarenessMonitor, RemembersOnlyTheLastTwelveCalls) {
    AwarenessMonitor monitor;
    // With eleven more calls this is one of two names among twelve, 2 / 12. The thirteenth call
    // pushes it out, leaving 1 / 12, or 8.33 percent cut to 8.
    monitor.record(QStringLiteral("first"));
    for (int i = 0; i < 11; ++i) {
        monitor.record(QStringLiteral("read_file"));
    }
    EXPECT_DOUBLE_EQ(monitor.focusDrift(), 2.0 / 12.0);

    monitor.record(QStringLiteral("read_file"));

    EXPECT_EQ(monitor.recentTools(), repeated(QStringLiteral("read_file"), 12));
    EXPECT_DOUBLE_EQ(monitor.focusDrift(), 1.0 / 12.0);
    EXPECT_EQ(monitor.summary(), QStringLiteral("Focus: focused (8% tool variety over last 12)"));
}

TEST(AwarenessMonitor, PublishesEveryCallAndOnlyRealChangesOfTheDrift) {
    AwarenessMonitor monitor;
    QSignalSpy tools(&monitor, &AwarenessMonitor::recentToolsChanged);
    QSignalSpy drift(&monitor, &AwarenessMonitor::focusDriftChanged);

    for (int i = 0; i < 3; ++i) {
        monitor.record(QStringLiteral("a"));
    }
    EXPECT_EQ(drift.size(), 0);          // still warming up
    monitor.record(QStringLiteral("b")); // 2 of 4
    monitor.record(QStringLiteral("c")); // 3 of 5
    monitor.record(QStringLiteral("c")); // 3 of 6: 0.5, a change again

    // The list signal comes with each of the six calls, the drift signal with the last three: 0 to
    // 0.5, to 0.6, and back to 0.5.
    EXPECT_EQ(tools.size(), 6);
    EXPECT_EQ(drift.size(), 3);
}

} // namespace
} // namespace tolva
