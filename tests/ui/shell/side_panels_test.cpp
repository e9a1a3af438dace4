// The panel strip with its tooltips, and the project navigators as the
// window's layout places them: the files tab and the navigator pane.

#include "brain/skill_proposal.h"
#include "engine/chat_view_model_harness.h"
#include "support/event_wait.h"
#include "support/qt_printers.h"
#include "ui/chat/message_row_button.h"
#include "ui/chat/message_row_glyph.h"
#include "ui/kit/layout_options.h"
#include "ui/kit/theme_manager.h"
#include "ui/panels/project_navigator.h"
#include "ui/shell/app_notification.h"
#include "ui/shell/content_view.h"
#include "ui/shell/main_layout.h"
#include "ui/shell/main_window_ui_state.h"
#include "ui/shell/panel_layout_view.h"
#include "ui/shell/panel_tooltip.h"
#include "ui/shell/right_panel_strip.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Only the id varies; the rest is fixed filler, so two drafts in one test are told apart by their
// id alone.
SkillProposalDraft draft(const QString& id) {
    return {id, u"Name"_s, u"when"_s, u"# Body\n\nSteps."_s, u"why"_s, {u"a"_s, u"b"_s, u"c"_s}};
}

// Declaration order matters here. The home comes first because the defaults and the proposal store
// keep their files in it. The window is declared after everything handed to the strip and owns the
// strip as its child, so on teardown the strip goes before the state, theme, store, counter and
// clock it works with.
class RightPanelStripTest : public testing::Test {
protected:
    RightPanelStripTest() {
        window.resize(800, 900);
        strip =
            new RightPanelSidebar(theme, state, proposals, [this] { ++customizerOpened; }, clock, &window);
        // Flush with the right edge of the 800 pixel wide window, which leaves room on the left
        // for the tooltip to open inside the same window.
        strip->setGeometry(800 - RightPanelSidebar::kWidth, 0, RightPanelSidebar::kWidth, 900);
        window.show();
    }

    // Gives a list rather than one tab, so a test can tell no active button, exactly one, and
    // several lit at once apart.
    std::vector<PanelTab> activeTabs() const {
        std::vector<PanelTab> active;
        for (PanelTabButton* button : strip->buttons()) {
            if (button->isActive()) {
                active.push_back(button->tab());
            }
        }
        return active;
    }

    test::TemporaryHome home;
    UserDefaults defaults{home.file(u"config/defaults.json"_s)};
    ManualClock clock;
    MainWindowUIState state{defaults, clock};
    ThemeManager theme{defaults};
    SkillProposalStore proposals{home.file(u".tolva/skill-proposals.json"_s), defaults};
    int customizerOpened = 0;
    QWidget window;
    RightPanelSidebar* strip = nullptr;
};

// Walks one strip through a chain of states; later expectations build on the clicks before them,
// so steps can't be reordered freely.
TEST_F(RightPanelStripTest, TwentyButtonsInThreeGroupsSelectCollapseAndReopen) {
    ASSERT_EQ(strip->buttons().size(), 20);
    EXPECT_EQ(RightPanelSidebar::groups()[0],
              (QList<PanelTab>{PanelTab::chat, PanelTab::files, PanelTab::git, PanelTab::tests,
                               PanelTab::terminal, PanelTab::memory, PanelTab::learning}));
    // The first group fills indexes 0 to 6 with its seven tabs, so index 7 is the first button
    // after it.
    EXPECT_EQ(strip->buttons()[7]->tab(), PanelTab::build);
    EXPECT_EQ(strip->buttons()[15]->tab(), PanelTab::assets);

    // The stored text names no tab, so the selection has to fall back to chat. The panel is opened
    // as well, because a collapsed panel has no active button to look at.
    defaults.set(MainWindowUIState::kSelectedPanelKey, u"nonsense"_s);
    state.setRightPanelCollapsed(false);
    EXPECT_EQ(activeTabs(), std::vector<PanelTab>{PanelTab::chat});

    // Three clicks on one button: the first selects git, the second collapses the panel because
    // git is already selected, the third opens it again with the selection kept.
    strip->button(PanelTab::git)->click();
    EXPECT_EQ(state.selectedPanel(), PanelTab::git);
    strip->button(PanelTab::git)->click();
    EXPECT_TRUE(state.rightPanelCollapsed());
    EXPECT_TRUE(activeTabs().empty()) << "no button is active while the panel is collapsed";
    EXPECT_EQ(strip->panelToggle()->glyph()->symbol(), u"sidebar.leading"_s);
    EXPECT_EQ(strip->panelToggle()->toolTip(), u"Show panel"_s);
    strip->button(PanelTab::git)->click();
    EXPECT_FALSE(state.rightPanelCollapsed());
    EXPECT_EQ(activeTabs(), std::vector<PanelTab>{PanelTab::git});
    EXPECT_EQ(strip->panelToggle()->glyph()->symbol(), u"sidebar.trailing"_s);
    EXPECT_EQ(strip->panelToggle()->toolTip(), u"Hide panel"_s);

    // A click on another tab while collapsed has to do both things at once, select it and open the
    // panel. The choice is stored under the tab's name, so it can be read back from the defaults.
    state.setRightPanelCollapsed(true);
    strip->button(PanelTab::files)->click();
    EXPECT_EQ(state.selectedPanel(), PanelTab::files);
    EXPECT_FALSE(state.rightPanelCollapsed());
    EXPECT_EQ(defaults.string(MainWindowUIState::kSelectedPanelKey), u"files"_s);

    // The toggle collapses the panel without a tab being clicked. The customize button runs the
    // callback given to the strip's constructor, which the fixture counts.
    strip->panelToggle()->click();
    EXPECT_TRUE(state.rightPanelCollapsed());
    strip->customizeButton()->click();
    EXPECT_EQ(customizerOpened, 1);
    EXPECT_EQ(strip->customizeButton()->toolTip(), u"Customize Layout"_s);
}

