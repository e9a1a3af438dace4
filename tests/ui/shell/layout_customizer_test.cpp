/*
 * Drives the layout customizer sheet and the frame-rate badge through a real content view, built
 * on the harness's defaults and manual clock. A posted event opens the sheet; clicks on its
 * controls are then checked in the layout options, in the stored defaults and in the widgets,
 * which have to agree. The badge test moves the clock by hand, so its readings depend on virtual
 * time and not on the machine's speed. Options, window state, theme and view share one set of
 * defaults, which is how a value set in one place shows up in another.
 */
#include "engine/chat_view_model_harness.h"
#include "support/qt_printers.h"
#include "ui/kit/frame_loop_service.h"
#include "ui/shell/app_notification.h"
#include "ui/shell/content_view.h"
#include "ui/shell/fps_overlay.h"
#include "ui/shell/layout_customizer.h"
#include "ui/shown_picture.h"

#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QTest>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// The sheet and the badge as the content view makes them.
class LayoutCustomizerTest : public testing::Test {
protected:
    // The lookup follows the post directly, with no event loop between, so the sheet has to exist
    // by the time post() returns. Returning a reference leaves no way to report a missing
    // customizer, and gtest's ASSERT macros need a void function, hence the recorded failure
    // followed by abort.
    LayoutCustomizerView& openCustomizer() {
        view.show();
        bus.post(AppNotification::kShowLayoutCustomizer);
        auto* sheet = view.findChild<QDialog*>(u"LayoutCustomizerSheet"_s);
        auto* customizer = sheet ? sheet->findChild<LayoutCustomizerView*>() : nullptr;
        if (!customizer) {
            ADD_FAILURE() << "no customizer in the sheet";
            std::abort();
        }
        return *customizer;
    }

    // Declaration order matters: the references below bind into the harness, and start() runs
    // while viewModel is initialized, before options and state are built. Destruction goes in
    // reverse, so the view goes before the objects it was given.
    test::ViewModelHarness harness;
    ChatViewModel& viewModel = harness.start();
    UserDefaults& defaults = harness.defaults;
    ManualClock& clock = harness.clock;
    LayoutOptions options{defaults};
    MainWindowUIState state{defaults, clock};
    ThemeManager theme{defaults};
    EventBus bus;
    FrameLoopService frameLoop{clock};
    ContentView view{ContentViewDependencies{.viewModel = viewModel,
                                             .themeManager = theme,
                                             .layoutOptions = options,
                                             .state = state,
                                             .eventBus = bus,
                                             .frameLoop = frameLoop,
                                             .clock = clock}};
};

TEST_F(LayoutCustomizerTest, ResetStoresAllTwelveDefaultsAndTheSheetStaysOpen) {
    LayoutCustomizerView& customizer = openCustomizer();
    options.setActivityBarVisible(false);
    options.setPrimarySidebarPosition(LayoutOptions::SidebarPosition::left);
    options.setZenMode(true);
    // The four the sheet does not show.
    options.setSecondaryActivityBarVisible(true);
    options.setSecondarySidebarVisible(true);
    options.setPanelAlignment(LayoutOptions::PanelAlignment::justify);
    options.setQuickInputPosition(LayoutOptions::QuickInputPosition::top);
    // isVisibleTo() asks whether the note would show if the customizer did, so the answer doesn't
    // hinge on the window being on screen.
    EXPECT_TRUE(customizer.activityBarNote().isVisibleTo(&customizer));
    EXPECT_FALSE(customizer.checkBox(u"Activity Bar"_s)->isChecked());
    EXPECT_TRUE(customizer.checkBox(u"Zen Mode"_s)->isChecked());

    // The test moved seven of these away from the values listed. The other five (primary sidebar,
    // panel and status bar visible, full screen, centered layout) were left alone, and the reset
    // has to write them too.
    const std::pair<QString, QJsonValue> stored[] = {
        {LayoutOptions::kActivityBarVisibleKey, true},
        {LayoutOptions::kSecondaryActivityBarVisibleKey, false},
        {LayoutOptions::kPrimarySidebarVisibleKey, true},
        {LayoutOptions::kSecondarySidebarVisibleKey, false},
        {LayoutOptions::kPanelVisibleKey, true},
        {LayoutOptions::kStatusBarVisibleKey, true},
        {LayoutOptions::kPrimarySidebarPositionKey, u"right"_s},
        {LayoutOptions::kPanelAlignmentKey, u"center"_s},
        {LayoutOptions::kQuickInputPositionKey, u"center"_s},
        {LayoutOptions::kFullScreenModeKey, false},
        {LayoutOptions::kZenModeKey, false},
        {LayoutOptions::kCenteredLayoutKey, false},
    };
    // Cleared, so that each key is one the reset wrote.
    for (const auto& [key, value] : stored) {
        defaults.remove(key);
    }
    QTest::mouseClick(&customizer.resetButton(), Qt::LeftButton);

    for (const auto& [key, value] : stored) {
        EXPECT_EQ(defaults.value(key), value) << key.toStdString();
    }
    // Seven check boxes and the left/right pair cover eight of the twelve options; the four
    // without a control are checked through the defaults above alone.
    for (const char16_t* title : {u"Activity Bar", u"Primary Side Bar", u"Panel", u"Status Bar"}) {
        EXPECT_TRUE(customizer.checkBox(QString::fromUtf16(title))->isChecked());
    }
    for (const char16_t* title : {u"Full Screen", u"Zen Mode", u"Centered Layout"}) {
        EXPECT_FALSE(customizer.checkBox(QString::fromUtf16(title))->isChecked());
    }
    EXPECT_TRUE(customizer.rightButton().property("selected").toBool());
    EXPECT_FALSE(customizer.leftButton().property("selected").toBool());
    EXPECT_FALSE(customizer.activityBarNote().isVisibleTo(&customizer));
    EXPECT_TRUE(customizer.isVisible());
}

