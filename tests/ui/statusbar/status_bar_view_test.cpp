/*
 * Checks the status bar in two layers: the static StatusBarView rules that turn a state into text,
 * symbol and colour, and a live bar wired to a view model, theme manager, advisor and connection
 * monitor. The fixture tests change a source, by a setter, a click, or a reading followed by a
 * clock step, and then read the chips that should have followed. The screenshot test also writes
 * images to disk.
 */
#include "engine/chat_view_model_harness.h"
#include "support/event_wait.h"
#include "support/paint_counter.h"
#include "ui/chat/message_row_style.h"
#include "ui/chat/mode_select_card.h"
#include "ui/kit/color.h"
#include "ui/kit/spinner.h"
#include "ui/kit/theme_manager.h"
#include "ui/statusbar/performance_advisor.h"
#include "ui/statusbar/status_bar_popovers.h"
#include "ui/statusbar/status_bar_view.h"
#include "ui/statusbar/status_chip.h"

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using Kind = ConnectionMonitor::Status::Kind;

// memory() is empty, which the advisor rates as normal, so pressure in these tests comes from heat
// alone. The starting 100 MiB lies below the 500 MB limit and keeps the memory chip hidden.
class SetReadings final : public PerformanceReadings {
public:
    ThermalState thermalState() const override { return thermal; }
    MemoryReading memory() const override { return {}; }
    std::optional<quint64> residentBytes() const override { return resident; }
    quint64 physicalMemoryBytes() const override { return 16ULL << 30; }

    ThermalState thermal = ThermalState::nominal;
    std::optional<quint64> resident = 100ULL << 20;
};

// Resolves a theme colour against a default QPalette, so an expected value needs no widget.
QColor fixed(const ThemeColor& color) {
    return color.resolved(QPalette());
}