// Two proposals are used so that rejecting the first shows the dot belongs to the whole waiting
// list and goes out with the last one.
TEST_F(RightPanelStripTest, TheLearningDotShowsWhileProposalsWait) {
    const auto dots = [&] {
        std::vector<PanelTab> shown;
        for (PanelTabButton* button : strip->buttons()) {
            if (button->showsBadge()) {
                shown.push_back(button->tab());
            }
        }
        return shown;
    };
    EXPECT_TRUE(dots().empty());
    // An empty result is the good case: the dot below appears after two calls that returned
    // std::nullopt.
    ASSERT_EQ(proposals.propose(draft(u"one"_s), u"reflection"_s, {}), std::nullopt);
    ASSERT_EQ(proposals.propose(draft(u"two"_s), u"reflection"_s, {}), std::nullopt);
    EXPECT_EQ(dots(), std::vector<PanelTab>{PanelTab::learning});
    // The pending list is read afresh for each rejection. Once the first proposal has gone, index
    // 0 is the other one, so the same line rejects both in turn.
    proposals.reject(proposals.pending()[0].id);
    EXPECT_EQ(dots(), std::vector<PanelTab>{PanelTab::learning});
    proposals.reject(proposals.pending()[0].id);
    EXPECT_TRUE(dots().empty());
}

// The delay is 0.2 s on the manual clock: after 150 ms there is no tooltip yet, and 100 ms more
// make 250 ms, past the delay. No real time passes.
TEST_F(RightPanelStripTest, TheTooltipWaitsForTheHoverDelay) {
    strip->hoverEntered(PanelTab::git);
    clock.advance(150ms);
    EXPECT_EQ(strip->tooltip(), nullptr);
    clock.advance(100ms);
    ASSERT_NE(strip->tooltip(), nullptr);
    EXPECT_EQ(strip->tooltip()->tab(), PanelTab::git);
    EXPECT_EQ(strip->tooltip()->parentWidget(), &window) << "a child overlay of the window";
    // The tooltip is a child of the window, so its geometry is in window coordinates; the button's
    // corner has to be mapped there before the two can be compared.
    const QRect button(strip->button(PanelTab::git)->mapTo(&window, QPoint()),
                       strip->button(PanelTab::git)->size());
    // QRect::right() is left + width - 1, so the 1 is added back to get the edge from which the
    // gap is measured.
    EXPECT_EQ(strip->tooltip()->geometry().right() + 1, button.left() - RightPanelSidebar::kTooltipGap);
    EXPECT_EQ(strip->tooltip()->width(), PanelTooltip::kWidth);

    // Leaving hides it at once; passing quickly over several shows none.
    strip->hoverLeft();
    EXPECT_EQ(strip->tooltip(), nullptr);
    // Each stay is 150 ms, under the delay, though the three add up to 450 ms. A delay that ran on
    // from one button to the next would show a tooltip here; the extra second afterwards shows
    // that leaving also cancelled the last one.
    for (PanelTab tab : {PanelTab::chat, PanelTab::files, PanelTab::tests}) {
        strip->hoverEntered(tab);
        clock.advance(150ms);
        strip->hoverLeft();
    }
    clock.advance(1s);
    EXPECT_EQ(strip->tooltip(), nullptr);
    EXPECT_FALSE(strip->hoveredTab());

    // Moving to the next button shows that one's 0.2 s after arriving.
    strip->hoverEntered(PanelTab::memory);
    // After 250 ms the memory tooltip is due. Even so, the next button doesn't take over at once:
    // its delay starts from zero on arrival, and 200 ms is exactly enough to end it.
    clock.advance(250ms);
    strip->hoverLeft();
    strip->hoverEntered(PanelTab::learning);
    EXPECT_EQ(strip->tooltip(), nullptr);
    clock.advance(200ms);
    ASSERT_NE(strip->tooltip(), nullptr);
    EXPECT_EQ(strip->hoveredTab(), PanelTab::learning);
}

