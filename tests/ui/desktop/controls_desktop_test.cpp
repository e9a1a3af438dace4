// Controls of the running application that must reach what they name, driven on
// the virtual desktop: the thread navigator behind Threads & Branches, the
// proactive banner, the brain switches of the desktop monitor, the proactive
// engine and the adversarial review, and the microphone without a device.
#include "brain/adversarial_review_engine.h"
#include "desktop_app.h"
#include "proactive/suggestion_factory.h"
#include "ui/chat/composer_glyph_button.h"
#include "ui/chat/message_row_button.h"
#include "ui/chat/suggestion_banner_view.h"
#include "ui/chat/thread_navigation_view.h"
#include "ui/kit/toggle_switch.h"
#include "ui/settings/brain_advanced_card.h"
#include "ui/settings/brain_settings_blocks.h"
#include "ui/settings/brain_settings_view.h"
#include "ui/settings/settings_window.h"
#include "ui/shell/modal_manager.h"
#include "ui/shell/placeholder_view.h"
#include "ui/shell/view_mode_bar.h"

#include <QAudioDevice>
#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMediaDevices>

namespace tolva {
namespace {

using namespace Qt::StringLiterals;

// Clicks real widgets and then reads the state behind them, from the view model and engines to the
// stored defaults, so a control that is drawn but not wired up fails here. The fixture builds a
// fresh application for each test, and launch() has to come before the widget lookups because it
// shows the window and waits for the chat. Results that arrive through the event loop are awaited
// with pumpUntil, while those checked straight after a click must be set by the click itself.
// Timers follow the harness clock, which a test moves by hand.
class ControlsDesktopTest : public test::DesktopApp {};

TEST_F(ControlsDesktopTest, ThreadsAndBranchesOpensTheNavigatorOfTheConversation) {
    // Queued before the message goes out, because sending it sets off the request that takes this
    // answer.
    answerWith(u"Sure."_s);
    ContentView& content = launch();
    send(content, u"Start a thread here"_s);
    ASSERT_TRUE(idleWithShape({u"user"_s, u"assistant"_s}));
    // The thread hangs off the user's message, so the turn has to be in the conversation first. It
    // is the single row the navigator is expected to list below.
    vm().createThread(messages().first().id, u"Refactor"_s);

    ViewModeBar& bar = content.chatColumn().viewModeBar();
    ASSERT_TRUE(test::pumpUntil([&] { return bar.isVisible(); }, kPatienceMs));
    QTest::mouseClick(bar.threadNavigationButton(), Qt::LeftButton);
    QDialog* sheet = nullptr;
    // The condition also assigns: the sheet is looked up again on every pass, since it may not
    // exist right after the click. Once the wait succeeds, the pointer is non-null and the dialog
    // is on screen.
    ASSERT_TRUE(test::pumpUntil(
        [&] { return (sheet = content.modalManager().threadNavigationSheet()) && sheet->isVisible(); },
        kPatienceMs));
    auto* navigator = sheet->findChild<ThreadNavigationView*>();
    ASSERT_NE(navigator, nullptr) << "the sheet shows a stand-in instead of the navigator";
    EXPECT_EQ(sheet->findChild<PlaceholderView*>(), nullptr);
    ASSERT_EQ(navigator->threadRows().size(), 1);
    EXPECT_EQ(navigator->threadRows()[0]->nameLabel()->text(), u"Refactor"_s);
    // A click makes the thread the active one.
    QTest::mouseClick(navigator->threadRows()[0], Qt::LeftButton);
    ASSERT_TRUE(
        test::pumpUntil([&] { return vm().currentConversation()->activeThreadId.has_value(); }, kPatienceMs));
    sheet->reject();
}

TEST_F(ControlsDesktopTest, AProactiveSuggestionShowsAsABannerAndAcceptFillsTheComposer) {
    ContentView& content = launch();
    ASSERT_TRUE(test::pumpUntil([&] { return QGuiApplication::applicationState() == Qt::ApplicationActive; },
                                kPatienceMs));
    // One banner widget serves the whole test: it exists hidden from the start and is reused for
    // the second suggestion, so the pointer is fetched once.
    SuggestionBannerView* banner = content.chatColumn().suggestionBanner();
    ASSERT_NE(banner, nullptr);
    EXPECT_FALSE(banner->isVisible());

    ProactiveEngine& engine = app->state().proactiveEngine();
    // Stamped with the application's own clock, not the system's, so the suggestion's time and the
    // engine's lie on the same time line.
    const ProactiveSuggestion suggestion =
        SuggestionFactory::testFailure(u"parser"_s, u"boom"_s, appClock->now());
    engine.enqueue(suggestion);
    ASSERT_TRUE(test::pumpUntil([&] { return banner->isVisible(); }, kPatienceMs));
    EXPECT_EQ(banner->titleLabel()->text(), suggestion.title);
    // Left to detect the format itself, a QLabel could render a title that looks like markup;
    // plain text shows it literally.
    EXPECT_EQ(banner->titleLabel()->textFormat(), Qt::PlainText);
    ASSERT_TRUE(test::pumpUntil(
        [&] {
            // value() yields a default entry while the id is unknown, so polling early is
            // harmless.
            return engine.lifecycleManager().suggestions().value(suggestion.id).state.kind ==
                   SuggestionState::Kind::dispatched;
        },
        kPatienceMs))
        << "what was shown counts as delivered";

    QTest::mouseClick(banner->acceptButton(), Qt::LeftButton);
    EXPECT_FALSE(banner->isVisible());
    EXPECT_EQ(vm().userInput(), suggestion.prompt);
    EXPECT_TRUE(messages().isEmpty()) << "the user sends, not the banner";
    ASSERT_FALSE(engine.lifecycleManager().history().isEmpty());
    EXPECT_EQ(engine.lifecycleManager().history().first().state, SuggestionState::accepted());
    ASSERT_FALSE(engine.preferenceLearner().records().isEmpty());
    EXPECT_EQ(engine.preferenceLearner().records().last().action, PreferenceRecord::UserAction::accepted);

    // Dismiss answers the other way.
    const ProactiveSuggestion second = SuggestionFactory::branchStale(12, appClock->now());
    engine.enqueue(second);
    // Visibility alone would not tell which suggestion is shown; the id ties the dismissal below
    // to the second one.
    ASSERT_TRUE(
        test::pumpUntil([&] { return banner->isVisible() && banner->shownId() == second.id; }, kPatienceMs));
    // Every channel has answered (the desktop notification too), so none is
    // left waiting when the app goes.
    ASSERT_TRUE(test::pumpUntil(
        [&] {
            return engine.lifecycleManager().suggestions().value(second.id).state.kind ==
                   SuggestionState::Kind::dispatched;
        },
        kPatienceMs));
    QTest::mouseClick(banner->dismissButton(), Qt::LeftButton);
    // The two logs run in opposite directions: history puts the newest first, the learner's
    // records put it last. After accept and then dismiss, history.first() and records.last() both
    // describe the dismissal.
    EXPECT_EQ(engine.lifecycleManager().history().first().state, SuggestionState::dismissed());
    EXPECT_EQ(engine.preferenceLearner().records().last().action, PreferenceRecord::UserAction::dismissed);
}

TEST_F(ControlsDesktopTest, EachPerceptionSwitchFlipsItsServiceInTheRunningApp) {
    launch();
    app->openWindow(WindowOpener::kSettingsWindow);
    SettingsWindow* settings = app->settingsWindow();
    ASSERT_NE(settings, nullptr);
    settings->selectTab(SettingsTab::brain);
    BrainSettingsView* brain = nullptr;
    // The cast gives null until the tab's content is the brain page, so the wait ends with a
    // usable pointer.
    ASSERT_TRUE(test::pumpUntil(
        [&] { return (brain = qobject_cast<BrainSettingsView*>(settings->tabContent())); }, kPatienceMs));
    BrainAdvancedCard& card = brain->advancedCard();
    AmbientMonitor& ambient = app->state().ambientMonitor();
    ProactiveEngine& proactive = app->state().proactiveEngine();
    AdversarialReviewEngine& review = vm().adversarialReview();
    // flip() dereferences these rows unchecked, so a missing one must end the test here.
    ASSERT_TRUE(card.appTrackingRow() && card.clipboardRow() && card.windowTitlesRow() &&
                card.proactiveRow() && card.reviewRow());
    ASSERT_TRUE(ambient.isMonitoring()) << "the start-up steps start the monitor";

    // Returns the state after the click, so an expectation also pins the state before it: true
    // means the switch was off. Clipboard, app tracking and window titles thus start off, while
    // the proactive engine and the review start on. A second call would flip the switch back.
    const auto flip = [](FlagRow* row) {
        row->toggle().click();
        return row->toggle().isChecked();
    };
    // The monitor's sources start at once, not at the next launch.
    EXPECT_TRUE(flip(card.clipboardRow()));
    EXPECT_TRUE(ambient.clipboardMonitorEnabled());
    EXPECT_EQ(app->state().defaults().boolean(AmbientMonitor::kClipboardKey), true);
    QGuiApplication::clipboard()->setText(u"let total = sum(values); return total;"_s);
    ASSERT_TRUE(test::pumpUntil(
        [&] {
            // The harness clock stands still by itself, so each pass moves it one poll interval
            // until the monitor has read the clipboard. Waiting in real time would not bring the
            // poll about.
            harness.clock.advance(AmbientMonitor::kClipboardPoll);
            return !ambient.recentEvents().isEmpty();
        },
        kPatienceMs));
    // Checked before app tracking and window titles are switched on, so an event from those
    // sources cannot be taken for the clipboard's.
    EXPECT_EQ(ambient.recentEvents().first().type, AmbientContextEvent::EventType::clipboardChange);

    EXPECT_TRUE(flip(card.appTrackingRow()));
    EXPECT_TRUE(ambient.appTrackingEnabled());
    EXPECT_EQ(ambient.appTrackingUnavailable(), std::nullopt) << "the desktop has a window manager";
    EXPECT_TRUE(flip(card.windowTitlesRow()));
    EXPECT_EQ(app->state().defaults().boolean(AmbientMonitor::kWindowTitleKey), true);
    ASSERT_TRUE(test::pumpUntil([&] { return !ambient.currentWindowTitle().isEmpty(); }, kPatienceMs));
    // What the screen's observations record.
    EXPECT_EQ(app->state().eyes().windowTitle(), ambient.currentWindowTitle());
    // Switching off must also drop the title already held, both in the monitor and in what the
    // observations read; no wait is allowed for it.
    EXPECT_FALSE(flip(card.windowTitlesRow()));
    EXPECT_TRUE(ambient.currentWindowTitle().isEmpty());
    EXPECT_TRUE(app->state().eyes().windowTitle().isEmpty());

    ASSERT_TRUE(proactive.isRunning());
    EXPECT_FALSE(flip(card.proactiveRow()));
    EXPECT_FALSE(proactive.isEnabled());
    EXPECT_FALSE(proactive.isRunning());
    // Switching back on has to restart the engine within the same session, not merely store the
    // flag.
    EXPECT_TRUE(flip(card.proactiveRow()));
    EXPECT_TRUE(proactive.isRunning());

    ASSERT_TRUE(review.isEnabled());
    EXPECT_FALSE(flip(card.reviewRow()));
    EXPECT_FALSE(review.isEnabled());
    EXPECT_EQ(app->state().defaults().boolean(AdversarialReviewEngine::kEnabledKey), false);
    settings->close();
}

TEST_F(ControlsDesktopTest, TheMicrophoneWithoutADeviceSaysWhy) {
    // The notice under test appears for want of an input device, so a machine that has one cannot
    // show it.
    if (!QMediaDevices::audioInputs().isEmpty()) {
        GTEST_SKIP() << "this desktop has an audio input";
    }
    ContentView& content = launch();
    ChatInputView& composer = content.chatColumn().composerSection().composer();
    // The button stays enabled without a device; the click is what brings up the reason, and a
    // disabled button would swallow it.
    ASSERT_TRUE(composer.voiceButton().isEnabled()) << "dictation is installed (scripts/setup)";
    QTest::mouseClick(&composer.voiceButton(), Qt::LeftButton);
    ASSERT_TRUE(test::pumpUntil([&] { return composer.voiceNotice().isVisible(); }, kPatienceMs));
    EXPECT_TRUE(composer.voiceNotice().text().contains(u"no audio input device"_s));
    EXPECT_EQ(composer.voiceButton().toolTip(), composer.voiceNotice().text());
}

} // namespace
} // namespace tolva
