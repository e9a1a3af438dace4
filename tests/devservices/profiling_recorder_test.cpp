/*
 * Checks how durations are worded and graded, and how a recorder times a swift build run as a
 * child process. A fake swift stands in for the tool, and a manual clock supplies the time, so a
 * measured duration is exactly what the test advanced. A build is started by one call and ends
 * later through the event loop; isRecording() going false marks the moment when its measurement
 * can be read.
 */
#include "devservices/profiling_recorder.h"
#include "support/event_wait.h"
#include "support/fake_program.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace std::chrono_literals;
using Speed = InlineMeasurement::Speed;
using test::FakeProgram;
using test::waitUntil;

TEST(ProfilingDurations, TextAndSpeedOfEachRange) {
    struct Case {
        double seconds;
        const char* text;
        Speed speed;
    };
    // The unit is chosen before rounding: 0.9996 s is below one second, so it is shown in
    // milliseconds and 999.6 rounds to "1000ms". From 1.0 on the text is in seconds with one
    // decimal, as 12.34 becomes "12.3s". One millisecond is the first value to get a number
    // instead of "<1ms".
    const Case cases[] = {
        {0.0005, "<1ms", Speed::fast}, {0.25, "250ms", Speed::slow},    {0.9996, "1000ms", Speed::slow},
        {1.0, "1.0s", Speed::slower},  {12.34, "12.3s", Speed::slower}, {0.001, "1ms", Speed::fast},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InlineMeasurement::formattedDuration(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
        EXPECT_EQ(InlineMeasurement::speed(c.seconds), c.speed) << c.seconds;
    }
}

struct ProfilingRecorderTest : ::testing::Test {
    QTemporaryDir dir;
    ManualClock clock;
    // Declared after the clock it is built on, so that the clock is constructed first and
    // destroyed last.
    ProfilingRecorder recorder{clock};
};

TEST_F(ProfilingRecorderTest, ABuildIsTimedOnTheMonotonicClockAndLabelledByItsOutcome) {
    const QString go = dir.filePath(QStringLiteral("go"));
    // The script holds the build open until the go file exists, then exits with the status written
    // in it. The 200000 lines, about 1.3 MB, are more than a pipe usually holds, so a recorder
    // that left the output unread would never see the build end.
    FakeProgram swift(
        QStringLiteral("swift"),
        QStringLiteral("while [ ! -e '%1' ]; do sleep 0.02; done\nseq 1 200000\nexit \"$(cat '%1')\"")
            .arg(go));
    struct Case {
        const char* status;
        const char* label;
    };
    for (const Case c : {Case{"0", "swift build"}, Case{"1", "swift build (failed)"}}) {
        // Left over from the first round, the file would let the second build finish before the
        // clock is advanced.
        QFile::remove(go);
        const qsizetype before = swift.invocations().size();
        recorder.profileSwiftBuild(dir.path());
        EXPECT_TRUE(recorder.isRecording());
        // One build at a time.
        recorder.profileSwiftBuild(dir.path());
        ASSERT_TRUE(waitUntil([&] { return swift.invocations().size() == before + 1; }));
        // The clock moves only once the build is known to run, so the whole 2.5 s falls inside the
        // measurement, and the real time spent waiting adds nothing.
        clock.advance(2500ms);
        QFile file(go);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.status);
        file.close();
        ASSERT_TRUE(waitUntil([&] { return !recorder.isRecording(); }));
        const InlineMeasurement& last = recorder.measurements().last();
        EXPECT_EQ(last.label, QString::fromUtf8(c.label));
        EXPECT_DOUBLE_EQ(last.duration, 2.5);
        EXPECT_FALSE(last.memoryDelta.has_value());
    }
    // Four calls were made and two measurements exist: a call during a running build is dropped,
    // not queued.
    EXPECT_EQ(recorder.measurements().size(), 2);
    EXPECT_EQ(swift.invocations().first().arguments, QStringList{QStringLiteral("build")});
}

TEST_F(ProfilingRecorderTest, WithoutSwiftOrFolderTheRunSaysWhy) {
    // An empty folder name is ignored altogether and leaves no measurement, unlike the failures
    // below, which each leave one with the reason in its label.
    recorder.profileSwiftBuild(QString());
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_TRUE(recorder.measurements().isEmpty());

    recorder.profileSwiftBuild(dir.path());
    ASSERT_TRUE(waitUntil([&] { return !recorder.isRecording(); }));
    ASSERT_EQ(recorder.measurements().size(), 1);
    EXPECT_EQ(recorder.measurements().first().label, QStringLiteral("swift build (swift is not installed)"));

    // This swift would succeed, so the failure that follows can come only from the missing folder.
    FakeProgram swift(QStringLiteral("swift"), QStringLiteral("exit 0"));
    recorder.profileSwiftBuild(dir.filePath(QStringLiteral("gone")));
    ASSERT_TRUE(waitUntil([&] { return !recorder.isRecording(); }));
    EXPECT_EQ(recorder.measurements().last().label, QStringLiteral("swift build (failed)"));

    recorder.addSampleMeasurement();
    EXPECT_EQ(recorder.measurements().last().label, ProfilingRecorder::kSample);
    EXPECT_GT(recorder.measurements().last().duration, 0.0);
    recorder.clear();
    EXPECT_TRUE(recorder.measurements().isEmpty());
}

} // namespace
} // namespace tolva
