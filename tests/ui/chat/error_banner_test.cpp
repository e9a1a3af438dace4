/*
 * Drives the running tools bar and the error banner through a real view model and reads back what
 * their labels, buttons and rows show. Tests change the view model's tool calls or error message
 * and expect the bars to follow by signal, without being told. Clicks go the other way: Dismiss
 * clears the message in the view model and Retry starts a new run there. Both bars sit in one host
 * widget that must be shown first, since a child of a hidden parent never counts as visible.
 */
#include "engine/agent_scenario.h"
#include "support/qt_printers.h"
#include "ui/chat/error_banner.h"
#include "ui/chat/message_row_style.h"
#include "ui/chat/running_tools_bar.h"
#include "ui/kit/theme_manager.h"

#include <QAbstractButton>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using Status = ToolCallStatus::ToolRunStatus;

// The name is built from the id, so a row's label tells which call it belongs to: id "a" reads
// "tool_a".
ToolCallStatus call(const QString& id, Status status) {
    ToolCallStatus made;
    made.id = id;
    made.name = QStringLiteral("tool_") + id;
    made.status = status;
    return made;
}

// The two bars of the chat column over a real view model.
class ChatColumnBarsTest : public testing::Test {
protected:
    void SetUp() override { host.show(); }

    // Rows from the plain factory are labels. An index out of range gives null, so tests check the
    // number of rows first.
    QLabel* rowLabel(qsizetype index) const {
        return qobject_cast<QLabel*>(tools.visibleRows().value(index));
    }

    test::ViewModelHarness h;
    ChatViewModel& vm = h.start();
    ThemeManager theme{h.defaults};
    // Declared before the bars, so it is destroyed after them. In the other order the host would
    // delete its children, which are members and not heap objects.
    QWidget host;
    RunningToolsBar tools{vm, theme, ToolCallRowFactory::plain(), &host};
    ErrorBanner banner{vm, theme, &host};
};

TEST_F(ChatColumnBarsTest, ASingleCallShowsItsRowWithoutAHeader) {
    EXPECT_FALSE(tools.isVisible());
    // A single call looks the same folded or expanded: its row shows and the header stays away.
    for (const bool expanded : {false, true}) {
        tools.setExpanded(expanded);
        vm.setActiveToolCalls({call(QStringLiteral("a"), Status::running)});
        EXPECT_TRUE(tools.isVisible());
        EXPECT_FALSE(tools.header()->isVisible());
        ASSERT_EQ(tools.visibleRows().size(), 1);
        EXPECT_EQ(rowLabel(0)->text(), QStringLiteral("tool_a"));
    }
    // The bar is still set to expanded here, yet an empty list hides it.
    vm.setActiveToolCalls({});
    EXPECT_FALSE(tools.isVisible());
}

TEST_F(ChatColumnBarsTest, TheHeaderCountsTheCallsAndFoldsTheRows) {
    struct Case {
        const char* name;
        QList<ToolCallStatus> calls;
        QString toolCount;
        // Shown labels in the order running, done, failed; empty: hidden.
        QStringList labels;
        // Share of calls that have ended as done or failed: one done and one failed of three gives
        // 2/3, while two done beside one pending and one cancelled gives 2/4.
        double fraction;
        bool red;
        // The spoken text names zero running calls although that label is hidden, and it leaves
        // out the failed ones.
        QString accessibility;
    };
    const Case cases[] = {
        {"one of each",
         {call(QStringLiteral("a"), Status::running), call(QStringLiteral("b"), Status::completed),
          call(QStringLiteral("c"), Status::failed)},
         QStringLiteral("3 tools"),
         {QStringLiteral("1 running"), QStringLiteral("1 done"), QStringLiteral("1 failed")},
         2.0 / 3.0,
         true,
         QStringLiteral("Toggle tool calls detail, 3 tools, 1 running, 1 done")},
        {"two completed",
         {call(QStringLiteral("a"), Status::completed), call(QStringLiteral("b"), Status::completed)},
         QStringLiteral("2 tools"),
         {QString(), QStringLiteral("2 done"), QString()},
         1.0,
         false,
         QStringLiteral("Toggle tool calls detail, 2 tools, 0 running, 2 done")},
        {"pending and cancelled count only in the total",
         {call(QStringLiteral("a"), Status::completed), call(QStringLiteral("b"), Status::pending),
          call(QStringLiteral("c"), Status::cancelled), call(QStringLiteral("d"), Status::completed)},
         QStringLiteral("4 tools"),
         {QString(), QStringLiteral("2 done"), QString()},
         0.5,
         false,
         QStringLiteral("Toggle tool calls detail, 4 tools, 0 running, 2 done")},
    };
    // One bar goes through all cases in turn, so the second also proves that the failed label and
    // the red arc of the first are gone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vm.setActiveToolCalls(c.calls);
        EXPECT_TRUE(tools.header()->isVisible());
        EXPECT_EQ(tools.toolCountLabel()->text(), c.toolCount);
        const QLabel* labels[] = {tools.runningLabel(), tools.doneLabel(), tools.failedLabel()};
        for (int i = 0; i < 3; ++i) {
            // A hidden label is compared as an empty string, whatever text it still holds.
            EXPECT_EQ(labels[i]->isVisible() ? labels[i]->text() : QString(), c.labels[i]) << i;
        }
        EXPECT_DOUBLE_EQ(tools.ring()->fraction(), c.fraction);
        EXPECT_EQ(tools.ring()->arcColor() == SystemColor::red(), c.red);
        EXPECT_EQ(tools.header()->accessibleName(), c.accessibility);
        // Nothing has expanded the bar in this test, so two or more calls show the header alone.
        EXPECT_TRUE(tools.visibleRows().isEmpty());
    }
}

