/*
 * Tests the tray panel through what it shows and what its buttons do. A fixture builds the panel
 * on a harness view model, an EventBus and a quit callback; the tests change the view model or
 * click, then find labels and buttons by object name and compare. The panel takes in changes
 * through posted events, so the helpers deliver those before reading. The formatting of relative
 * times is checked apart, without a panel.
 */
#include "engine/chat_view_model_harness.h"
#include "support/qt_printers.h"
#include "ui/shell/app_notification.h"
#include "ui/shell/event_bus.h"
#include "ui/shell/tray_panel.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace Qt::StringLiterals;

TEST(TrayPanelTime, RelativeTimesInWholeTruncatedUnits) {
    const Date now = Date::fromReferenceSeconds(1'000'000);
    // The pairs sit on both sides of each change of unit: 3599 s is 59.98 minutes and reads "59m",
    // one second more reads "1h". Days are the largest unit, so 864000 s stays "10d". The negative
    // value is a time two minutes ahead of now, which also reads "now".
    const std::pair<double, const char*> cases[] = {
        {0, "now"},     {59, "now"},   {60, "1m"},      {3599, "59m"}, {3600, "1h"},
        {86399, "23h"}, {86400, "1d"}, {864000, "10d"}, {-120, "now"},
    };
    for (const auto& [ago, expected] : cases) {
        EXPECT_EQ(TrayPanel::formatRelativeTime(now.addingSeconds(-ago), now), QString::fromLatin1(expected))
            << ago;
    }
}

// The members are built in order of declaration and the panel holds on to the others, so it comes
// last and is destroyed first.
class TrayPanelTest : public testing::Test {
protected:
    // The rows are rebuilt on each change, and a layout shows what it takes in
    // from the event loop.
    QString labelText(const QString& name) const {
        QCoreApplication::sendPostedEvents();
        const auto* label = panel.findChild<QLabel*>(name);
        // A missing label and a hidden one both read as an empty string, so a comparison with
        // QString() means "not shown". isVisibleTo() asks about the label within the panel,
        // whether or not the panel itself is on screen.
        return label && label->isVisibleTo(&panel) ? label->text() : QString();
    }
    QStringList activityRows() const {
        QStringList rows;
        for (const QLabel* label : panel.findChildren<QLabel*>(u"trayActivity"_s)) {
            // findChildren() searches at any depth; only labels exactly two levels below the panel
            // count as its rows.
            if (label->parentWidget() && label->parentWidget()->parentWidget() == &panel) {
                rows.append(label->text());
            }
        }
        return rows;
    }
    QAbstractButton* button(const QString& name) const {
        for (auto* candidate : panel.findChildren<QAbstractButton*>(name)) {
            if (candidate->parentWidget() && candidate->parentWidget()->parentWidget() == &panel) {
                return candidate;
            }
        }
        // The tests pass the result straight to a mouse click, so a name given here must match a
        // button's object name.
        return nullptr;
    }
    // Carries out pending deleteLater() calls, which nothing else would do while no event loop
    // runs.
    void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    test::ViewModelHarness harness;
    ChatViewModel& viewModel = harness.start();
    EventBus bus;
    int quits = 0;
    TrayPanel panel{TrayPanelInputs{
        .viewModel = viewModel, .bus = bus, .clock = harness.clock, .quit = [this] { ++quits; }}};
};

TEST_F(TrayPanelTest, StatusFollowsTheViewModel) {
    panel.show();
    EXPECT_EQ(panel.width(), TrayPanel::kWidth);
    EXPECT_EQ(labelText(u"trayProject"_s), QString());
    EXPECT_EQ(labelText(u"trayStatus"_s), u"Ready"_s);
    EXPECT_EQ(labelText(u"trayStep"_s), QString());

    const QString project = harness.home.file(u"src/app"_s);
    QDir().mkpath(project);
    // The trailing slash is deliberate: the project label must still read "app", not an empty last
    // part.
    viewModel.setWorkingDirectory(project + u'/');
    viewModel.setIsLoading(true);
    viewModel.setCurrentAgentStep(3);
    EXPECT_EQ(labelText(u"trayStep"_s), QString()) << "the step needs its limit too";
    viewModel.setCurrentAgentStepMax(200);
    EXPECT_EQ(labelText(u"trayProject"_s), u"app"_s);
    EXPECT_EQ(labelText(u"trayStatus"_s), u"Working…"_s);
    EXPECT_EQ(labelText(u"trayStep"_s), u"Step 3/200"_s);
    viewModel.setIsLoading(false);
    EXPECT_EQ(labelText(u"trayStatus"_s), u"Ready"_s);
}

TEST_F(TrayPanelTest, TheFiveNewestToolRunsOrNone) {
    panel.show();
    EXPECT_TRUE(panel.findChild<QLabel*>() != nullptr);
    bool none = false;
    for (const QLabel* label : panel.findChildren<QLabel*>()) {
        none = none || label->text() == u"No recent activity"_s;
    }
    EXPECT_TRUE(none);
    for (int i = 1; i <= 7; ++i) {
        ActivityEntry entry;
        entry.id = QUuid::createUuid();
        // Entry 1 is 420 s old and entry 7 is 60 s old, so the order of appending is also the
        // order of age. Of the seven, tool_1 and tool_2 fall off the list.
        entry.timestamp = harness.clock.now().addingSeconds(-60.0 * (8 - i));
        entry.toolName = u"tool_%1"_s.arg(i);
        entry.success = i % 2 == 0;
        viewModel.activityStore()->append(entry);
    }
    settle();
    EXPECT_EQ(activityRows(), (QStringList{u"tool_7"_s, u"tool_6"_s, u"tool_5"_s, u"tool_4"_s, u"tool_3"_s}));
}

TEST_F(TrayPanelTest, ActionsPostOrQuit) {
    panel.show();
    QSignalSpy posted(&bus, &EventBus::posted);
    QTest::mouseClick(button(u"New Chat"_s), Qt::LeftButton);
    QTest::mouseClick(button(u"Settings…"_s), Qt::LeftButton);
    // The lines below index the spy, so the test has to stop here if a post is missing.
    ASSERT_EQ(posted.size(), 2);
    EXPECT_EQ(posted.at(0).at(0).toString(), AppNotification::kNewChat);
    EXPECT_EQ(posted.at(1).at(0).toString(), AppNotification::kOpenSettings);
    EXPECT_EQ(quits, 0);
    QTest::mouseClick(button(u"Quit"_s), Qt::LeftButton);
    EXPECT_EQ(quits, 1);
}

} // namespace
} // namespace tolva
