// The streaming row and its pieces in virtual time: the status line's texts,
// the cursor's blink, the pulse, the thinking indicator's count and panel.
#include "engine/chat_view_model_harness.h"
#include "os/freed_memory.h"
#include "support/event_wait.h"
#include "support/paint_counter.h"
#include "ui/chat/gradual_teardown.h"
#include "ui/chat/markdown_text_view.h"
#include "ui/chat/message_row_style.h"
#include "ui/chat/premium_streaming_row.h"
#include "ui/chat/thinking_indicator_view.h"
#include "ui/kit/frowny_face_logo.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"
#include "ui/shown_picture.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QThreadPool>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace tolva {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Phase = StreamMetrics::StreamPhase;

// Drives the streaming row's widgets by hand through a virtual clock and reads back texts,
// opacities, sizes and pixels, so no result waits on real animation time. The first two tests
// check pure text functions and need no fixture; the others share a harness, a view model and a
// theme. Time moves when a test calls advance, and event rounds then let posted layout, paint and
// delete work run before anything is read. Several tests compare what the window shows with a
// fresh grab of the same widget, pixel for pixel.
TEST(StreamingText, ElapsedAndRate) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Seconds are cut, not rounded: 59.99 gives "59s" and 3599.5 gives "59m 59s". Minutes are
    // never folded into hours, so 3725 is 62 * 60 + 5 and reads "62m 5s". NaN, infinity and a
    // number as large as 1e300 give an empty text.
    const std::pair<double, QString> elapsed[] = {
        {0, u"0s"_s},     {0.4, u"0s"_s},    {59.99, u"59s"_s},      {60, u"1m 0s"_s},
        {65, u"1m 5s"_s}, {75, u"1m 15s"_s}, {3599.5, u"59m 59s"_s}, {3725, u"62m 5s"_s},
        {nan, QString()}, {inf, QString()},  {1e300, QString()},
    };
    for (const auto& [seconds, text] : elapsed) {
        EXPECT_EQ(StreamingText::formatElapsed(seconds), text) << seconds;
    }
    // The sign is judged before the fraction is cut: 0.7 is above zero and reads "0 tok/s", while
    // an exact 0 gives no text at all, like negative and non-finite rates.
    const std::pair<double, QString> rates[] = {
        {42.9, u"42 tok/s"_s}, {0.7, u"0 tok/s"_s}, {0, QString()},
        {-3, QString()},       {nan, QString()},    {inf, QString()},
    };
    for (const auto& [rate, text] : rates) {
        EXPECT_EQ(StreamingText::formatRate(rate), text) << rate;
    }
}

TEST(StreamingStatusLine, TextByPhaseRateAndTime) {
    // A part that has no text takes its separator with it: streaming at rate 42.9 with time 3.2
    // shows three parts, rate 0 drops the middle one, and an infinite rate at time 0 leaves the
    // bare word. Tool use ignores the rate of 9 it is given, and an error shows its message
    // without rate or time.
    const struct {
        Phase phase;
        double rate;
        double elapsed;
        QString text;
    } cases[] = {
        {Phase::idle(), 10, 3, QString()},
        {Phase::waiting(), 0, 0, u"Thinking..."_s},
        {Phase::streaming(), 42.9, 3.2, u"Generating \u00B7 42 tok/s \u00B7 3s"_s},
        {Phase::streaming(), 0, 3.2, u"Generating \u00B7 3s"_s},
        {Phase::streaming(), 0.7, 0, u"Generating \u00B7 0 tok/s"_s},
        {Phase::streaming(), std::numeric_limits<double>::infinity(), 0, u"Generating"_s},
        {Phase::toolUse(), 9, 65, u"Running tools \u00B7 1m 5s"_s},
        {Phase::toolUse(), 9, 0, u"Running tools"_s},
        {Phase::complete(), 9, 12.3, u"Done in 12s"_s},
        {Phase::complete(), 9, 0, u"Done"_s},
        {Phase::error(u"connection lost"_s), 9, 4, u"Error: connection lost"_s},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StreamingStatusLine::statusText(c.phase, c.rate, c.elapsed), c.text)
            << c.text.toStdString();
    }
    // A stream that has carried only thinking so far.
    EXPECT_EQ(StreamingStatusLine::statusText(Phase::streaming(), 42.9, 3.2, true),
              u"Thinking \u00B7 42 tok/s \u00B7 3s"_s);
    // The thinking flag changes the streaming wording and not the finished one: 12.3 seconds still
    // reads "Done in 12s".
    EXPECT_EQ(StreamingStatusLine::statusText(Phase::complete(), 9, 12.3, true), u"Done in 12s"_s);
}

