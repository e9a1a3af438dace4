/*
 * Checks the banner shown when a streamed answer breaks off, at two levels. The first fixture
 * scripts a real run whose stream ends in an error, builds the banner from what the view model
 * then holds, and clicks its buttons to see the effect on the view model, the requests and the
 * messages. There the run has to finish before the banner is made, since the error and the partial
 * text are read once at that point. The second fixture constructs the view directly with chosen
 * strings and checks its own widgets and signals.
 */
#include "engine/agent_scenario.h"
#include "support/qt_printers.h"
#include "ui/chat/markdown_text_view.h"
#include "ui/chat/stream_error_banner.h"
#include "ui/kit/theme_manager.h"

#include <QAbstractButton>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using test::ScriptedResponse;
using test::SseScript;

// The banner as the message list places it, over a real run that broke off.
class StreamErrorBannerTest : public test::AgentScenario {
protected:
    // The banner goes first because its signal handlers capture this fixture and call vm(); the
    // runs are then finished while the scenario is still set up.
    void TearDown() override {
        banner.reset();
        EXPECT_TRUE(finishRuns());
        AgentScenario::TearDown();
    }

    // An answer that streams `text` and then reports a failure that is not retried.
    static ScriptedResponse brokenOffAfter(const QString& text) {
        QByteArray body = SseScript().text(text).response().body();
        // Cuts the closing 14 bytes so that the error event ends the stream in place of the done
        // marker. chop() does not look at what it removes, so the scripted body has to end in
        // exactly this text.
        body.chop(QByteArray("data: [DONE]\n\n").size());
        body += "data: {\"error\":{\"message\":\"Invalid key\",\"code\":401}}\n\n";
        return ScriptedResponse::sse(body);
    }

    // The banner for the view model's stream error, wired as the message list wires it.
    void showBanner() {
        ASSERT_TRUE(vm().streamErrorMessage().has_value());
        banner = std::make_unique<StreamErrorView>(*theme, *vm().streamErrorMessage(),
                                                   vm().streamErrorPartialContent(), nullptr, h.clock);
        QObject::connect(banner.get(), &StreamErrorView::retryRequested,
                         [this] { StreamErrorActions::retry(vm()); });
        QObject::connect(banner.get(), &StreamErrorView::dismissRequested,
                         [this] { StreamErrorActions::dismiss(vm()); });
        banner->resize(600, 400);
        banner->show();
        // Lets work on the global pool finish first, so that the events it posted are already
        // queued when processEvents() runs.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }

    // Declared before the banner, which is built on *theme, so that it is destroyed after it.
    std::unique_ptr<ThemeManager> theme = std::make_unique<ThemeManager>(h.defaults);
    std::unique_ptr<StreamErrorView> banner;
};

TEST_F(StreamErrorBannerTest, KeepsThePartialAnswerAndRetrySendsAgain) {
    start();
    script(brokenOffAfter(QStringLiteral("Here is **half** of it")));
    // The second script answers the request that the retry click sends.
    script(SseScript::answer(QStringLiteral("The whole answer.")));
    send(QStringLiteral("Explain"));
    ASSERT_TRUE(finishRuns());
    showBanner();

    ASSERT_NE(banner->partialView(), nullptr);
    EXPECT_EQ(banner->partialView()->text(), QStringLiteral("Here is **half** of it"));
    EXPECT_EQ(banner->error(), QStringLiteral("Invalid key"));

    QTest::mouseClick(banner->retryButton(), Qt::LeftButton);
    // The click runs the retry handler directly, so these three checks see the state before the
    // second run is waited for.
    EXPECT_EQ(vm().streamErrorMessage(), std::nullopt);
    EXPECT_EQ(vm().streamErrorPartialContent(), std::nullopt);
    EXPECT_EQ(vm().errorMessage(), std::nullopt);
    ASSERT_TRUE(finishRuns());
    // One request from send() and one from the click: the failure itself caused none.
    EXPECT_EQ(chatRequests().size(), 2);
    // The retry replaced the kept partial answer with the new one.
    EXPECT_EQ(test::shapeOf(messages()), (QStringList{QStringLiteral("user"), QStringLiteral("assistant")}));
    EXPECT_EQ(messages().last().content, QStringLiteral("The whole answer."));
}

TEST_F(StreamErrorBannerTest, DismissClearsTheErrorAndSendsNothing) {
    start();
    script(brokenOffAfter(QStringLiteral("Partly")));
    send(QStringLiteral("Explain"));
    ASSERT_TRUE(finishRuns());
    showBanner();

    QTest::mouseClick(banner->dismissButton(), Qt::LeftButton);
    EXPECT_EQ(vm().streamErrorMessage(), std::nullopt);
    EXPECT_EQ(vm().streamErrorPartialContent(), std::nullopt);
    EXPECT_EQ(vm().errorMessage(), std::nullopt);
    EXPECT_EQ(chatRequests().size(), 1);
}

// The banner alone, without a run.
class StreamErrorViewTest : public testing::Test {
protected:
    test::TemporaryHome home;
    // The order of these members matters: the defaults need the home's path and the theme needs
    // the defaults.
    UserDefaults defaults{home.file(QStringLiteral("config/defaults.json"))};
    ThemeManager theme{defaults};
};

TEST_F(StreamErrorViewTest, WithoutAPartialAnswerOnlyTheBannerShows) {
    // An absent partial answer and one present but null must give the same result.
    for (const std::optional<QString>& partial : {std::optional<QString>(), std::optional(QString())}) {
        StreamErrorView view(theme, QStringLiteral("boom"), partial);
        EXPECT_EQ(view.partialView(), nullptr);
    }
}

TEST_F(StreamErrorViewTest, DetailsToggleShowsTheSelectableErrorVerbatim) {
    StreamErrorView view(theme, QStringLiteral("<b>HTTP 500</b>"), std::nullopt);
    // isVisible() is true only when the parents are shown too, so without this the first check
    // would pass whatever the label's state.
    view.show();
    EXPECT_FALSE(view.detailsLabel()->isVisible());

    QTest::mouseClick(view.detailsToggle(), Qt::LeftButton);
    EXPECT_TRUE(view.isExpanded());
    EXPECT_TRUE(view.detailsLabel()->isVisible());
    EXPECT_EQ(view.detailsLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(view.detailsLabel()->text(), QStringLiteral("<b>HTTP 500</b>"));
    EXPECT_TRUE(view.detailsLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);

    QTest::mouseClick(view.detailsToggle(), Qt::LeftButton);
    EXPECT_FALSE(view.detailsLabel()->isVisible());
}

TEST_F(StreamErrorViewTest, AnnouncesOnEveryShowingAndNotOnExpanding) {
    StreamErrorView view(theme, QString(), std::nullopt);
    QSignalSpy announced(&view, &StreamErrorView::announced);
    QSignalSpy retries(&view, &StreamErrorView::retryRequested);
    view.show();
    view.setExpanded(true);
    view.hide();
    view.show();
    // Two showings give two announcements; expanding in between adds none. The empty error leaves
    // just the prefix.
    ASSERT_EQ(announced.size(), 2);
    EXPECT_EQ(announced[0][0].toString(), QStringLiteral("Stream interrupted: "));

    // No guard against repeated clicks.
    QTest::mouseClick(view.retryButton(), Qt::LeftButton);
    QTest::mouseClick(view.retryButton(), Qt::LeftButton);
    EXPECT_EQ(retries.size(), 2);
}

} // namespace
} // namespace tolva