// Builds the cards without a strip or a window, so what is checked here depends on the tab and the
// theme alone.
TEST(PanelTooltipTest, ShortcutChipDescriptionAndPreview) {
    test::TemporaryHome home;
    UserDefaults defaults{home.file(u"config/defaults.json"_s)};
    ThemeManager theme{defaults};
    PanelTooltip chat(theme, PanelTab::chat);
    ASSERT_NE(chat.shortcutChip(), nullptr);
    EXPECT_EQ(chat.shortcutChip()->text(), u"Meta+1"_s);
    PanelTooltip learning(theme, PanelTab::learning);
    // A tab without a shortcut has no chip at all, not an empty one, so callers must check the
    // pointer before using it.
    EXPECT_EQ(learning.shortcutChip(), nullptr);
    EXPECT_EQ(learning.descriptionLabel()->text(), u"Lessons, skill proposals & run outcomes"_s);
    EXPECT_EQ(learning.previewBox()->height(), PanelTooltip::kPreviewHeight);

    // The longest description wraps and the card grows; nothing is cut.
    PanelTooltip localization(theme, PanelTab::localization);
    EXPECT_TRUE(localization.descriptionLabel()->wordWrap());
    // Taller than one line of its font at a width of 200 means the text needs at least two lines
    // there. The card's width stays fixed, so the growth has to go into its height.
    EXPECT_GT(localization.descriptionLabel()->heightForWidth(200),
              QFontMetrics(localization.descriptionLabel()->font()).height());
    EXPECT_EQ(localization.width(), PanelTooltip::kWidth);

    int own = 0;
    // Every tab needs a description, but a preview of its own is optional. The exact count makes a
    // preview added or lost show up here, and the loop below names four tabs that must stay
    // without one.
    for (PanelTab tab : PanelTabs::all()) {
        EXPECT_FALSE(PanelTooltip::description(tab).isEmpty());
        own += PanelTooltip::hasOwnPreview(tab) ? 1 : 0;
    }
    EXPECT_EQ(own, 10);
    for (PanelTab tab : {PanelTab::build, PanelTab::memory, PanelTab::learning, PanelTab::xcode}) {
        EXPECT_FALSE(PanelTooltip::hasOwnPreview(tab));
    }
}

// The window's own layout: the strip and both navigators are the real views.
class SidePanelsWiringTest : public testing::Test {
protected:
    // The folders and the file are made before the project is assigned, so the trees have
    // something to load. The view already exists by then, as members are built before this body
    // runs.
    SidePanelsWiringTest() {
        QDir().mkpath(project + u"/Sources/App"_s);
        QFile file(project + u"/Sources/App/main.swift"_s);
        // Opening for writing is what creates the file, which stays empty. EXPECT is used because
        // a fatal ASSERT returns from the function, which GoogleTest doesn't support in a
        // constructor.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        viewModel.assignWorkingDirectory(project);
        view->resize(1400, 800);
        view->show();
    }

