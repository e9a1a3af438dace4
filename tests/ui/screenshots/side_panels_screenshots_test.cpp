// The side of the window: the project navigator, the panel strip with a tab's
// tooltip, the memory panel, the learning panel's three tabs and the tool
// timeline of a run.

#include "brain/advanced_memory_store.h"
#include "brain/brain_config.h"
#include "brain/lesson_store.h"
#include "brain/skill_proposal.h"
#include "engine/agent_scenario.h"
#include "engine/chat_view_model_harness.h"
#include "screenshot.h"
#include "ui/chat/tool_timeline.h"
#include "ui/panels/learning_panel.h"
#include "ui/panels/memory_panel.h"
#include "ui/panels/panel_fixtures.h"
#include "ui/panels/project_navigator.h"
#include "ui/shell/main_window_ui_state.h"
#include "ui/shell/panel_tooltip.h"
#include "ui/shell/right_panel_strip.h"

#include <QCoreApplication>
#include <qcorotask.h>

namespace tolva {
namespace {

using namespace std::chrono_literals;
using test::pumpUntil;

// A small app project under the harness's home, the chat's folder.
QString openProject(test::ViewModelHarness& harness, ChatViewModel& viewModel) {
    const QString root = harness.home.file(QStringLiteral("Orbit"));
    // Five empty files that make four top-level entries: Resources, Sources, README.md and
    // Package.swift. They are on disk before the folder is assigned, so the first listing already
    // finds them.
    for (const char* path : {"Sources/App/main.swift", "Sources/App/AppDelegate.swift",
                             "Resources/Info.plist", "README.md", "Package.swift"}) {
        test::writeFile(root + u'/' + QString::fromLatin1(path), {});
    }
    viewModel.assignWorkingDirectory(root);
    return root;
}

void navigator(const QString& name) {
    test::ViewModelHarness harness;
    ChatViewModel& viewModel = harness.start();
    test::LightTheme theme;
    const QString root = openProject(harness, viewModel);
    ProjectNavigatorView view(*theme, viewModel, harness.clock);
    view.resize(260, 600);
    view.show();
    // The root listing arrives through the event loop; reveal is only called once there are rows
    // to open.
    ASSERT_TRUE(pumpUntil([&] { return !view.rows().isEmpty(); }));
    view.reveal(root + QStringLiteral("/Sources/App/main.swift"));
    // The row count is tested first, so rows()[1] is never read from a shorter list. Row 1 is the
    // folder that reveal has to open on its way to main.swift, and its children load later than
    // the row itself.
    ASSERT_TRUE(pumpUntil([&] { return view.rows().size() == 4 && !view.rows()[1]->childRows().isEmpty(); }));
    test::saveScreenshot(view, *theme, name, QSize(260, 600), QStringLiteral("main.swift"));
}

void stripWithTooltip(const QString& name) {
    test::ViewModelHarness harness;
    test::LightTheme theme;
    MainWindowUIState state{harness.defaults, harness.clock};
    SkillProposalStore proposals{harness.home.file(QStringLiteral(".tolva/skill-proposals.json")),
                                 harness.defaults};
    // Declared after the theme, the state and the proposals: the window owns the strip as its
    // child, so the strip is destroyed before the objects it was given.
    QWidget window;
    auto* strip = new RightPanelSidebar(*theme, state, proposals, [] {}, harness.clock, &window);
    const QSize size(320, 720);
    // Puts the strip against the right edge at full height, which leaves the rest of the 320
    // pixels to its left for the tooltip.
    strip->setGeometry(size.width() - RightPanelSidebar::kWidth, 0, RightPanelSidebar::kWidth, size.height());
    state.setSelectedPanel(PanelTab::files);
    state.setRightPanelCollapsed(false);
    window.resize(size);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The hover is reported by a direct call, so the picture does not depend on where the server's
    // pointer is. The tooltip waits on the harness's clock, and moving that 50 ms past the delay
    // brings it up without a real wait.
    strip->hoverEntered(PanelTab::git);
    harness.clock.advance(RightPanelSidebar::kHoverDelay + 50ms);
    ASSERT_NE(strip->tooltip(), nullptr);
    // The key text is the tooltip's own description, so the case fails if only the strip is drawn.
    test::saveScreenshot(window, *theme, name, size, PanelTooltip::description(PanelTab::git));
}

void memory(const QString& name) {
    test::ViewModelHarness harness;
    ChatViewModel& viewModel = harness.start();
    test::LightTheme theme;
    // The folder is set before the store is taken from the view model, since both entries below
    // belong to the project tier.
    viewModel.setWorkingDirectory(harness.home.folder(QStringLiteral("projects/app")));
    std::shared_ptr<AdvancedMemoryStore> store = viewModel.advancedMemory();
    // waitFor runs the event loop until the coroutine has finished, so both entries are in the
    // store before the panel is built and loads.
    QCoro::waitFor(store->addEntry(MemoryTier::project, QStringLiteral("The build uses ninja with ccache"),
                                   {QStringLiteral("build"), QStringLiteral("ninja")}, MemoryImportance::high,
                                   {}));
    QCoro::waitFor(store->addEntry(MemoryTier::project, QStringLiteral("Tests run under Xvfb with openbox"),
                                   {}, MemoryImportance::pinned, {}));
    MemoryPanel panel(*theme, viewModel, harness.clock);
    panel.resize(360, 560);
    panel.show();
    // Without this wait the picture could be taken while the panel is still loading, and the key
    // text would be missing.
    ASSERT_TRUE(pumpUntil([&] { return !panel.isLoading(); }));
    test::saveScreenshot(panel, *theme, name, QSize(360, 560),
                         QStringLiteral("The build uses ninja with ccache"));
}

// The learning panel on `tab`, over a proposal, two lessons (one pinned) and an outcome.
void learning(const QString& name, LearningPanel::LearningTab tab, const QString& keyText) {
    test::ViewModelHarness harness;
    ChatViewModel& viewModel = harness.start();
    test::LightTheme theme;
    // The lesson store is built on this config and on the harness's clock, so both are declared
    // before it and outlive it.
    BrainConfigStore config{harness.home.file(QStringLiteral(".tolva/brain-config.json"))};
    LessonStore lessons(harness.home.file(QStringLiteral(".tolva/lessons.json")), config,
                        [&] { return harness.clock.now(); });
    lessons.add(QStringLiteral("Read a file before editing it"), Lesson::Category::toolUse,
                {QStringLiteral("edit")}, Lesson::Scope::global, {});
    // The lesson that add returns carries the id that pin needs. Its text is also the key text of
    // the lessons tab.
    const Lesson pinned = lessons.add(QStringLiteral("Prefer small commits"), Lesson::Category::process, {},
                                      Lesson::Scope::global, {});
    lessons.pin(pinned.id);
    SkillProposalStore proposals(harness.home.file(QStringLiteral(".tolva/skill-proposals.json")),
                                 harness.defaults);
    // "Careful reads" is the key text of the proposals tab; the name careful-reads would not match
    // it, as the comparison is case-sensitive and the hyphen differs.
    proposals.propose({QStringLiteral("careful-reads"),
                       QStringLiteral("Careful reads"),
                       QStringLiteral("when reading"),
                       QStringLiteral("# Careful reads\n\nAsk first."),
                       QStringLiteral("Three lessons agree."),
                       {QStringLiteral("a1b2c3d4")}},
                      QStringLiteral("reflection"), {});
    // A run that succeeded after four iterations and two failed builds. Its task type,
    // "debugging", is the key text of the outcomes tab.
    RunOutcome outcome;
    outcome.id = QUuid::createUuid();
    outcome.timestamp = harness.clock.now();
    outcome.taskType = QStringLiteral("debugging");
    outcome.iterations = 4;
    outcome.buildFailures = 2;
    outcome.success = true;
    // Goes into the view model's own ledger, while the lessons and proposals are handed to the
    // panel as separate stores. All three are filled before the panel exists.
    viewModel.outcomeLedger().record(outcome);
    LearningPanel panel(LearningPanelInputs{.themeManager = *theme,
                                            .viewModel = viewModel,
                                            .lessonStore = lessons,
                                            .proposalStore = proposals,
                                            .clock = harness.clock});
    // Each tab reads its store as it comes on screen.
    panel.resize(380, 560);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    // Chosen only after the panel is exposed, so the tab comes on screen in a visible window and
    // does its reading then.
    panel.setSelectedTab(tab);
    test::saveScreenshot(panel, *theme, name, QSize(380, 560), keyText);
}

void toolTimeline(const QString& name) {
    test::LightTheme theme;
    // A clock that moves only when told to, so the durations in the picture are the same at every
    // run.
    ManualClock clock;
    using Run = ToolCallStatus::ToolRunStatus;
    ToolCallStatus done{.id = QStringLiteral("1"),
                        .name = QStringLiteral("read_file"),
                        .arguments = QStringLiteral(R"({"path":"src/main.cpp"})"),
                        .status = Run::completed,
                        .result = QStringLiteral("int main() {}")};
    // Ran from 2.5 to 0.2 seconds ago, which makes a duration of 2.3 seconds.
    done.startTime = clock.now().addingSeconds(-2.5);
    done.endTime = clock.now().addingSeconds(-0.2);
    ToolCallStatus running{.id = QStringLiteral("2"),
                           .name = QStringLiteral("run_command"),
                           .arguments = QStringLiteral(R"({"command":"ninja -C build"})"),
                           .status = Run::running};
    // Started 119.6 seconds ago and has no end, so its elapsed time lies just under two minutes,
    // where rounding to whole seconds would reach 120.
    running.startTime = clock.now().addingSeconds(-119.6);
    running.currentStep = QStringLiteral("Linking");
    // Still waiting, so it has no start time, result or step.
    ToolCallStatus queued{
        .id = QStringLiteral("3"), .name = QStringLiteral("git_commit"), .status = Run::pending};
    ToolTimelineView timeline(*theme, clock);
    timeline.setCalls({done, running, queued}, 3, 200);
    // The first call is the only one given a result, so it is the entry with something to unfold.
    timeline.entries()[0]->toggleResult();
    // "Linking" is the current step of the running call, so the case fails if the timeline leaves
    // out the progress of a call that has not ended.
    test::saveScreenshot(timeline, *theme, name, QSize(420, 300), QStringLiteral("Linking"));
}

// Each name serves twice, as the suffix of the test's name and as the PNG's file name, so it must
// be unique and hold only letters, digits and underscores, as GoogleTest asks. The take member is
// a plain function pointer, so a lambda here can't capture anything; that is why each learning
// case spells out its tab and key text.
const test::ScreenshotCase kSidePanelCases[] = {
    {"project_navigator", navigator},
    {"panel_strip_tooltip", stripWithTooltip},
    {"memory_panel", memory},
    {"learning_panel_proposals",
     [](const QString& name) {
         learning(name, LearningPanel::LearningTab::proposals, QStringLiteral("Careful reads"));
     }},
    {"learning_panel_lessons",
     [](const QString& name) {
         learning(name, LearningPanel::LearningTab::lessons, QStringLiteral("Prefer small commits"));
     }},
    {"learning_panel_outcomes",
     [](const QString& name) {
         learning(name, LearningPanel::LearningTab::outcomes, QStringLiteral("debugging"));
     }},
    {"tool_timeline", toolTimeline},
};

class SidePanelScreenshots : public ::testing::TestWithParam<test::ScreenshotCase> {};

TEST_P(SidePanelScreenshots, ShowsTheState) {
    // The name is passed on so that a case and its picture match: memory_panel writes
    // memory_panel.png.
    GetParam().take(QString::fromLatin1(GetParam().name));
}

// Gives names such as Side/SidePanelScreenshots.ShowsTheState/memory_panel, by which a single
// picture can be taken with a test filter.
INSTANTIATE_TEST_SUITE_P(Side, SidePanelScreenshots, ::testing::ValuesIn(kSidePanelCases),
                         test::screenshotCaseName);

} // namespace
} // namespace tolva
