/*
 * Checks the order of the start-up steps around the splash, with a manual clock and steps that
 * write their names into a trace. The permission is asked for once the first frame is drawn. The
 * end of the splash, finished or timed out, runs six steps at once and leaves the others to the
 * event loop, which settle() turns. In a full run the trace therefore holds the permission at
 * index 0, the immediate steps at 1 to 6 and the later ones from 7, and the tests slice it by
 * those numbers.
 */
#include "support/temporary_home.h"
#include "ui/shell/app_settings.h"
#include "ui/shell/startup_sequence.h"

#include <QCoreApplication>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Each step writes its name into the trace; the conditions are the test's.
class RecordingSteps final : public StartupSteps {
public:
    void requestNotificationPermission() override { trace.push_back("notificationPermission"); }
    void startNetworkMonitor() override { trace.push_back("networkMonitor"); }
    void registerServicesProvider() override { trace.push_back("servicesProvider"); }
    void observeUpdateCheck() override { trace.push_back("updateCheckObserver"); }
    void startDesktopMonitor() override { trace.push_back("desktopMonitor"); }
    // The question is traced as well as answered, so a test sees that it was asked even when the
    // answer is no.
    bool isScreenObservationEnabled() override {
        trace.push_back("screenObservationEnabled?");
        return eyesEnabled;
    }
    // Writes its name whatever the answer, which tells a refused capture from one that was never
    // probed.
    QCoro::Task<bool> probeScreenCapture() override {
        trace.push_back("screenCaptureProbe");
        co_return capturePermitted;
    }
    void startScreenObservation() override { trace.push_back("screenObservation"); }
    void installGlobalHotkey() override { trace.push_back("globalHotkey"); }
    void bootstrapProactiveEngine() override { trace.push_back("proactiveEngine"); }
    void connectAutonomousLoop() override { trace.push_back("autonomousLoop"); }
    // The port becomes part of the entry, so comparing the trace also checks the number that was
    // passed.
    QCoro::Task<bool> startMCPServer(quint16 port) override {
        trace.push_back("mcpStart:" + std::to_string(port));
        co_return true;
    }
    QCoro::Task<> stopMCPServer() override {
        trace.push_back("mcpStop");
        co_return;
    }

    // Both conditions are off unless a test sets them, so by default the trace ends its screen
    // part at the question.
    bool eyesEnabled = false;
    bool capturePermitted = false;
    std::vector<std::string> trace;
};

class StartupSequenceTest : public ::testing::Test {
protected:
    // The trace from the given point on.
    std::vector<std::string> traceFrom(size_t start) const {
        // The start must not lie beyond the end of the trace; one equal to its size gives an empty
        // list.
        return {steps.trace.begin() + static_cast<std::ptrdiff_t>(start), steps.trace.end()};
    }
    // Handles the events that are due, which is where the steps put off by the end of the splash
    // get to run.
    void settle() { QCoreApplication::processEvents(); }

    test::TemporaryHome home;
    UserDefaults defaults{home.file(QStringLiteral("defaults.json"))};
    ManualClock clock;
    RecordingSteps steps;
    std::vector<StartupSequence::Fade> fades;
};

TEST_F(StartupSequenceTest, TheStepsRunOnceInOrderWhenTheSplashFinishesFirst) {
    StartupSequence sequence(steps, defaults, clock);
    QObject::connect(&sequence, &StartupSequence::splashDismissed,
                     [&](StartupSequence::Fade fade) { fades.push_back(fade); });

    // Both calls are made twice on purpose: a repeated notice must not ask for the permission
    // again.
    sequence.contentShown();
    sequence.contentShown();
    // Asked for once the first frame is drawn, not as the content is shown.
    EXPECT_THAT(steps.trace, IsEmpty());
    sequence.contentDrawn();
    sequence.contentDrawn();
    EXPECT_THAT(steps.trace, ElementsAre("notificationPermission"));
    EXPECT_TRUE(sequence.showSplash());
    EXPECT_FALSE(sequence.appLoaded());

    // Still inside the time-out, so it is the finish that ends the splash, as the single
    // kFinishFade at the end confirms.
    clock.advance(std::chrono::milliseconds(1500));
    sequence.splashFinished();
    // What is synchronous has run when the splash goes; the rest follows later.
    EXPECT_THAT(traceFrom(1), ElementsAre("networkMonitor", "updateCheckObserver", "desktopMonitor",
                                          "globalHotkey", "proactiveEngine", "autonomousLoop"));
    settle();
    // One permission and six immediate steps come before index 7. The screen question is answered
    // with no, so neither the probe nor the observation follows it.
    EXPECT_THAT(traceFrom(7), ElementsAre("servicesProvider", "screenObservationEnabled?"));
    EXPECT_FALSE(sequence.showSplash());
    EXPECT_TRUE(sequence.appLoaded());

    // The time-out and a second finish both come too late to change anything.
    const size_t ran = steps.trace.size();
    clock.advance(StartupSequence::kSplashTimeout);
    sequence.splashFinished();
    settle();
    EXPECT_THAT(traceFrom(ran), IsEmpty());
    EXPECT_THAT(fades, ElementsAre(StartupSequence::kFinishFade));
}

