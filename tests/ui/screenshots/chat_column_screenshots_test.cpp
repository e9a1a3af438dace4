// The chat column's pieces: the streaming row, a diff card, the top bar, the
// build toolbar and its three menus, and the agent timeline.

#include "engine/chat_view_model_harness.h"
#include "screenshot.h"
#include "support/fake_program.h"
#include "ui/chat/inline_diff_card.h"
#include "ui/chat/markdown_text_view.h"
#include "ui/chat/premium_streaming_row.h"
#include "ui/shell/agent_timeline_view.h"
#include "ui/shell/build_toolbar_fixture.h"
#include "ui/shell/chat_top_bar.h"
#include "ui/shell/main_window_ui_state.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QThreadPool>

namespace tolva {
namespace {

using namespace std::chrono_literals;

// Holds a streaming row at a repeatable moment: the view model is set to thinking, the reply
// carries bold and code markup, and time moves only when the harness clock is advanced.
void streamingRow(const QString& name) {
    test::ViewModelHarness harness;
    ChatViewModel& viewModel = harness.start();
    test::LightTheme theme;
    BlockViewContext blocks{.theme = &*theme};
    StreamMetrics& metrics = *viewModel.streamMetrics();
    viewModel.setIsThinking(true);
    viewModel.setThinkingContent(
        QStringLiteral("The failing test reads the config before the fixture writes it."));
    PremiumStreamingRow row(
        *theme, viewModel, blocks,
        QStringLiteral("The fixture writes **after** the read, so move the write into `SetUp`:"),
        AgentMode::fullStack, metrics, harness.clock);
    // The phase is set before the row is shown, so the first paint is already that of a running
    // stream.
    metrics.setPhase(StreamMetrics::StreamPhase::streaming());
    row.resize(560, 260);
    row.show();
    // The markdown settles once the stream rests, its highlighting on the pool.
    harness.clock.advance(MarkdownTextView::kStreamingRest);
    // Together with the rest above, this puts the harness clock more than three seconds past the
    // row's creation.
    harness.clock.advance(3s);
    // The order matters: waitForDone lets the pool finish, and only then can processEvents deliver
    // what the finished work has queued for this thread.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    // The status line's text is added to the shown texts by hand, so "Generating" may be found in
    // either.
    test::saveScreenshot(row, *theme, name, QSize(560, 260), QStringLiteral("Generating"),
                         [&] { return test::shownTexts(row) << row.statusLine().text(); });
}

// The two sources differ in attempts (3 to 5), delay (1.0 to 0.5) and an added jitter line, so the
// card has both replaced and purely added lines. The key text stands only in the new source.
void diffCard(const QString& name) {
    test::LightTheme theme;
    ManualClock clock;
    InlineDiffCard card(
        *theme, QStringLiteral("Sources/Networking/Retry.swift"),
        QStringLiteral("import Foundation\n\nstruct Retry {\n    let attempts = 3\n    let delay = 1.0\n}\n"),
        QStringLiteral("import Foundation\n\nstruct Retry {\n    let attempts = 5\n    let delay = 0.5\n"
                       "    let jitter = true\n}\n"),
        true, clock);
    test::saveScreenshot(card, *theme, name, QSize(480, 300), QStringLiteral("let jitter = true"));
}

void topBar(const QString& name) {
    test::ViewModelHarness harness;
    ChatViewModel& viewModel = harness.start();
    test::LightTheme theme;
    MainWindowUIState state{harness.defaults, harness.clock};
    Conversation conversation = Conversation::make(QStringLiteral("Release notes"));
    // The message goes in before both calls below, so the list entry and the current conversation
    // have the same content.
    conversation.messages = {Message::make(Message::Role::user, QStringLiteral("hi"))};
    viewModel.setConversations({conversation});
    viewModel.setCurrentConversation(conversation);
    // Declared last, the bar is destroyed before the state, view model and theme it was built
    // with.
    ChatTopBarView bar(ChatTopBarDependencies{.theme = *theme,
                                              .viewModel = viewModel,
                                              .state = state,
                                              .connectionMonitor = harness.connection,
                                              .clock = harness.clock});
    test::saveScreenshot(bar, *theme, name, QSize(900, 44), QStringLiteral("Release notes"));
}

// The toolbar of an Xcode project with a scheme and two simulators, and the
// menu `pick` names when it names one, open under the bar.
class ToolbarShot : protected test::BuildToolbarFixture {
public:
    // With a null `pick` the bar itself is shot and `keyText` goes unused; otherwise `pick` is
    // called on the bar to get the menu. A failed ASSERT returns from here, which also ends the
    // test, since nothing follows the call.
    void take(const QString& name, QMenu* (BuildToolbarView::*pick)(), const QString& keyText) {
        theme.setTheme(AppTheme::light);
        harness.home.write(QStringLiteral("devices.json"), test::kBuildDestinations);
        // Answers by the second argument: `xcrun simctl list` prints devices.json, while any other
        // subcommand exits with 1.
        test::FakeProgram xcrun(QStringLiteral("xcrun"),
                                QStringLiteral("case \"$2\" in list) cat '%1';; *) exit 1;; esac")
                                    .arg(harness.home.file(QStringLiteral("devices.json"))));
        // Each run fails without output, so the scheme awaited below cannot come from xcodebuild.
        test::FakeProgram xcodebuild(QStringLiteral("xcodebuild"), QStringLiteral("exit 1"));
        // Both fakes are in place before the toolbar exists and before the project is set, so a
        // lookup made by either step meets them.
        const auto bar = toolbar();
        viewModel.setWorkingDirectory(xcodeProject(QStringLiteral("Orbit"), true));
        // Destinations and scheme need not arrive together, so the wait asks for both; a shot
        // taken earlier could show a half-filled bar.
        ASSERT_TRUE(
            test::waitUntil([&] { return build.destinations().size() == 3 && build.selectedScheme(); }));
        if (!pick) {
            test::saveScreenshot(*bar, theme, name, QSize(900, 36), QStringLiteral("Orbit"));
            return;
        }
        followThemeAppearance(*bar, theme);
        // The menu is placed by the bar's global position, so the bar's window has to be on screen
        // first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(bar.get()));
        // The bar is held by a smart pointer, which offers no ->* for member pointers, hence the
        // dereference before the call.
        QMenu* menu = ((*bar).*pick)();
        // The point is the bar's lower left corner. popup returns at once, where exec would block
        // until the menu closed.
        menu->popup(bar->mapToGlobal(QPoint(0, bar->height())));
        // A default QSize is invalid, so no size is named for the menu, unlike the bar's 900 by
        // 36.
        test::saveScreenshot(*menu, theme, name, QSize(), keyText);
        menu->hide();
    }
};

void agentTimeline(const QString& name) {
    test::ViewModelHarness harness;
    ChatViewModel& viewModel = harness.start();
    test::LightTheme theme;
    // Ten seconds before now, so the offsets below are seconds into the run: a call running since
    // 5 has lasted five seconds at the time of the shot.
    const Date start = harness.clock.now().addingSeconds(-10);
    using Run = ToolCallStatus::ToolRunStatus;
    const auto call = [&](const char* id, const char* tool, Run status, double from,
                          std::optional<double> to) {
        ToolCallStatus made{
            .id = QString::fromLatin1(id), .name = QString::fromLatin1(tool), .status = status};
        made.startTime = start.addingSeconds(from);
        // Without `to` the end time stays unset, which is how the two running calls are made.
        if (to) {
            made.endTime = start.addingSeconds(*to);
        }
        return made;
    };
    // Kept as a variable because its arguments are filled in before it joins the list. It spans
    // seconds 1 to 4 and so overlaps the first call, which spans 0 to 3.
    ToolCallStatus grep = call("g", "search_files", Run::completed, 1, 4);
    grep.arguments = QStringLiteral(R"({"query":"TODO"})");
    viewModel.setActiveToolCalls({call("a", "read_file", Run::completed, 0, 3), grep,
                                  call("b", "run_command", Run::failed, 2, 6),
                                  call("c", "web_fetch", Run::running, 5, std::nullopt),
                                  call("d", "git_status", Run::running, 6, std::nullopt)});
    AgentTimelineView timeline(*theme, viewModel, harness.clock, {});
    timeline.setHoveredToolId(QStringLiteral("g"));
    ASSERT_TRUE(timeline.barRect(QStringLiteral("c")).has_value()) << "a running call has its bar";
    // The hovered call's tooltip lines are added to the timeline's own texts. The key text has a
    // space where the tool's name has an underscore, so the raw name would not match it.
    test::saveScreenshot(timeline, *theme, name, QSize(760, 320), QStringLiteral("search files"),
                         [&] { return test::shownTexts(timeline) + timeline.tooltipLines(); });
}

// The toolbar rows wrap `take` in lambdas to fix its extra arguments, each with a fresh
// ToolbarShot, so no fixture state passes from one row to the next.
const test::ScreenshotCase kChatColumnCases[] = {
    {"streaming_row", streamingRow},
    {"inline_diff_card", diffCard},
    {"chat_top_bar", topBar},
    {"build_toolbar", [](const QString& name) { ToolbarShot().take(name, nullptr, {}); }},
    {"build_toolbar_project_menu",
     [](const QString& name) {
         ToolbarShot().take(name, &BuildToolbarView::projectMenu, QStringLiteral("Orbit"));
     }},
    {"build_toolbar_scheme_menu",
     [](const QString& name) {
         ToolbarShot().take(name, &BuildToolbarView::schemeMenu, QStringLiteral("App"));
     }},
    {"build_toolbar_destination_menu",
     [](const QString& name) {
         ToolbarShot().take(name, &BuildToolbarView::destinationMenu, QStringLiteral("iPad Air"));
     }},
    {"agent_timeline", agentTimeline},
};

class ChatColumnScreenshots : public ::testing::TestWithParam<test::ScreenshotCase> {};

TEST_P(ChatColumnScreenshots, ShowsTheState) {
    GetParam().take(QString::fromLatin1(GetParam().name));
}

// Each row of the table becomes a test of its own, so a new shot needs only a new row.
INSTANTIATE_TEST_SUITE_P(Chat, ChatColumnScreenshots, ::testing::ValuesIn(kChatColumnCases),
                         test::screenshotCaseName);

} // namespace
} // namespace tolva