    // The harness comes first, since the members below borrow its defaults, clock and home. The
    // view comes last because it is given nearly all of them, and so it is also destroyed first.
    test::ViewModelHarness harness;
    ChatViewModel& viewModel = harness.start();
    UserDefaults& defaults = harness.defaults;
    LayoutOptions options{defaults};
    MainWindowUIState state{defaults, harness.clock};
    ThemeManager theme{defaults};
    EventBus bus;
    const QString project = harness.home.file(u"projects/app"_s);
    std::unique_ptr<ContentView> view = std::make_unique<ContentView>(ContentViewDependencies{
        .viewModel = viewModel,
        .themeManager = theme,
        .layoutOptions = options,
        .state = state,
        .eventBus = bus,
        .clock = harness.clock,
        .connectionMonitor = &harness.connection,
    });
};

TEST_F(SidePanelsWiringTest, TheStripAndTheFilesTabAreTheRealViews) {
    MainLayout& layout = view->mainLayout();
    ASSERT_NE(qobject_cast<RightPanelSidebar*>(layout.panelStrip()), nullptr);
    auto* strip = static_cast<RightPanelSidebar*>(layout.panelStrip());
    // Starting collapsed makes the click both open the panel and pick the tab, so the panel's
    // content is fetched only after it.
    state.setRightPanelCollapsed(true);
    strip->button(PanelTab::files)->click();
    QWidget* panel = view->panelLayout().rightPanelContent();
    ASSERT_NE(qobject_cast<ProjectNavigatorView*>(panel), nullptr);
    auto* files = static_cast<ProjectNavigatorView*>(panel);
    // The rows arrive some time after the tab opens, so the test waits for them before it reads
    // the first one.
    ASSERT_TRUE(test::waitUntil([&] { return !files->rows().isEmpty(); }));
    EXPECT_EQ(files->rows()[0]->node().name, u"Sources"_s);

    // A reveal reaches the files tab's tree too.
    bus.post(AppNotification::kRevealFile, {{u"path"_s, project + u"/Sources/App/main.swift"_s}});
    // Nothing waits between the post and this check: with the tree already loaded, the reveal has
    // to be done when post returns. Both folders above the file are open, and the file itself is
    // only selected.
    EXPECT_EQ(files->selection().path(), project + u"/Sources/App/main.swift"_s);
    EXPECT_EQ(FileNodes::expandedPaths(files->fileTree().rootNodes()),
              (QSet<QString>{project + u"/Sources"_s, project + u"/Sources/App"_s}));
}

TEST_F(SidePanelsWiringTest, ARevealOpensTheHiddenPaneAndAppliesToItsFirstTree) {
    MainLayout& layout = view->mainLayout();
    ASSERT_FALSE(layout.navigatorPaneVisible());
    EXPECT_EQ(layout.navigatorPane()->findChild<ProjectNavigatorView*>(), nullptr) << "no tree while hidden";

    bus.post(AppNotification::kRevealFile, {{u"path"_s, project + u"/Sources/App/main.swift"_s}});
    // The reveal is posted while no tree exists. It has to open the pane and then be kept until
    // the new tree has loaded enough to follow it.
    ASSERT_TRUE(layout.navigatorPaneVisible());
    auto* pane = layout.navigatorPane()->findChild<ProjectNavigatorView*>();
    ASSERT_NE(pane, nullptr);
    // Having rows isn't enough, as the expansion is compared below; the loading must have ended
    // too.
    ASSERT_TRUE(test::waitUntil([&] { return !pane->rows().isEmpty() && !pane->fileTree().isLoading(); }));
    EXPECT_EQ(FileNodes::expandedPaths(pane->fileTree().rootNodes()),
              (QSet<QString>{project + u"/Sources"_s, project + u"/Sources/App"_s}));
    EXPECT_EQ(pane->selection().path(), project + u"/Sources/App/main.swift"_s);

    // Hidden, the pane's navigator goes; opened again it starts afresh.
    layout.toggleNavigator();
    EXPECT_EQ(layout.navigatorPane()->findChild<ProjectNavigatorView*>(), nullptr);
    layout.toggleNavigator();
    auto* fresh = layout.navigatorPane()->findChild<ProjectNavigatorView*>();
    ASSERT_NE(fresh, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return !fresh->rows().isEmpty() && !fresh->fileTree().isLoading(); }));
    // The earlier reveal was used up by the first tree. Were it still kept, this new tree would
    // open the same two folders again.
    EXPECT_TRUE(FileNodes::expandedPaths(fresh->fileTree().rootNodes()).isEmpty());
}

} // namespace
} // namespace tolva
