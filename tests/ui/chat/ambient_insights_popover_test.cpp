/*
 * Drives the insights popover and its toolbar button through a real awareness service that scans a
 * small project in a temporary folder. Each test writes app.py, points the service at the project
 * and moves a manual clock forward, after which rows, footer and buttons are read from the live
 * widgets. Requests from a row's ask button land in a string list instead of a chat. The service,
 * popover and button share one set of defaults and one theme, so the fixture's members depend on
 * the order in which they are declared. Screenshots are saved along the way.
 */
#include "support/qt_printers.h"
#include "ui/chat/ambient_insights_popover.h"
#include "ui/kit/theme_manager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace std::chrono_literals;

// A watched project whose first scan has run, so the popover shows real insights.
class AmbientInsightsPopoverTest : public ::testing::Test {
protected:
    // Rewrites app.py and lets the service scan it. The folder must exist before open() is called,
    // and the file is closed before the service is pointed at it, so that the whole content is on
    // disk. The ASSERT leaves this helper alone; the calling test carries on and fails at its row
    // count.
    void scan(const QByteArray& content) {
        QFile file(root.filePath(QStringLiteral("project/app.py")));
        QDir().mkpath(root.filePath(QStringLiteral("project")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        service.setWorkingDirectory(root.filePath(QStringLiteral("project")));
        // Time stands still in the manual clock, so the scan's results are there for the caller
        // only after this step.
        clock.advance(5s);
    }
    static QString todos(int count) {
        QString text;
        for (int i = 0; i < count; ++i) {
            text += QStringLiteral("# TODO: item %1 needs a longer explanation than fits on one line of the "
                                   "popover, so it wraps\n")
                        .arg(i + 1);
        }
        return text;
    }
    // Showing the widget and running the event loop lets the layout settle before the picture is
    // grabbed. The images go beside the test binary, and a failed write fails the test.
    void save(QWidget& widget, const QString& name) {
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        widget.show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(widget.grab().save(folder + QStringLiteral("/ambient_insights_%1.png").arg(name)));
    }

    QTemporaryDir root;
    UserDefaults defaults{root.filePath(QStringLiteral("defaults.json"))};
    ManualClock clock;
    ThemeManager theme{defaults};
    // The feature switch has to be on in the defaults before the service is constructed, so an
    // immediately called lambda sets it and then hands over the same object. This needs defaults
    // and clock to be declared above.
    AmbientCodeAwarenessService service{[this]() -> UserDefaults& {
                                            defaults.set(AmbientCodeAwarenessService::kEnabledKey, true);
                                            return defaults;
                                        }(),
                                        clock};
    QStringList asked;
    // Declared last, so it is destroyed before the service, the theme and the list its callback
    // appends to.
    AmbientInsightsPopover popover{service, theme, [this](const QString& request) { asked.append(request); }};
};

TEST_F(AmbientInsightsPopoverTest, EmptyThenThreeRowsThenALongListThatScrolls) {
    EXPECT_TRUE(popover.showsEmptyState());
    EXPECT_TRUE(popover.dismissAllButton().isHidden());
    EXPECT_EQ(popover.footerText(), QStringLiteral("Watching 0 files"));
    save(popover, QStringLiteral("empty"));

    scan(todos(3).toUtf8());
    ASSERT_EQ(popover.rows().size(), 3);
    EXPECT_FALSE(popover.showsEmptyState());
    EXPECT_FALSE(popover.dismissAllButton().isHidden());
    EXPECT_EQ(popover.footerText(), QStringLiteral("Watching 1 file"));
    const AmbientInsightRow& row = *popover.rows()[0];
    EXPECT_EQ(row.titleLabel().text(), QStringLiteral("TODO in app.py"));
    EXPECT_EQ(row.locationLabel()->text(), QStringLiteral("app.py  L1"));
    // Two lines at most.
    EXPECT_LE(row.detailLabel()->maximumHeight(), 2 * QFontMetrics(row.detailLabel()->font()).lineSpacing());
    save(popover, QStringLiteral("three_rows"));

    clock.advance(30s);
    // Leaving the project and entering it again starts the list afresh: the 30 rows expected below
    // are those of the new text alone, not 33 with the earlier three.
    service.setWorkingDirectory(QString());
    service.setWorkingDirectory(root.filePath(QStringLiteral("project")));
    scan(todos(30).toUtf8());
    ASSERT_EQ(popover.rows().size(), 30);
    // Height and scroll range are meaningful only once the popover is shown and laid out. A scroll
    // bar maximum above zero means the rows need more room than the capped list gives them.
    popover.show();
    QCoreApplication::processEvents();
    EXPECT_LE(popover.list().height(), AmbientInsightsPopover::kMaxListHeight);
    EXPECT_GT(popover.list().verticalScrollBar()->maximum(), 0);
    save(popover, QStringLiteral("long_list"));
}

TEST_F(AmbientInsightsPopoverTest, DismissHidesARowAskHandsOverTheExactRequestAndKeepsIt) {
    scan("# TODO: first\nimport os\n# FIXME: second\n");
    popover.show();
    QCoreApplication::processEvents();
    ASSERT_EQ(popover.rows().size(), 2);
    // A copy, so that its id can still be compared after the dismissal has changed the service's
    // list.
    const AmbientInsight second = service.insights()[1];

    QTest::mouseClick(&popover.rows()[1]->askButton(), Qt::LeftButton);
    EXPECT_EQ(asked, (QStringList{QStringLiteral("I noticed: FIXME in app.py\nFIXME: second\nFile: app.py "
                                                 "(line 3)\n\nPlease help me address this.")}));
    EXPECT_EQ(popover.rows().size(), 2) << "asking dismisses nothing";

    QTest::mouseClick(&popover.rows()[0]->dismissButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    ASSERT_EQ(popover.rows().size(), 1);
    EXPECT_EQ(popover.rows()[0]->insightId(), second.id);
    EXPECT_EQ(service.activeInsightCount(), 1);

    QTest::mouseClick(&popover.dismissAllButton(), Qt::LeftButton);
    EXPECT_TRUE(popover.showsEmptyState());
    EXPECT_TRUE(popover.dismissAllButton().isHidden());
}

TEST_F(AmbientInsightsPopoverTest, TheButtonShowsOnlyWithActiveInsightsAndItsAskClosesThePopover) {
    QWidget bar;
    QStringList composer;
    AmbientInsightsButton button(
        service, theme, [&](const QString& request) { composer.append(request); }, &bar);
    // The button was created while its parent was still unshown, so Qt would show it along with
    // the bar unless it had been hidden explicitly. That makes isHidden() a test of the button's
    // own decision.
    bar.show();
    EXPECT_TRUE(button.isHidden());
    scan("# TODO: one\n");
    EXPECT_FALSE(button.isHidden());
    EXPECT_EQ(button.text(), QStringLiteral("1"));

    button.togglePopover();
    ASSERT_NE(button.popover(), nullptr);
    QTest::mouseClick(&button.popover()->rows()[0]->askButton(), Qt::LeftButton);
    EXPECT_EQ(composer,
              (QStringList{QStringLiteral("I noticed: TODO in app.py\nTODO: one\nFile: app.py (line 1)\n\n"
                                          "Please help me address this.")}));
    // The popover is expected to be gone after a round of the event loop, not inside the click
    // that asked for it.
    QCoreApplication::processEvents();
    EXPECT_EQ(button.popover(), nullptr);

    // Asking left the insight active, so it takes this dismissal to hide the button again.
    service.dismissAll();
    EXPECT_TRUE(button.isHidden());
}

} // namespace
} // namespace tolva
