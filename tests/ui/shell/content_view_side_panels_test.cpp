// The memory and learning panels as the window's panel switch makes them, and
// the tool timeline in the window's message list.

#include "engine/chat_view_model_harness.h"
#include "support/event_wait.h"
#include "ui/kit/layout_options.h"
#include "ui/kit/theme_manager.h"
#include "ui/panels/learning_panel.h"
#include "ui/panels/memory_panel.h"
#include "ui/shell/content_view.h"
#include "ui/shell/main_window_ui_state.h"
#include "ui/shell/panel_layout_view.h"

#include <QDir>
#include <gtest/gtest.h>

namespace tolva {
namespace {

// Each switch of the selected tab is read back through the right panel's content, and the cast to
// the concrete class shows which panel was made.
TEST(ContentViewSidePanels, TheMemoryAndLearningTabsBuildTheirPanelsAfresh) {
    test::ViewModelHarness harness;
    ChatViewModel& viewModel = harness.start();
    LayoutOptions options{harness.defaults};
    MainWindowUIState state{harness.defaults, harness.clock};
    ThemeManager theme{harness.defaults};
    EventBus bus;
    const QString project = harness.home.file(QStringLiteral("projects/app"));
    QDir().mkpath(project);
    viewModel.setWorkingDirectory(project);
    // The view is declared after everything handed to it. Locals are destroyed in reverse order,
    // so the view goes first and the state, theme and bus are still there while it is torn down.
    ContentView view{ContentViewDependencies{.viewModel = viewModel,
                                             .themeManager = theme,
                                             .layoutOptions = options,
                                             .state = state,
                                             .eventBus = bus,
                                             .clock = harness.clock,
                                             .connectionMonitor = &harness.connection}};
    view.resize(1200, 700);
    view.show();
    state.setRightPanelCollapsed(false);

    state.setSelectedPanel(PanelTab::memory);
    auto* memory = qobject_cast<MemoryPanel*>(view.panelLayout().rightPanelContent());
    ASSERT_NE(memory, nullptr);
    // The panel may still be loading when the switch returns, so the test waits for the load to
    // end before it reads the tier.
    ASSERT_TRUE(test::waitUntil([&] { return !memory->isLoading(); }));
    EXPECT_EQ(memory->selectedTier(), MemoryTier::project);

    state.setSelectedPanel(PanelTab::learning);
    auto* learning = qobject_cast<LearningPanel*>(view.panelLayout().rightPanelContent());
    ASSERT_NE(learning, nullptr);
    EXPECT_EQ(learning->selectedTab(), LearningPanel::LearningTab::lessons);
    // Moves off the starting tab, so that the last check can tell a new panel from a kept one: a
    // kept panel would still show outcomes.
    learning->setSelectedTab(LearningPanel::LearningTab::outcomes);
    state.setSelectedPanel(PanelTab::memory);
    state.setSelectedPanel(PanelTab::learning);
    // Fetched again, because the earlier pointer belongs to the panel shown before the switch to
    // memory and may no longer be valid.
    learning = qobject_cast<LearningPanel*>(view.panelLayout().rightPanelContent());
    ASSERT_NE(learning, nullptr);
    EXPECT_EQ(learning->selectedTab(), LearningPanel::LearningTab::lessons) << "a new panel starts afresh";
    state.setSelectedPanel(PanelTab::chat);
}

} // namespace
} // namespace tolva