// The steps (and whatever they are made of) are asked for only when one runs.
TEST_F(StartupSequenceTest, StepsGivenOnDemandAreAskedForWhenTheFirstOneRuns) {
    int asked = 0;
    StartupSequence sequence(
        [&]() -> StartupSteps& {
            ++asked;
            return steps;
        },
        defaults, clock);
    sequence.contentShown();
    // Neither building the sequence nor showing the content runs a step, so nothing has been asked
    // for yet.
    EXPECT_EQ(asked, 0);
    sequence.contentDrawn();
    EXPECT_EQ(asked, 1);
    EXPECT_THAT(steps.trace, ElementsAre("notificationPermission"));
}

TEST_F(StartupSequenceTest, ASlowSplashIsCutOffAtTheTimeOut) {
    StartupSequence sequence(steps, defaults, clock);
    QObject::connect(&sequence, &StartupSequence::splashDismissed,
                     [&](StartupSequence::Fade fade) { fades.push_back(fade); });
    sequence.contentShown();

    // Tests both sides of the limit: one millisecond before it the splash is still there, and
    // exactly on it the splash is gone.
    clock.advance(StartupSequence::kSplashTimeout - std::chrono::milliseconds(1));
    EXPECT_TRUE(sequence.showSplash());
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_FALSE(sequence.showSplash());
    EXPECT_TRUE(sequence.appLoaded());
    EXPECT_THAT(fades, ElementsAre(StartupSequence::kTimeoutFade));

    sequence.splashFinished();
    settle();
    // The late finish must not run the steps a second time, so one that runs at the end of the
    // splash is counted.
    EXPECT_EQ(std::count(steps.trace.begin(), steps.trace.end(), "networkMonitor"), 1);
}

TEST_F(StartupSequenceTest, ConditionalStepsRunOnlyWhenTheirConditionsHold) {
    // The three conditions and the entries expected after the first seven, which are the same for
    // every case.
    struct Case {
        const char* name;
        bool eyesEnabled;
        bool capturePermitted;
        bool mcpEnabled;
        std::vector<std::string> later;
    };
    const Case cases[] = {
        {"all off", false, false, false, {"servicesProvider", "screenObservationEnabled?"}},
        {"eyes without capture permission",
         true,
         false,
         false,
         {"servicesProvider", "screenObservationEnabled?", "screenCaptureProbe"}},
        {"eyes with capture permission",
         true,
         true,
         false,
         {"servicesProvider", "screenObservationEnabled?", "screenCaptureProbe", "screenObservation"}},
        {"MCP server enabled",
         false,
         false,
         true,
         {"servicesProvider", "screenObservationEnabled?", "mcpStart:18790"}},
    };
    for (const Case& c : cases) {
        // A recorder for each case, as a shared trace would carry the entries of the case before.
        // It is declared ahead of the sequence and so outlives it.
        RecordingSteps recording;
        recording.eyesEnabled = c.eyesEnabled;
        recording.capturePermitted = c.capturePermitted;
        // Set while no sequence exists, so the server is started by the start-up steps and not by
        // a change of the setting.
        defaults.set(AppSettings::kEnableMCPServerKey, c.mcpEnabled);
        StartupSequence sequence(recording, defaults, clock);
        sequence.contentShown();
        sequence.contentDrawn();
        sequence.splashFinished();
        settle();
        const std::vector<std::string> later(recording.trace.begin() + 7, recording.trace.end());
        EXPECT_EQ(later, c.later) << c.name;
    }
}

TEST_F(StartupSequenceTest, TheMCPServerFollowsItsSettingWithoutWaitingForTheSplash) {
    // The content is never shown here. Each change acts at once and without settle(), so four
    // settings give four entries: on starts, off stops, on starts, and the text stops.
    StartupSequence sequence(steps, defaults, clock);
    defaults.set(AppSettings::kEnableMCPServerKey, true);
    defaults.set(AppSettings::kEnableMCPServerKey, false);
    defaults.set(AppSettings::kEnableMCPServerKey, true);
    // A value that is no Boolean counts as off.
    defaults.set(AppSettings::kEnableMCPServerKey, QStringLiteral("yes"));
    EXPECT_THAT(steps.trace, ElementsAre("mcpStart:18790", "mcpStop", "mcpStart:18790", "mcpStop"));
    EXPECT_TRUE(sequence.showSplash());
}

} // namespace
} // namespace tolva
