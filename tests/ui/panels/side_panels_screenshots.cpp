// The memory and learning panels and the tool timeline drawn on a real X server
// (tests/support/with-xvfb), kept as PNG files under the build folder.

#include "brain/advanced_memory_store.h"
#include "brain/brain_config.h"
#include "brain/lesson_store.h"
#include "brain/skill_proposal.h"
#include "engine/chat_view_model_harness.h"
#include "support/event_wait.h"
#include "ui/chat/tool_timeline.h"
#include "ui/kit/theme_manager.h"
#include "ui/panels/learning_panel.h"
#include "ui/panels/memory_panel.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QTest>

#include <qcorotask.h>

#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace Qt::StringLiterals;

// The folder sits beside the test binary, so the pictures land in the same place whatever
// directory the test is started from. mkpath creates missing parents and also succeeds when the
// folder is already there, so every save can go through here.
QString screenshotFolder() {
    const QString folder = QCoreApplication::applicationDirPath() + u"/screenshots"_s;
    QDir().mkpath(folder);
    return folder;
}

// Drawn in the theme's appearance, as the window's root gives every view.
void save(QWidget& widget, const QString& name) {
    // A fatal assertion returns from this helper, not from the test that called it: a window that
    // never appears fails the test but the later pictures are still tried.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    // qWait runs the event loop while it waits, so layout and paint events still queued after the
    // window appears are handled before the grab.
    QTest::qWait(50);
    const QImage image = widget.grab().toImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(screenshotFolder() + u'/' + name + u".png"_s)) << name.toStdString();
}

TEST(SidePanelScreenshots, MemoryLearningAndTheToolTimeline) {
    // Stops before a widget is made when Qt runs on another platform plugin, so pictures drawn
    // elsewhere do not replace the ones from X.
    ASSERT_EQ(QGuiApplication::platformName(), u"xcb"_s) << "run through with-xvfb (ctest does)";
    test::ViewModelHarness harness;
    ChatViewModel& viewModel = harness.start();
    ThemeManager theme{harness.defaults};
    viewModel.setWorkingDirectory(harness.home.file(u"projects/app"_s));
    std::shared_ptr<AdvancedMemoryStore> store = viewModel.advancedMemory();
    // waitFor runs an event loop until the coroutine ends, so both entries have been added before
    // the memory panel is built.
    QCoro::waitFor(store->addEntry(MemoryTier::project, u"The build uses ninja with ccache"_s,
                                   {u"build"_s, u"ninja"_s}, MemoryImportance::high, {}));
    QCoro::waitFor(store->addEntry(MemoryTier::project, u"Tests run under Xvfb with openbox"_s, {},
                                   MemoryImportance::pinned, {}));
    {
        // The block ends the panel's life before the learning panel is made; the theme, view model
        // and clock it was given outlive it.
        MemoryPanel memory(theme, viewModel, harness.clock);
        followThemeAppearance(memory, theme);
        memory.resize(360, 560);
        memory.show();
        // Without this wait the picture could catch the panel while it is still loading.
        ASSERT_TRUE(test::waitUntil([&] { return !memory.isLoading(); }));
        save(memory, u"memory_panel"_s);
    }

    BrainConfigStore config{harness.home.file(u".tolva/brain-config.json"_s)};
    LessonStore lessons(harness.home.file(u".tolva/lessons.json"_s), config, [&] { return harness.clock.now(); });
    lessons.add(u"Read a file before editing it"_s, Lesson::Category::toolUse, {u"edit"_s}, Lesson::Scope::global, {});
    // The returned lesson is kept for its id, which pin needs. One lesson is pinned and the other
    // is not, so the panel has both kinds to draw.
    const Lesson pinned = lessons.add(u"Prefer small commits"_s, Lesson::Category::process, {}, Lesson::Scope::global, {});
    lessons.pin(pinned.id);
    SkillProposalStore proposals(harness.home.file(u".tolva/skill-proposals.json"_s), harness.defaults);
    proposals.propose({u"careful-reads"_s, u"Careful reads"_s, u"when reading"_s, u"# Careful reads\n\nAsk first."_s,
                       u"Three lessons agree."_s, {u"a1b2c3d4"_s}},
                      u"reflection"_s, {});
    RunOutcome outcome;
    outcome.id = QUuid::createUuid();
    outcome.timestamp = harness.clock.now();
    outcome.taskType = u"debugging"_s;
    outcome.iterations = 4;
    outcome.buildFailures = 2;
    outcome.success = true;
    // Recorded before the panel is built, so the outcomes tab has a run to show: a success after 4
    // iterations and 2 failed builds.
    viewModel.outcomeLedger().record(outcome);
    LearningPanel learning(LearningPanelInputs{.themeManager = theme,
                                               .viewModel = viewModel,
                                               .lessonStore = lessons,
                                               .proposalStore = proposals,
                                               .clock = harness.clock});
    followThemeAppearance(learning, theme);
    learning.resize(380, 560);
    learning.show();
    // One panel serves all three pictures. The tab's label, lowered, ends the file name, so a
    // changed label changes the name of the file as well.
    for (const auto tab : {LearningPanel::LearningTab::proposals, LearningPanel::LearningTab::lessons,
                           LearningPanel::LearningTab::outcomes}) {
        learning.setSelectedTab(tab);
        save(learning, u"learning_panel_"_s + LearningPanel::tabLabel(tab).toLower());
    }

    ToolTimelineView timeline(theme, harness.clock);
    ToolCallStatus done{.id = u"1"_s, .name = u"read_file"_s, .arguments = uR"({"path":"src/main.cpp"})"_s,
                        .status = ToolCallStatus::ToolRunStatus::completed, .result = u"int main() {}"_s};
    // Both times are taken back from the harness clock, which makes a call of 2.5 - 0.2 = 2.3
    // seconds that has already ended.
    done.startTime = harness.clock.now().addingSeconds(-2.5);
    done.endTime = harness.clock.now().addingSeconds(-0.2);
    ToolCallStatus running{.id = u"2"_s, .name = u"run_command"_s, .arguments = uR"({"command":"ninja -C build"})"_s,
                           .status = ToolCallStatus::ToolRunStatus::running};
    // No end time is set, as the call is still running; it began 119.6 seconds ago, just short of
    // two minutes.
    running.startTime = harness.clock.now().addingSeconds(-119.6);
    running.currentStep = u"Linking"_s;
    ToolCallStatus queued{.id = u"3"_s, .name = u"git_commit"_s, .status = ToolCallStatus::ToolRunStatus::pending};
    timeline.setCalls({done, running, queued}, 3, 200);
    followThemeAppearance(timeline, theme);
    timeline.setAutoFillBackground(true);
    timeline.resize(420, 260);
    timeline.show();
    // The completed call was passed first and is the one with a result, so entry 0 is the one
    // toggled, before the picture is taken.
    timeline.entries()[0]->toggleResult();
    save(timeline, u"tool_timeline"_s);
}

} // namespace
} // namespace tolva