// The order of the members matters: the view model and the theme are built from the harness, and
// blocks holds a pointer to the theme. They are destroyed in reverse, so nothing outlives what it
// refers to.
class StreamingRowTest : public testing::Test {
protected:
    test::ViewModelHarness harness;
    ChatViewModel& viewModel = harness.start();
    ThemeManager theme{harness.defaults};
    BlockViewContext blocks{.theme = &theme};
};

TEST_F(StreamingRowTest, TheCursorBlinksAndTheDotPulsesWhileShown) {
    StreamingCursorView cursor(theme, 16, 2, harness.clock);
    // The corner radius is half the cursor's width: 2 gives 1.0 and 1.5 gives 0.75, whatever the
    // height.
    EXPECT_DOUBLE_EQ(cursor.cornerRadius(), 1.0);
    EXPECT_DOUBLE_EQ(StreamingCursorView(theme, 14, 1.5, harness.clock).cornerRadius(), 0.75);
    cursor.show();
    EXPECT_DOUBLE_EQ(cursor.opacity(), 0.9);
    // One blink takes a second: down from 0.9 to 0.15 in the first half, back to 0.9 in the
    // second.
    harness.clock.advance(500ms);
    EXPECT_NEAR(cursor.opacity(), 0.15, 1e-9);
    harness.clock.advance(500ms);
    EXPECT_NEAR(cursor.opacity(), 0.9, 1e-9);
    // A quarter second into the next blink the opacity must lie strictly between the two ends,
    // which shows that it fades rather than switches. The exact value is left open, so the easing
    // curve may change.
    harness.clock.advance(250ms);
    EXPECT_GT(cursor.opacity(), 0.15);
    EXPECT_LT(cursor.opacity(), 0.9);

    QWidget dot;
    PulseModifier pulse(dot, harness.clock);
    dot.show();
    harness.clock.advance(800ms);
    // A dot 6 wide grows to 7.8, a scale of 1.3, at 800 ms, where its opacity is down to 0.5.
    // Another 800 ms bring the scale back to 1.0.
    EXPECT_NEAR(6 * pulse.scale(), 7.8, 1e-9);
    EXPECT_NEAR(pulse.opacity(), 0.5, 1e-9);
    harness.clock.advance(800ms);
    EXPECT_NEAR(pulse.scale(), 1.0, 1e-9);
    // Hidden, it stops; shown anew, it starts from the beginning.
    harness.clock.advance(400ms);
    // The clock stands 400 ms into a pulse here, so a pulse that merely resumed would not read
    // exactly 1.0. The clock does not move between show and the check.
    dot.hide();
    dot.show();
    EXPECT_DOUBLE_EQ(pulse.scale(), 1.0);
}

// The text itself clear, so that only the sweep is drawn: it lights the glyphs
// inside its band and nothing around or beyond them.
TEST_F(StreamingRowTest, TheSweepShowsOnlyInsideTheGlyphsOfItsBand) {
    // With from and to both 0 the sweep does not travel: its band, 60 wide, stays centred on the
    // label, reaching 30 to each side of the middle.
    ShimmerLabel label(theme, Typography::captionSmallMedium(),
                       {.band = 60, .accentOpacity = 1.0, .from = 0, .to = 0}, harness.clock);
    label.setText(u"Generating \u00B7 42 tok/s \u00B7 3s"_s);
    label.setColor(Qt::transparent);
    label.resize(label.sizeHint());
    label.show();
    const QImage drawn = label.grab().toImage();
    // The corner pixel stands for the background, which works because the text is transparent and
    // the corner lies outside the band.
    const QRgb background = drawn.pixel(0, 0);
    const double ratio = drawn.devicePixelRatio();
    // The band is in logical units and the image in device pixels, hence the ratio. Floor on the
    // left and ceil on the right keep pixels the band covers only in part inside the bounds.
    const int bandLeft = int(std::floor((label.width() / 2.0 - 30) * ratio));
    const int bandRight = int(std::ceil((label.width() / 2.0 + 30) * ratio));
    int lit = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            if (drawn.pixel(x, y) != background) {
                ++lit;
                EXPECT_GE(x, bandLeft);
                EXPECT_LT(x, bandRight);
            }
        }
    }
    // Without this an image with nothing drawn would pass, since the bounds above are checked for
    // lit pixels alone.
    EXPECT_GT(lit, 0);
    // Glyphs, not the band's whole box.
    EXPECT_LT(lit, (bandRight - bandLeft) * drawn.height() / 2);
}

