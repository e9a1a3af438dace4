// The application's wiring of the on-device message reading and of the build
// service, driven through AppState as the app makes it.

#include "engine/agent_scenario.h"
#include "support/fake_program.h"
#include "support/qt_printers.h"
#include "ui/shell/app_state.h"

#include <QDir>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using test::SseScript;

// Each test builds its own AppState through makeState, on top of the scenario's server, harness
// and event pumping.
class AppStateServices : public test::AgentScenario {
protected:
    // The view model AppState makes, with the inert stand-ins it replaces.
    std::unique_ptr<AppState> makeState() {
        // The dependencies are changed before AppState is constructed from them. With the
        // classifier set to none, the intents seen in the tests have to come from AppState's own
        // wiring.
        ChatViewModel::Dependencies dependencies = h.dependencies();
        dependencies.messageClassifier = UserMessageClassifier::none();
        auto state = std::make_unique<AppState>(dependencies);
        // The routes go in last, because the view model that takes them exists only once AppState
        // does.
        state->viewModel().setToolDispatchServices({.routes = routes});
        return state;
    }
};

TEST_F(AppStateServices, EachSentMessageGetsItsIntentAndSentiment) {
    const auto state = makeState();
    ChatViewModel& vm = state->viewModel();
    // A default answer serves every request, so the loop can send several messages without
    // scripting each one.
    server.setDefaultResponse(SseScript::answer(QStringLiteral("ok")).response());
    struct Case {
        const char* text;
        AppleIntelligence::UserIntent intent;
        ChatViewModel::UserSentiment sentiment;
    };
    const Case cases[] = {
        {"Why does the app crash? This is terrible and I hate it.", AppleIntelligence::UserIntent::debug,
         ChatViewModel::UserSentiment::frustrated},
        {"Please add tests, thanks!", AppleIntelligence::UserIntent::create,
         ChatViewModel::UserSentiment::neutral},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        vm.setUserInput(QString::fromUtf8(c.text));
        vm.sendMessage();
        // Read straight after sendMessage, before events are pumped, so both values must be set by
        // the time that call returns.
        EXPECT_EQ(vm.lastUserIntent(), c.intent);
        EXPECT_EQ(vm.lastUserSentiment(), c.sentiment);
        // Each run ends before the next message goes out; a timeout stops the test instead of
        // sending into a busy chat.
        ASSERT_TRUE(pumpUntil([&] { return vm.isRunTaskFinished(); }));
    }
    // Guards first() against an empty list. The first request belongs to the first case, hence
    // Debug.
    ASSERT_FALSE(chatRequests().isEmpty());
    EXPECT_TRUE(chatRequests().first().body.contains("[User intent: Debug]"));
}

TEST_F(AppStateServices, TheBuildServiceFollowsTheCurrentProjectAndOpensTheIssuesOnFailure) {
    const auto state = makeState();
    const QString root =
        QFileInfo(h.home.write(QStringLiteral("work/pkg/Package.swift"), "// swift-tools-version:5.9\n"))
            .canonicalPath();
    test::FakeProgram swift(
        QStringLiteral("swift"),
        QStringLiteral("echo 'Sources/main.swift:1:5: error: cannot find x in scope' >&2; exit 1"));
    BuildService& build = state->buildService();
    // The service is fetched before the project opens and build() takes no path, so the root must
    // reach it through the projects.
    h.projects.noteProjectOpened(root);
    ASSERT_TRUE(h.projects.current());
    ASSERT_EQ(h.projects.current()->kind, ProjectKind::spmPackage);

    build.build();
    // Waits on the kind alone; the full phase is compared afterwards, so wrong numbers show up as
    // a mismatch and not as a timeout.
    ASSERT_TRUE(pumpUntil([&] { return build.phase().kind == BuildPhase::Kind::failed; }));
    EXPECT_EQ(build.phase(), BuildPhase::failed(1, 0));
    EXPECT_EQ(swift.invocations().value(0).arguments, QStringList{QStringLiteral("build")});
    EXPECT_EQ(swift.invocations().value(0).workingDirectory, root);
    // The opened panel is observed through the stored settings: the build panel selected, its
    // issues tab in front, the right side not collapsed.
    EXPECT_EQ(state->defaults().string(QStringLiteral("SelectedPanel")), QStringLiteral("build"));
    EXPECT_EQ(state->defaults().string(QStringLiteral("BuildConsoleTab")), QStringLiteral("issues"));
    EXPECT_EQ(state->defaults().boolean(QStringLiteral("RightPanelCollapsed")), false);
}

} // namespace
} // namespace tolva
