// The build toolbar's "Reveal in File Manager", as the chat column wires it, on a
// private session bus where only what the test starts owns a name
// (tests/support/with-session-bus): the file manager is asked to show the
// project's root selected, and without one xdg-open gets the folder holding it.

#include "devservices/build_service.h"
#include "engine/chat_view_model_harness.h"
#include "support/event_wait.h"
#include "support/fake_file_manager.h"
#include "support/fake_program.h"
#include "support/fake_speech_output.h"
#include "ui/kit/layout_options.h"
#include "ui/kit/theme_manager.h"
#include "ui/shell/build_toolbar.h"
#include "ui/shell/chat_column_view.h"
#include "ui/shell/event_bus.h"
#include "ui/shell/main_window_ui_state.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QMenu>
#include <QUrl>
#include <algorithm>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace Qt::StringLiterals;

class BuildToolbarReveal : public testing::Test {
protected:
    BuildToolbarReveal() {
        // A space and a non-ASCII letter, which the address must carry encoded.
        harness.home.write(u"work/My Projekt ä/Package.swift"_s, "// swift-tools-version:5.9\n");
        viewModel.setWorkingDirectory(root);
    }

    // The toolbar's own menu item, as the user picks it.
    void reveal() {
        BuildToolbarView* toolbar = column.buildToolbar();
        ASSERT_NE(toolbar, nullptr);
        ASSERT_FALSE(toolbar->isHidden());
        const QList<QAction*> actions = toolbar->projectMenu()->actions();
        const auto item = std::ranges::find(actions, u"Reveal in File Manager"_s, &QAction::text);
        ASSERT_NE(item, actions.end());
        ASSERT_TRUE((*item)->isEnabled());
        (*item)->trigger();
    }

    test::ViewModelHarness harness;
    ChatViewModel& viewModel = harness.start();
    test::FakeProgram swift{u"swift"_s, u"exit 0"_s};
    test::FakeProgram opener{u"xdg-open"_s, u"exit 0"_s};
    const QString root = harness.home.file(u"work/My Projekt ä"_s);
    LayoutOptions options{harness.defaults};
    MainWindowUIState state{harness.defaults, harness.clock};
    ThemeManager theme{harness.defaults};
    EventBus bus;
    BuildService build{harness.defaults, harness.clock};
    test::FakeSpeechOutput speech;
    ChatColumnView column{ChatColumnDependencies{
        .viewModel = viewModel,
        .theme = theme,
        .state = state,
        .layoutOptions = options,
        .eventBus = bus,
        .clock = harness.clock,
        .speech = &speech,
        .buildService = &build,
    }};
};

TEST_F(BuildToolbarReveal, TheFileManagerIsAskedToShowTheRootSelected) {
    test::FakeFileManager manager(harness.home.file(u"file-manager.jsonl"_s),
                                  harness.home.file(u"file-manager.ready"_s));
    ASSERT_TRUE(manager.started());
    reveal();

    ASSERT_TRUE(test::waitUntil([&] { return !manager.calls().isEmpty(); }));
    const QList<QJsonObject> calls = manager.calls();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_EQ(calls[0][u"method"_s].toString(), u"ShowItems"_s);
    const QJsonArray uris = calls[0][u"uris"_s].toArray();
    ASSERT_EQ(uris.size(), 1);
    EXPECT_EQ(uris[0].toString(), u"file://"_s + harness.home.file(u"work"_s) + u"/My%20Projekt%20%C3%A4"_s);
    EXPECT_EQ(QUrl(uris[0].toString()).toLocalFile(), root);
    EXPECT_TRUE(opener.invocations().isEmpty()) << "nothing is opened besides";
}

TEST_F(BuildToolbarReveal, WithNoFileManagerXdgOpenGetsTheFolderHoldingTheRoot) {
    reveal();
    ASSERT_TRUE(test::waitUntil([&] { return !opener.invocations().isEmpty(); }));
    const QList<test::FakeProgram::Invocation> runs = opener.invocations();
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].arguments, QStringList{QFileInfo(root).absolutePath()});
    EXPECT_EQ(runs[0].arguments, QStringList{harness.home.file(u"work"_s)});
}

} // namespace
} // namespace tolva