// A frame of the sweep repaints only the band where it was and where it goes:
// frame after frame, with the text changing under it, the screen shows what
// painting the line afresh gives.
TEST_F(StreamingRowTest, TheSweepShowsWhatAFreshPaintShows) {
    QWidget window;
    window.setGeometry(100, 50, 260, 40);
    auto* label =
        new ShimmerLabel(theme, Typography::captionSmallMedium(),
                         {.band = 60, .accentOpacity = 1.0, .from = -120, .to = 300}, harness.clock, &window);
    label->setColor(Qt::darkGray);
    label->setText(u"Generating \u00B7 42 tok/s \u00B7 3s"_s);
    label->move(10, 10);
    label->resize(label->sizeHint());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    int banded = 0;
    // Past one whole sweep, a piece of it with the band inside the line.
    for (int frame = 0; frame < 60; ++frame) {
        if (frame % 7 == 3) {
            // The text changes at frames 3, 10, 17 and so on up to 59, giving rates from 43 to 99.
            // The label is not resized, so both pictures keep the same size.
            label->setText(u"Generating \u00B7 %1 tok/s \u00B7 3s"_s.arg(40 + frame));
        }
        harness.clock.advance(ShownAnimation::kFrame);
        for (int round = 0; round < 5; ++round) {
            QCoreApplication::processEvents();
        }
        const QRect area(label->mapTo(&window, QPoint()), label->size());
        // This reads what reached the window through partial repaints, while the label's own grab
        // below paints it whole. Both are converted to RGB32 because images of different formats
        // never compare equal.
        const QImage shown = window.screen()
                                 ->grabWindow(window.winId())
                                 .toImage()
                                 .convertToFormat(QImage::Format_RGB32)
                                 .copy(area);
        const QImage fresh = label->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_TRUE(shown == fresh) << "at frame " << frame;
        // The band's centre is the label's middle plus the sweep's offset. Counting the frames
        // where it lies inside the line keeps the test from passing on frames that show plain
        // text.
        const double centre = label->width() / 2.0 + label->offset();
        banded += centre > 0 && centre < label->width() ? 1 : 0;
    }
    EXPECT_GT(banded, 5);
}