TEST_F(LayoutCustomizerTest, ControlsAssignAtOnceAndCloseOnlyDismisses) {
    LayoutCustomizerView& customizer = openCustomizer();
    QCheckBox* activity = customizer.checkBox(u"Activity Bar"_s);
    activity->click();
    EXPECT_FALSE(options.activityBarVisible());
    EXPECT_EQ(defaults.value(LayoutOptions::kActivityBarVisibleKey), QJsonValue(false));
    EXPECT_TRUE(customizer.activityBarNote().isVisibleTo(&customizer));
    activity->click();
    EXPECT_FALSE(customizer.activityBarNote().isVisibleTo(&customizer));

    QTest::mouseClick(&customizer.leftButton(), Qt::LeftButton);
    EXPECT_EQ(options.primarySidebarPosition(), LayoutOptions::SidebarPosition::left);
    // Exactly one button is selected. If neither carried the property, both values would be
    // invalid and equal, and this would fail.
    EXPECT_NE(customizer.leftButton().property("selected"), customizer.rightButton().property("selected"));
    // Pressing the selected one assigns the same value again: the key is rewritten.
    defaults.remove(LayoutOptions::kPrimarySidebarPositionKey);
    QTest::mouseClick(&customizer.leftButton(), Qt::LeftButton);
    EXPECT_EQ(defaults.value(LayoutOptions::kPrimarySidebarPositionKey), QJsonValue(u"left"_s));
    EXPECT_TRUE(customizer.leftButton().property("selected").toBool());

    customizer.checkBox(u"Zen Mode"_s)->click();
    QTest::mouseClick(&customizer.closeButton(), Qt::LeftButton);
    EXPECT_FALSE(state.showLayoutCustomizer());
    // Closing is no cancel: what the controls assigned stays.
    EXPECT_TRUE(options.zenMode());
    EXPECT_EQ(options.primarySidebarPosition(), LayoutOptions::SidebarPosition::left);
}

TEST_F(LayoutCustomizerTest, Screenshot) {
    LayoutCustomizerView& customizer = openCustomizer();
    // With the bar hidden, the note about it is in the picture as well.
    options.setActivityBarVisible(false);
    const QString folder = QCoreApplication::applicationDirPath() + u"/screenshots"_s;
    QDir().mkpath(folder);
    const QImage picture = customizer.grab().toImage();
    test::expectPictureShows(customizer, picture, {u"Activity Bar"_s});
    EXPECT_TRUE(picture.save(folder + u"/layout_customizer.png"_s));
}

TEST_F(LayoutCustomizerTest, TheBadgeReadsTheClocksRateInVirtualTime) {
    // State and view already exist here, so the badge appears only if they pick up the key after
    // construction.
    defaults.set(MainWindowUIState::kShowFPSOverlayKey, true);
    view.show();
    auto* overlay = view.findChild<FPSOverlayView*>();
    ASSERT_NE(overlay, nullptr);
    ASSERT_TRUE(overlay->isVisible());

    // The clock has never run: nothing is drawn.
    clock.advance(2s);
    EXPECT_EQ(overlay->text(), QString());

    // Shown long before the stream: the first reading averages over the wait.
    frameLoop.markStreaming(10s);
    // At 120 Hz, 20 ms holds two frames; spread over the two seconds or so since the badge was
    // shown, that is about 1 per second.
    clock.advance(20ms);
    EXPECT_LT(overlay->displayedRate(), 10);
    // Eight windows of 250 ms take 2 s, well inside the 10 s of streaming. Each holds about 30
    // frames: over 250 ms that reads 120, over 252 ms 119, so both are accepted.
    for (int window = 0; window < 8; ++window) {
        clock.advance(250ms);
        const QString text = overlay->text();
        EXPECT_TRUE(text == u"Loop: 119 Hz"_s || text == u"Loop: 120 Hz"_s) << text.toStdString();
    }
    // It keeps its last value once the clock stops.
    const QString last = overlay->text();
    // Stopped by hand with streaming time left over, so the reading must neither clear nor fall to
    // zero while the clock runs on.
    frameLoop.stopLoop();
    clock.advance(2s);
    EXPECT_EQ(overlay->text(), last);
}

} // namespace
} // namespace tolva