TEST(StatusBarRules, ConnectionTextAndColour) {
    struct Case {
        const char* name;
        bool loading;
        ConnectionMonitor::Status status;
        QString text;
        QColor color;
    };
    // Loading is paired with a disconnected status because it has to win over it in both text and
    // colour. The degraded status carries its own reason, which is appended to the label.
    const Case cases[] = {
        {"streaming wins over disconnected", true, ConnectionMonitor::Status::disconnected(),
         QStringLiteral("Streaming..."), fixed(Color::accentGreen())},
        {"connected", false, ConnectionMonitor::Status::connected(), QStringLiteral("Connected"),
         fixed(Color::accentGreen())},
        {"disconnected", false, ConnectionMonitor::Status::disconnected(), QStringLiteral("Disconnected"),
         QColor(0xFF, 0x3B, 0x30)},
        {"checking", false, ConnectionMonitor::Status::checking(), QStringLiteral("Checking..."),
         fixed(Color::accentOrange())},
        {"degraded", false, ConnectionMonitor::Status::degraded(QStringLiteral("Rate limited")),
         QStringLiteral("Degraded: Rate limited"), fixed(Color::accentOrange())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StatusBarView::Connection shown = StatusBarView::connection(c.loading, c.status);
        EXPECT_EQ(shown.text, c.text);
        EXPECT_EQ(shown.color, c.color);
    }
}

TEST(StatusBarRules, ConfidenceMemoryAndModeLooks) {
    // The percentage is cut off, not rounded: 0.726 gives 72%, and 0.999 gives 99%, so a score
    // just short of full does not read as 100%.
    const std::pair<double, const char*> scores[] = {
        {1.0, "100%"}, {0.999, "99%"}, {0.726, "72%"}, {0, "0%"}};
    for (const auto& [score, text] : scores) {
        EXPECT_EQ(StatusBarView::confidencePercent(score), QString::fromLatin1(text)) << score;
    }
    EXPECT_EQ(StatusBarView::confidenceLook(ConfidenceLevel::veryHigh).symbol,
              QStringLiteral("checkmark.shield.fill"));
    EXPECT_EQ(StatusBarView::confidenceLook(ConfidenceLevel::moderate).name, QStringLiteral("Moderate"));
    EXPECT_EQ(StatusBarView::confidenceLook(ConfidenceLevel::veryLow).name, QStringLiteral("Very Low"));

    // The size limit is strict: 500 stays hidden and 500.1 shows. Pressure, the first argument,
    // shows the chip even at 10.
    EXPECT_FALSE(StatusBarView::showsMemoryChip(false, 500));
    EXPECT_TRUE(StatusBarView::showsMemoryChip(false, 500.1));
    EXPECT_TRUE(StatusBarView::showsMemoryChip(true, 10));
    EXPECT_EQ(StatusBarView::memorySymbol(ThermalState::critical), QStringLiteral("thermometer.sun.fill"));
    EXPECT_EQ(StatusBarView::memorySymbol(ThermalState::serious), QStringLiteral("thermometer.high"));
    EXPECT_EQ(StatusBarView::memorySymbol(ThermalState::fair), QStringLiteral("memorychip"));

    EXPECT_EQ(StatusBarView::modeTooltip(AgentMode::fullStack),
              QStringLiteral("Build mode \u2014 Builds complete features end-to-end across the full stack. "
                             "Click for modes; \u21E7\u21E5 cycles."));
    EXPECT_EQ(StatusBarView::modeLook(AgentMode::plan).symbol, QStringLiteral("list.bullet.clipboard"));
    EXPECT_EQ(StatusBarView::modeLook(AgentMode::spec).name, QStringLiteral("Spec"));
}

// Members are built in the order written. The bar comes last because it is given the view model,
// theme, advisor and connection, and so it is also destroyed before them.
class StatusBarViewTest : public testing::Test {
protected:
    StatusBarViewTest() {
        bar.resize(900, 24);
        bar.show();
    }
    // isHidden() reports the widget's own hidden state. isVisible() would also be false when a
    // parent is not visible, which says nothing about the chip.
    static bool shown(const QWidget& widget) { return !widget.isHidden(); }

    test::ViewModelHarness harness;
    ChatViewModel& viewModel = harness.start();
    ThemeManager theme{harness.defaults};
    SetReadings readings;
    PerformanceAdvisor advisor{readings, harness.clock};
    StatusBarView bar{viewModel, theme, advisor, harness.connection};
};

TEST_F(StatusBarViewTest, TheGitChipNeedsAWorkingDirectory) {
    // Without a folder the chip is hidden and a request to open the shortcuts is refused, so the
    // popover does not open with no directory to work in.
    viewModel.setWorkingDirectory(QString());
    EXPECT_FALSE(shown(bar.gitChip()));
    bar.setShowGitShortcuts(true);
    EXPECT_FALSE(bar.showGitShortcuts());

    viewModel.setWorkingDirectory(harness.home.path());
    EXPECT_TRUE(shown(bar.gitChip()));
    EXPECT_EQ(bar.gitChip().text(), QStringLiteral("Git"));
    QTest::mouseClick(&bar.gitChip(), Qt::LeftButton);
    ASSERT_TRUE(bar.showGitShortcuts());
    EXPECT_EQ(bar.gitPopover()->workingDirectory(), harness.home.path());
    EXPECT_EQ(bar.gitPopover()->buttons().size(), 5);

    // Losing the folder closes the popover.
    viewModel.setWorkingDirectory(QString());
    EXPECT_FALSE(bar.showGitShortcuts());
}

TEST_F(StatusBarViewTest, TheMemoryChipShowsAboveFiveHundredMegabytesOrUnderPressure) {
    readings.resident = 500ULL << 20;
    harness.clock.advance(PerformanceAdvisor::kPollInterval);
    EXPECT_FALSE(shown(bar.memoryChip()));

    // The advisor hands on a size that moved by a megabyte at least.
    readings.resident = 499ULL << 20;
    // Going down to 499 first makes the next step 1.1 MiB. A move from 500 straight to 500.1 would
    // be under a megabyte, the advisor would not announce it, and the chip would stay hidden.
    harness.clock.advance(PerformanceAdvisor::kPollInterval);
    EXPECT_FALSE(shown(bar.memoryChip()));
    readings.resident = static_cast<quint64>(500.1 * (1 << 20));
    harness.clock.advance(PerformanceAdvisor::kPollInterval);
    ASSERT_TRUE(shown(bar.memoryChip()));
    EXPECT_EQ(bar.memoryChip().text(), QStringLiteral("500 MB"));
    EXPECT_EQ(bar.memoryChip().symbol(), QStringLiteral("memorychip"));
    EXPECT_EQ(bar.memoryChip().toolTip(), advisor.statusSummary());
    EXPECT_NE(bar.memoryChip().symbolColor(), fixed(Color::accentOrange()));

    readings.resident = 10ULL << 20;
    readings.thermal = ThermalState::critical;
    // A thermal event reaches the bar without a clock step. Critical heat swaps the symbol and
    // brings the orange tint that the chip did not have a moment before.
    advisor.handleThermalChange();
    ASSERT_TRUE(shown(bar.memoryChip()));
    EXPECT_EQ(bar.memoryChip().symbol(), QStringLiteral("thermometer.sun.fill"));
    EXPECT_EQ(bar.memoryChip().symbolColor(), fixed(Color::accentOrange()));
}

TEST_F(StatusBarViewTest, AConfidenceReportShowsItsScoreAndLevel) {
    EXPECT_FALSE(shown(bar.confidenceChip()));
    // Calling assess() on the view model's own calibration is enough to bring up the chip. The
    // expected values are derived from the returned report with the same static helpers, so this
    // checks the wiring and holds for whatever score the inputs produce.
    const ConfidenceReport report =
        viewModel.confidenceCalibration().assess({{QStringLiteral("read_file"), true}}, {}, {},
                                                 QStringLiteral("fix a typo"), 0, 0, harness.clock.now());
    ASSERT_TRUE(shown(bar.confidenceChip()));
    const StatusBarView::ConfidenceLook look = StatusBarView::confidenceLook(report.level);
    EXPECT_EQ(bar.confidenceChip().text(), StatusBarView::confidencePercent(report.overallScore));
    EXPECT_EQ(bar.confidenceChip().symbol(), look.symbol);
    EXPECT_EQ(bar.confidenceChip().color(), look.color);
    EXPECT_EQ(bar.confidenceChip().toolTip(),
              QStringLiteral("Confidence: ") + look.name + QStringLiteral(" \u2014 ") + report.summary());
}

TEST_F(StatusBarViewTest, ARunShowsStreamingAndTheWorkingIndicator) {
    EXPECT_FALSE(shown(bar.workingIndicator()));
    viewModel.setIsLoading(true);
    EXPECT_EQ(bar.shownConnection().text, QStringLiteral("Streaming..."));
    EXPECT_TRUE(shown(bar.workingIndicator()));
    viewModel.setIsLoading(false);
    EXPECT_FALSE(shown(bar.workingIndicator()));
    // The label now depends on the connection status, so the test asks no more than that the
    // streaming text is gone.
    EXPECT_NE(bar.shownConnection().text, QStringLiteral("Streaming..."));
}

// The working spinner turns sixty times a second: each frame is drawn from the
// spinner alone over the bar's fill, which it matches in every theme.
TEST_F(StatusBarViewTest, TheSpinnersFramesAreDrawnAloneOverTheBarsFill) {
    viewModel.setIsLoading(true);
    auto* spinner = bar.workingIndicator().findChild<Spinner*>();
    ASSERT_NE(spinner, nullptr);
    // A window that is not exposed gets no regular painting, so paint counts and screen pixels
    // mean nothing before this point.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    // Reads the pixel from the window as it stands on screen. QWidget::grab() would render the
    // widgets anew and could hide what the spinner's own frames left there.
    const auto screenAt = [&](const QWidget& widget, QPoint at) {
        return bar.screen()->grabWindow(bar.winId()).toImage().pixel(widget.mapTo(&bar, at));
    };
    for (const AppTheme look : {AppTheme::light, AppTheme::midnight, AppTheme::ocean}) {
        theme.setTheme(look);
        // A theme change repaints the bar. Handling the pending events first keeps that repaint
        // out of the counters made next, where the bar must stay at zero.
        QCoreApplication::processEvents();
        const test::PaintCounter barPaints(bar);
        const test::PaintCounter spinnerPaints(*spinner);
        // Three spinner paints show that the animation is running; with a still spinner, a count
        // of zero for the bar would prove nothing.
        ASSERT_TRUE(QTest::qWaitFor([&] { return spinnerPaints.paints >= 3; }, test::scaledMs(5000)));
        EXPECT_EQ(barPaints.paints, 0);
        // The spinner's corner, outside its arc, and the frame's around it.
        EXPECT_EQ(screenAt(*spinner, QPoint(0, 0)), screenAt(*spinner->parentWidget(), QPoint(0, 0)));
        // The corner and its surroundings could agree and both be wrong, so the colour is also
        // compared with the theme's own.
        EXPECT_EQ(QColor(screenAt(*spinner, QPoint(0, 0))),
                  MessageRowStyle::resolve(theme.palette().bgSidebar(), bar));
    }
}

TEST_F(StatusBarViewTest, ClickingErrorClearsTheMessage) {
    EXPECT_FALSE(shown(bar.errorIndicator()));
    viewModel.setErrorMessage(QStringLiteral("Boom"));
    ASSERT_TRUE(shown(bar.errorIndicator()));
    EXPECT_EQ(bar.errorIndicator().text(), QStringLiteral("Error"));
    // The click clears the message in the view model, and the indicator hides because of that.
    QTest::mouseClick(&bar.errorIndicator(), Qt::LeftButton);
    EXPECT_EQ(viewModel.errorMessage(), std::nullopt);
    EXPECT_FALSE(shown(bar.errorIndicator()));
}

TEST_F(StatusBarViewTest, TheModeChipAndItsPopover) {
    viewModel.setAgentMode(AgentMode::fullStack);
    EXPECT_EQ(bar.modeChip().text(), QStringLiteral("Build"));
    EXPECT_EQ(bar.modeChip().symbol(), QStringLiteral("hammer.fill"));
    EXPECT_EQ(bar.modeChip().color(), ModeOptionRow::modeColor(AgentMode::fullStack));
    EXPECT_EQ(bar.modeChip().toolTip(), StatusBarView::modeTooltip(AgentMode::fullStack));
    EXPECT_EQ(bar.modeChip().accessibleName(), QStringLiteral("Agent mode: Build"));

    QTest::mouseClick(&bar.modeChip(), Qt::LeftButton);
    ASSERT_TRUE(bar.showModePopover());
    ModeInfoPopover* popover = bar.modePopover();
    ASSERT_EQ(popover->rows().size(), 3);
    EXPECT_FALSE(popover->rows()[0]->isSelected());
    EXPECT_TRUE(popover->rows()[1]->isSelected());
    // Choosing a row carries through to the view model, the stored AgentMode setting and the chip,
    // and closes the popover.
    QTest::mouseClick(popover->rows()[2], Qt::LeftButton);
    EXPECT_EQ(viewModel.agentMode(), AgentMode::spec);
    EXPECT_EQ(harness.defaults.value(QStringLiteral("AgentMode")).toString(), QStringLiteral("spec"));
    EXPECT_FALSE(bar.showModePopover());
    EXPECT_EQ(bar.modeChip().text(), QStringLiteral("Spec"));

    // Choosing the mode already set closes it too.
    bar.setShowModePopover(true);
    // The popover is fetched again instead of using the earlier pointer, so the test does not rely
    // on one object serving both openings. Row 2 is spec, which is already the current mode.
    QTest::mouseClick(bar.modePopover()->rows()[2], Qt::LeftButton);
    EXPECT_FALSE(bar.showModePopover());
}

TEST_F(StatusBarViewTest, ScreenshotsOfTheBarAndItsPopovers) {
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    ASSERT_TRUE(QDir().mkpath(folder));
    // A folder, an error, a run and a size of 812 MB bring out the git, error, working and memory
    // parts together. The size needs the clock step below to reach the bar.
    viewModel.setWorkingDirectory(harness.home.path());
    viewModel.setErrorMessage(QStringLiteral("Boom"));
    viewModel.setIsLoading(true);
    readings.resident = 812ULL << 20;
    harness.clock.advance(PerformanceAdvisor::kPollInterval);
    const QImage barImage = bar.grab().toImage();
    EXPECT_TRUE(barImage.save(folder + QStringLiteral("/status_bar.png")));
    // Not one flat fill: the chips were drawn.
    EXPECT_NE(barImage.pixel(20, 12), barImage.pixel(barImage.width() - 30, 12));

    bar.setShowModePopover(true);
    ASSERT_TRUE(bar.showModePopover());
    EXPECT_TRUE(bar.modePopover()->grab().save(folder + QStringLiteral("/status_bar_mode_popover.png")));
    bar.setShowModePopover(false);

    bar.setShowGitShortcuts(true);
    ASSERT_TRUE(bar.showGitShortcuts());
    GitShortcutsPopover* git = bar.gitPopover();
    // The spy is connected before the click so that it is listening when output arrives. The wait
    // lets the popover's output change before the image is taken, and gives up after thirty
    // seconds.
    QSignalSpy changed(git, &GitShortcutsPopover::outputChanged);
    QTest::mouseClick(git->buttons()[0], Qt::LeftButton);
    ASSERT_TRUE(changed.wait(30'000));
    EXPECT_TRUE(git->grab().save(folder + QStringLiteral("/status_bar_git_popover.png")));
}

} // namespace
} // namespace tolva