// The cursor's blink, the dot's pulse and the label's sweep are drawn each from
// itself over the row's fill, not from the row: frame after frame the row is
// not painted, and the window shows what painting the row whole shows, in a
// light theme and a dark one.
TEST_F(StreamingRowTest, ItsAnimationsAreDrawnAloneOverTheRowsFill) {
    StreamMetrics& metrics = *viewModel.streamMetrics();
    QWidget window;
    window.setGeometry(100, 50, 560, 200);
    // The window is the row's parent and deletes it, so the row needs no owner of its own here.
    auto* row = new PremiumStreamingRow(theme, viewModel, blocks, u"Here it **is**"_s, AgentMode::plan,
                                        metrics, harness.clock, nullptr, &window);
    metrics.setPhase(Phase::streaming());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const auto settle = [&] {
        for (int round = 0; round < 5; ++round) {
            QCoreApplication::processEvents();
        }
    };
    StreamingStatusLine& line = row->statusLine();
    QWidget* label = &line.label();
    for (const AppTheme look : {AppTheme::light, AppTheme::dark}) {
        theme.setTheme(look);
        window.setPalette(appearancePalette(theme.colorScheme(), QApplication::palette()));
        row->resize(560, row->sizeHint().height());
        // Lets the streamed markdown come to rest before painting is counted.
        harness.clock.advance(MarkdownTextView::kStreamingRest);
        settle();
        // The counters are made after the theme change and the resize have settled, since both may
        // paint the row and would spoil the expected zero.
        const test::PaintCounter rowPaints(*row);
        const test::PaintCounter cursorPaints(*row->cursor());
        const test::PaintCounter linePaints(line);
        const test::PaintCounter labelPaints(*label);
        // A whole sweep and more.
        for (int frame = 0; frame < 50; ++frame) {
            harness.clock.advance(ShownAnimation::kFrame);
            settle();
        }
        EXPECT_GT(cursorPaints.paints, 0);
        EXPECT_GT(linePaints.paints, 0);
        EXPECT_GT(labelPaints.paints, 0);
        // This must come before the row's grab below, which makes the row paint itself.
        EXPECT_EQ(rowPaints.paints, 0);
        const QImage shown = window.screen()
                                 ->grabWindow(window.winId())
                                 .toImage()
                                 .convertToFormat(QImage::Format_RGB32)
                                 .copy(row->geometry());
        EXPECT_TRUE(shown == row->grab().toImage().convertToFormat(QImage::Format_RGB32));
        // Beside the bar, the row's own fill; the cursor's corner and the line's
        // far end lie outside what they draw.
        const QRgb fill = shown.pixel(2, row->height() / 2);
        EXPECT_EQ(QColor(fill), row->palette().color(QPalette::Base));
        EXPECT_EQ(shown.pixel(row->cursor()->mapTo(row, QPoint(0, 0))), fill);
        EXPECT_EQ(shown.pixel(line.mapTo(row, QPoint(line.width() - 1, 0))), fill);
        EXPECT_EQ(shown.pixel(label->mapTo(row, QPoint(label->width() - 1, 0))), fill);
    }
}

TEST_F(StreamingRowTest, ThinkingCountsWhileActiveKeepsItsValueAndCountsAfreshWhenItStartsAgain) {
    ThinkingIndicatorView thinking(theme, u"Looking at the build files."_s, true, harness.clock);
    thinking.show();
    EXPECT_EQ(thinking.elapsedLabel().text(), u"0s"_s);
    EXPECT_TRUE(thinking.ellipsis().isVisible());
    harness.clock.advance(75s);
    EXPECT_EQ(thinking.elapsedLabel().text(), u"1m 15s"_s);
    thinking.toggle();
    EXPECT_TRUE(thinking.panel().isVisible());
    // The clock stands at 75 s when thinking ends; the 10 s that follow must not reach the label,
    // which stays at "1m 15s".
    thinking.setActive(false);
    EXPECT_FALSE(thinking.isExpanded()) << "the panel closes when thinking ends";
    EXPECT_FALSE(thinking.panel().isVisible());
    EXPECT_FALSE(thinking.ellipsis().isVisible());
    harness.clock.advance(10s);
    EXPECT_EQ(thinking.elapsedLabel().text(), u"1m 15s"_s);
    // Starting again drops the old count: 2 s later the label reads "2s", not the 1m 17s that
    // adding to the kept 75 s would give.
    thinking.setActive(true);
    harness.clock.advance(2s);
    EXPECT_EQ(thinking.elapsedLabel().text(), u"2s"_s);
}

TEST_F(StreamingRowTest, ThinkingLeftOverOrEmptyOpensNoPanelAndALongTextScrolls) {
    // Built inactive, the indicator never starts counting, so 3 s of clock time leave it at "0s".
    ThinkingIndicatorView leftOver(theme, QString(), false, harness.clock);
    leftOver.show();
    harness.clock.advance(3s);
    EXPECT_EQ(leftOver.elapsedLabel().text(), u"0s"_s);
    EXPECT_FALSE(leftOver.ellipsis().isVisible());
    leftOver.toggle();
    // Expanded and visible are separate states: toggling sets the first even with no text, while
    // the panel itself stays hidden.
    EXPECT_TRUE(leftOver.isExpanded());
    EXPECT_FALSE(leftOver.panel().isVisible()) << "no text, no panel";

    QStringList lines;
    for (int n = 0; n < 80; ++n) {
        lines.append(u"step %1 of the plan"_s.arg(n));
    }
    ThinkingIndicatorView longText(theme, lines.join(u'\n'), true, harness.clock);
    longText.resize(400, 600);
    longText.show();
    longText.toggle();
    // The layout has to run before the panel's height and scroll range mean anything. A range
    // above 0 shows that the 80 lines exceed the capped height.
    QCoreApplication::processEvents();
    EXPECT_LE(longText.panel().height(), ThinkingIndicatorView::kMaximumPanelHeight);
    EXPECT_GT(longText.panel().verticalScrollBar()->maximum(), 0);
}

