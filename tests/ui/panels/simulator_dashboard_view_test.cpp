// The simulator panel over its own service and a fake xcrun: the states of its
// content, the filter, the row actions, the screenshot preview, and screenshots.

#include "panel_fixtures.h"
#include "support/event_wait.h"
#include "support/fake_program.h"
#include "ui/kit/theme_manager.h"
#include "ui/panels/simulator_dashboard_view.h"

#include <QCoreApplication>
#include <QDir>
#include <QEnterEvent>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>

namespace tolva {
namespace {

using Content = SimulatorDashboardView::Content;
using test::FakeProgram;
using test::waitUntil;

// grab renders the widget itself rather than copying the screen, so a window lying over it does
// not spoil the picture.
void saveShot(QWidget& view, const QString& name) {
    const QString shots = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(shots);
    EXPECT_TRUE(view.grab().toImage().save(shots + u'/' + name + QStringLiteral(".png")));
}

// The names keep the order of the rows, so comparing the list checks the order as well as which
// devices are shown.
QStringList names(const SimulatorDashboardView& view) {
    QStringList shown;
    for (const SimulatorDeviceRow* row : view.rows()) {
        shown.append(row->device().name);
    }
    return shown;
}

// The fixture holds the service but no fake xcrun: a test that wants one creates it before the
// view, while the error test first needs it absent. The view lives in the test body, so it is
// destroyed before the service and theme it uses.
class SimulatorDashboardViewTest : public ::testing::Test {
protected:
    // Returns once the first load has ended, so tests can look at rows or an error at once. The
    // checks are EXPECT because gtest's ASSERT cannot be used in a function that returns a value.
    std::unique_ptr<SimulatorDashboardView> makeView() {
        auto view = std::make_unique<SimulatorDashboardView>(theme, service);
        view->resize(320, 480);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        EXPECT_TRUE(waitUntil([&] { return !service.isLoading(); }));
        return view;
    }
    QString listing() {
        const QString path = dir.filePath(QStringLiteral("listing.json"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The file is closed, and its buffer written out, when `file` goes out of scope at the
        // return, so the script that later reads the path finds the whole listing.
        file.write(test::kSimulatorListing);
        return path;
    }

    QTemporaryDir dir;
    ManualClock clock;
    ThemeManager theme;
    SimulatorService service{clock};
};

TEST_F(SimulatorDashboardViewTest, WithoutXcrunTheErrorShowsWithRetry) {
    const auto view = makeView();
    EXPECT_EQ(view->content(), Content::error);
    EXPECT_EQ(view->shownError(), QStringLiteral("xcrun is not installed"));
    saveShot(*view, QStringLiteral("simulator_panel_error"));

    // The fake arrives while the error is already showing, so the list can come only from Retry
    // running the program again. The single quotes in the script keep a path with spaces in one
    // piece.
    FakeProgram xcrun(QStringLiteral("xcrun"), QStringLiteral("cat '%1'").arg(listing()));
    view->retryButton().click();
    ASSERT_TRUE(waitUntil([&] { return view->rows().size() == 4; }));
    EXPECT_EQ(view->content(), Content::list);
}

TEST_F(SimulatorDashboardViewTest, TheListFiltersByNameAndShortRuntime) {
    FakeProgram xcrun(QStringLiteral("xcrun"), QStringLiteral("cat '%1'").arg(listing()));
    const auto view = makeView();
    ASSERT_EQ(names(*view),
              (QStringList{"iPhone 15 Pro", "Apple Watch Series 9 (45mm)", "iPad Air", "iPhone SE"}));
    saveShot(*view, QStringLiteral("simulator_panel_filled"));
    // The search ignores case and looks at the name and the shortened runtime. There hyphens have
    // become dots, so "17.2" finds two devices and "17-2" none. The last case, an empty text,
    // brings back all four after the filter had hidden them.
    const std::pair<const char*, QStringList> cases[] = {
        {"ipad", {"iPad Air"}},
        {"IOS.17", {"iPhone 15 Pro", "iPad Air", "iPhone SE"}},
        {"17.2", {"iPhone 15 Pro", "iPad Air"}},
        {"17-2", {}},
        {"", {"iPhone 15 Pro", "Apple Watch Series 9 (45mm)", "iPad Air", "iPhone SE"}},
    };
    for (const auto& [text, expected] : cases) {
        view->filterField().setText(QString::fromUtf8(text));
        EXPECT_EQ(names(*view), expected) << text;
        // Also holds for "17-2", which leaves no rows: a filter without matches does not turn the
        // list into another state.
        EXPECT_EQ(view->content(), Content::list) << text;
    }
    // What stands before the last dot is dropped and hyphens turn into dots: "iOS-17-2" becomes
    // "iOS.17.2". The key below has no dot, so nothing is dropped and just its hyphen changes.
    EXPECT_EQ(
        SimulatorDashboardView::shortRuntime(QStringLiteral("com.apple.CoreSimulator.SimRuntime.iOS-17-2")),
        QStringLiteral("iOS.17.2"));
    EXPECT_EQ(SimulatorDashboardView::shortRuntime(QStringLiteral("plain-key")), QStringLiteral("plain.key"));
}

TEST_F(SimulatorDashboardViewTest, RowsOfferTheirActionsWhileHovered) {
    FakeProgram xcrun(QStringLiteral("xcrun"), QStringLiteral("cat '%1'").arg(listing()));
    const auto view = makeView();
    ASSERT_EQ(view->rows().size(), 4);
    SimulatorDeviceRow* booted = view->rows()[0];
    SimulatorDeviceRow* creating = view->rows()[3];
    EXPECT_EQ(booted->actions(), (QStringList{"Screenshot", "Shutdown"}));
    EXPECT_EQ(creating->actions(), QStringList{"Boot"});
    EXPECT_FALSE(booted->actionsShown());
    // The events go straight to the row, so the real pointer's position plays no part. sendEvent
    // delivers before it returns, which is why the next line can check the result without waiting.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(booted, &enter);
    EXPECT_TRUE(booted->actionsShown());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(booted, &leave);
    EXPECT_FALSE(booted->actionsShown());

    // The same event object can be sent again, since sendEvent does not take ownership of it.
    QCoreApplication::sendEvent(creating, &enter);
    creating->action(QStringLiteral("Boot"))->click();
    // The click starts a program in another process, so its arguments are polled for rather than
    // read at once.
    ASSERT_TRUE(waitUntil([&] {
        const QList<FakeProgram::Invocation> runs = xcrun.invocations();
        return !runs.isEmpty() && runs.last().arguments == QStringList{"simctl", "boot", "C"};
    }));
    // The refresh that follows a second later, so nothing is left waiting on the clock.
    const qsizetype before = xcrun.invocations().size();
    // The virtual clock stands still unless it is moved, so the delayed refresh would never come
    // by waiting alone. With steps of 100 ms, one second takes ten of them.
    auto advance = test::pacedAdvance(clock, std::chrono::milliseconds(100));
    ASSERT_TRUE(waitUntil([&] {
        advance();
        // Both parts are needed: the first shows that the refresh has started, the second that it
        // has ended, so the test does not finish in the middle of it.
        return xcrun.invocations().size() > before && !service.isLoading();
    }));
}

TEST_F(SimulatorDashboardViewTest, AScreenshotIsPreviewedUntilDismissed) {
    // In `simctl io <device> screenshot <path>` the second argument is "io" and the fifth the
    // output path. That branch draws a 90 by 180 image there and exits; other calls fall through
    // to the listing.
    FakeProgram xcrun(
        QStringLiteral("xcrun"),
        QStringLiteral("if [ \"$2\" = io ]; then convert -size 90x180 gradient:blue-white \"$5\"; exit; fi\n"
                       "cat '%1'")
            .arg(listing()));
    const auto view = makeView();
    EXPECT_FALSE(view->previewShown());
    // Asked of the service and not through the row's button, so the preview shows that the view
    // follows the service's result.
    service.screenshot(view->rows()[0]->device());
    ASSERT_TRUE(waitUntil([&] { return view->previewShown(); }));
    saveShot(*view, QStringLiteral("simulator_panel_screenshot"));
    view->dismissButton().click();
    EXPECT_FALSE(view->previewShown());
    EXPECT_EQ(view->rows().size(), 4);
}

} // namespace
} // namespace tolva