TEST_F(ChatColumnBarsTest, ExpandingShowsEveryRowInTheRunsOrder) {
    QSignalSpy expanded(&tools, &RunningToolsBar::expandedChanged);
    // The ids are out of alphabetical order on purpose: the rows must come as b, a, c, neither
    // sorted by name nor grouped by status.
    vm.setActiveToolCalls({call(QStringLiteral("b"), Status::running),
                           call(QStringLiteral("a"), Status::completed),
                           call(QStringLiteral("c"), Status::failed)});
    QTest::mouseClick(tools.header(), Qt::LeftButton);
    ASSERT_EQ(expanded.size(), 1);
    EXPECT_TRUE(expanded[0][0].toBool());
    ASSERT_EQ(tools.visibleRows().size(), 3);
    EXPECT_EQ(rowLabel(0)->text(), QStringLiteral("tool_b"));
    EXPECT_EQ(rowLabel(2)->text(), QStringLiteral("tool_c"));

    // A later status change keeps each call's row.
    QWidget* first = tools.visibleRows().first();
    vm.setActiveToolCalls({call(QStringLiteral("b"), Status::completed),
                           call(QStringLiteral("a"), Status::completed),
                           call(QStringLiteral("c"), Status::failed)});
    // Compares the pointer, not the text: the row widget must be kept and not built anew.
    EXPECT_EQ(tools.visibleRows().first(), first);
}

TEST_F(ChatColumnBarsTest, TheErrorBannerShowsThePlainMessageAndDismissClearsIt) {
    EXPECT_FALSE(banner.isVisible());
    // The tags must appear as typed, since error text may hold markup that is not meant to be
    // rendered.
    vm.setErrorMessage(QStringLiteral("<i>Rate limit reached.</i>"));
    EXPECT_TRUE(banner.isVisible());
    EXPECT_EQ(banner.messageLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(banner.messageLabel()->text(), QStringLiteral("<i>Rate limit reached.</i>"));
    EXPECT_EQ(banner.retryButton()->accessibleName(), QStringLiteral("Retry last message"));
    EXPECT_EQ(banner.dismissButton()->accessibleName(), QStringLiteral("Dismiss error"));

    QTest::mouseClick(banner.dismissButton(), Qt::LeftButton);
    EXPECT_EQ(vm.errorMessage(), std::nullopt);
    EXPECT_FALSE(banner.isVisible());
    // Dismissing applies to that one message; the next error opens the banner again.
    vm.setErrorMessage(QStringLiteral("Again"));
    EXPECT_TRUE(banner.isVisible());
}

TEST_F(ChatColumnBarsTest, ALongMessageKeepsTheButtonsInside) {
    host.resize(420, 200);
    banner.setFixedWidth(420);
    // Each run of eight letters becomes seven and a space, which gives 250 short words that can
    // wrap.
    vm.setErrorMessage(QString(2000, u'x').replace(QStringLiteral("xxxxxxxx"), QStringLiteral("xxxxxxx ")));
    QCoreApplication::processEvents();
    const int lines = banner.messageLabel()->fontMetrics().lineSpacing();
    // Two lines of text at most, with one pixel of slack.
    EXPECT_LE(banner.messageLabel()->height(), 2 * lines + 1);
    EXPECT_LE(banner.dismissButton()->geometry().right(), banner.width());
    EXPECT_GT(banner.dismissButton()->width(), 0);
}

TEST_F(ChatColumnBarsTest, RetryDropsTheFailedAnswerAndClearsTheBanner) {
    // A question and the half answer to it. Retry removes the answer and keeps the question, hence
    // one message after the click.
    test::appendToCurrent(vm, {test::messageAt(Message::Role::user, QStringLiteral("Hi"), 1),
                               test::messageAt(Message::Role::assistant, QStringLiteral("Half"), 2)});
    vm.setErrorMessage(QStringLiteral("Stream failed"));
    QList<bool> shown;
    // Qt calls slots in the order they were connected, so this one sees the banner after the slots
    // connected earlier have reacted to the change.
    QObject::connect(&vm, &ChatViewModel::errorMessageChanged, &banner,
                     [&] { shown.append(banner.isVisible()); });
    QTest::mouseClick(banner.retryButton(), Qt::LeftButton);
    ASSERT_EQ(vm.currentConversation()->messages.size(), 1);
    // Waiting for the run to end also keeps its signals within the life of the list above, which
    // the lambda holds by reference.
    EXPECT_TRUE(test::pumpUntil([&] { return vm.isRunTaskFinished(); }));
    // The banner went as the retry started; this harness has no provider, so the
    // new run's own refusal may bring it back.
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_FALSE(shown.first());
}

} // namespace
} // namespace tolva