TEST_F(StreamingRowTest, TheRowFollowsContentModeAndThinking) {
    StreamMetrics& metrics = *viewModel.streamMetrics();
    PremiumStreamingRow row(theme, viewModel, blocks, QString(), AgentMode::spec, metrics, harness.clock);
    row.show();
    EXPECT_FALSE(row.markdownView()->isVisible()) << "no text, no markdown and no cursor";
    EXPECT_FALSE(row.cursor()->isVisible());
    EXPECT_TRUE(row.statusLine().isVisible());
    EXPECT_EQ(row.logo().mood(), LogoMood::thinking);
    EXPECT_EQ(PremiumStreamingRow::modeColor(AgentMode::spec), SystemColor::teal());
    row.setAgentMode(AgentMode::fullStack);
    EXPECT_EQ(row.logo().mood(), LogoMood::happy);
    EXPECT_EQ(PremiumStreamingRow::modeColor(AgentMode::fullStack), SystemColor::green());

    EXPECT_EQ(row.thinking(), nullptr);
    // The header follows the view model's signals directly: it exists as soon as the setter
    // returns, with no event round between.
    viewModel.setIsThinking(true);
    ASSERT_NE(row.thinking(), nullptr);
    viewModel.setThinkingContent(u"Reading the tests first."_s);
    viewModel.setIsThinking(false);
    ASSERT_NE(row.thinking(), nullptr) << "kept while there is thinking to show";
    EXPECT_FALSE(row.thinking()->isActive());
    // The header goes once both reasons for it are gone, the thinking flag and the text. Code that
    // holds the pointer from thinking() must therefore ask for it again after such a change.
    viewModel.setThinkingContent(QString());
    EXPECT_EQ(row.thinking(), nullptr);

    row.setContent(u"Here **it** is"_s);
    EXPECT_TRUE(row.markdownView()->isVisible());
    EXPECT_TRUE(row.cursor()->isVisible());
    metrics.setPhase(Phase::waiting());
    EXPECT_EQ(row.statusLine().text(), u"Thinking..."_s);
}

// A long answer that becomes a message leaves the row as a row made empty
// would be, at once, and its views go in later rounds, after which what they
// held goes back to the system; an answer that streams again afterwards (a
// retried request) shows in the row as before.
TEST_F(StreamingRowTest, AnAnswerThatBecomesAMessageGivesWayAtOnceAndItsViewsGoLater) {
    QString answer;
    // Each turn adds a paragraph and a fenced code block, about 80 blocks in all, enough that the
    // check for more than 60 proves the answer was really built.
    for (int i = 0; i < 40; ++i) {
        answer += u"Paragraph %1 of the answer.\n\n```sh\nmake step%1\n```\n\n"_s.arg(i);
    }
    StreamMetrics& metrics = *viewModel.streamMetrics();
    const auto makeRow = [&](const QString& content) {
        auto row = std::make_unique<PremiumStreamingRow>(theme, viewModel, blocks, content, AgentMode::spec,
                                                         metrics, harness.clock);
        row->setFixedWidth(600);
        row->show();
        return row;
    };
    // Waits for pool work, then delivers its results, then sends deferred deletes explicitly,
    // because processEvents does not deliver those outside a running event loop. The rounds repeat
    // since one step can post work for the next.
    const auto settle = [] {
        for (int round = 0; round < 20; ++round) {
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    };
    const std::unique_ptr<PremiumStreamingRow> row = makeRow(answer);
    settle();
    ASSERT_GT(row->markdownView()->renderedBlocks().size(), 60);
    // These pointers turn null when the views are deleted, so the test can tell a view that is
    // hidden from one that is gone.
    const QPointer<MarkdownTextView> streamed = row->markdownView();
    const QPointer<QWidget> lastBlock = streamed->blockView(streamed->renderedBlocks().size() - 1);

    const int givenBack = FreedMemory::shared().givenBack();
    row->setContent(QString());
    settle();
    // Twenty rounds have passed but the virtual clock has not moved, so the teardown has not
    // begun: the row already has a new view while the old one is still alive.
    ASSERT_TRUE(streamed && lastBlock) << "the old views went at once";
    EXPECT_NE(row->markdownView(), streamed.data());
    EXPECT_FALSE(row->markdownView()->isVisible());
    EXPECT_FALSE(row->cursor()->isVisible());
    EXPECT_TRUE(streamed->visibleRegion().isEmpty()) << "the old answer shows";
    const std::unique_ptr<PremiumStreamingRow> empty = makeRow(QString());
    settle();
    EXPECT_EQ(row->sizeHint(), empty->sizeHint());
    // Both rows take their own size hint, checked equal above, so that the two pictures can be
    // compared as a whole.
    for (QWidget* shown : {static_cast<QWidget*>(row.get()), static_cast<QWidget*>(empty.get())}) {
        shown->resize(shown->sizeHint());
    }
    settle();
    EXPECT_EQ(row->grab().toImage(), empty->grab().toImage());

    harness.clock.advance(GradualTeardown::kFirstRoundDelay);
    // Advancing by 0 ms runs timers that are already due, which lets the teardown go on round by
    // round. The limit of 100 makes a teardown that never ends fail below instead of hanging.
    for (int round = 0; round < 100 && streamed; ++round) {
        harness.clock.advance(0ms);
        settle();
    }
    EXPECT_FALSE(streamed) << "the old answer was never deleted";
    EXPECT_FALSE(lastBlock);
    // The count is waited for rather than read once, as it may rise only after the last view has
    // gone.
    EXPECT_TRUE(test::waitUntil([&] { return FreedMemory::shared().givenBack() > givenBack; }))
        << "what the old answer held stayed with the process";

    row->setContent(u"Tried **again**"_s);
    harness.clock.advance(MarkdownTextView::kStreamingRest);
    settle();
    EXPECT_TRUE(row->markdownView()->isVisible());
    EXPECT_TRUE(row->cursor()->isVisible());
    EXPECT_EQ(row->markdownView()->text(), u"Tried **again**"_s);
    // A single block shows that nothing of the earlier answer came back with the new text.
    EXPECT_EQ(row->markdownView()->renderedBlocks().size(), 1);
}

TEST_F(StreamingRowTest, Screenshot) {
    const QString folder = QCoreApplication::applicationDirPath() + u"/screenshots"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    StreamMetrics& metrics = *viewModel.streamMetrics();
    theme.setTheme(AppTheme::light);
    // Thinking is set before the row is made, so the row must pick up the header from the model's
    // present state and not from a change signal.
    viewModel.setIsThinking(true);
    viewModel.setThinkingContent(u"The failing test reads the config before the fixture writes it."_s);
    PremiumStreamingRow row(theme, viewModel, blocks,
                            u"The fixture writes **after** the read, so move the write "
                            u"into `SetUp`:"_s,
                            AgentMode::fullStack, metrics, harness.clock);
    metrics.setPhase(Phase::streaming());
    row.setPalette(appearancePalette(theme.colorScheme(), QApplication::palette()));
    row.resize(560, row.sizeHint().height());
    row.show();
    harness.clock.advance(MarkdownTextView::kStreamingRest);
    harness.clock.advance(3s);
    for (int i = 0; i < 4; ++i) {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }
    harness.clock.advance(1s);
    QCoreApplication::processEvents();
    // The height is taken again now that the text has been laid out, and from the width where the
    // row's height depends on it; the size set before showing could cut the picture off.
    row.resize(560, row.hasHeightForWidth() ? row.heightForWidth(560) : row.sizeHint().height());
    QCoreApplication::processEvents();
    const QImage picture = row.grab().toImage();
    test::expectPictureShows(row, picture, {u"Thinking"_s, u"so move the write"_s});
    EXPECT_TRUE(picture.save(folder + u"/streaming_row.png"_s));
}

} // namespace
} // namespace tolva
