// Every mark of a tool call on the virtual desktop, as drawn: the assistant
// row's call summary, the result row, the running-tools bar, the transcript's
// tool timeline and the agent timeline show a call the user denied, one the
// policy refused and one that failed in the failure colour, and only a call
// that succeeded in none of it.
#include "core/exec_approvals.h"
#include "desktop_app.h"
#include "pixel_sampling.h"
#include "support/event_wait.h"
#include "ui/chat/message_list_rows.h"
#include "ui/chat/message_row_style.h"
#include "ui/chat/running_tools_bar.h"
#include "ui/chat/tool_call_summary.h"
#include "ui/chat/tool_result_row.h"
#include "ui/chat/tool_timeline.h"
#include "ui/kit/color.h"
#include "ui/shell/agent_timeline_view.h"
#include "ui/shell/chat_top_bar.h"
#include "ui/shell/command_approval_dialog.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

namespace tolva {
namespace {

using namespace Qt::StringLiterals;
using test::SseScript;

// Four calls run one after another in one conversation, and after each the same five places are
// sampled. askFor scripts the server and sends the prompt, expectEveryMark finds the newest call
// and brings each place into view, and expectMarked judges the pixels that picture cuts out.
class ToolMarksDesktopTest : public test::DesktopApp {
protected:
    // A failed assertion can leave the approval dialog open or a run unfinished, so the dialog is
    // dismissed first, then the run is cancelled and waited for.
    void TearDown() override {
        if (CommandApprovalDialog* open = dialog()) {
            open->dismiss();
        }
        vm().cancelCurrentRun();
        test::pumpUntil([&] { return !vm().isLoading(); }, kPatienceMs);
    }

    // Looked up afresh on each call, and only a visible dialog counts, so null means that nothing
    // is being asked at this moment.
    static CommandApprovalDialog* dialog() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* found = qobject_cast<CommandApprovalDialog*>(widget); found && found->isVisible()) {
                return found;
            }
        }
        return nullptr;
    }

    // The model makes one call of `tool`, then ends.
    void askFor(ContentView& content, const QString& tool, const QJsonObject& arguments) {
        const QString text = QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact));
        // Both replies are queued before the prompt is sent: the first request gets the tool call,
        // and the one that carries the tool's result gets the closing answer. The number keeps
        // call ids apart (call_1, call_2), since the agent timeline is asked for a bar by id.
        server.enqueue("POST", kChatPath,
                       SseScript::toolCall(u"call_%1"_s.arg(++calls_), tool, text).response());
        server.enqueue("POST", kChatPath, SseScript::answer(u"Done."_s).response());
        send(content, u"Please use %1"_s.arg(tool));
    }

    // Cropped from a grab of the whole window, so the part has its real background behind it.
    // `part` must be a descendant of the main window for mapTo to work, and must be scrolled into
    // view, or the crop holds something else.
    QImage picture(QWidget& part) const {
        return app->mainWindow()
            .grab(QRect(part.mapTo(&app->mainWindow(), QPoint(0, 0)), part.size()))
            .toImage();
    }

    // `part` as drawn holds the failure colour when the call did not succeed,
    // and the success colour only when it did.
    void expectMarked(QWidget& part, bool failed, const QString& name) {
        SCOPED_TRACE(name.toStdString());
        const QImage shot = picture(part);
        ASSERT_FALSE(shot.isNull());
        EXPECT_TRUE(shot.save(QCoreApplication::applicationDirPath() + u"/screenshots/tool_marks_"_s + name +
                              u".png"_s));
        const QColor red = SystemColor::red();
        const QColor green = Color::accentGreen().resolved(app->state().themeManager().appearance());
        // Up to four stray pixels of the hue are tolerated, and the comparison works both ways: 3
        // red pixels pass for a succeeded call and fail for a denied one, 5 do the reverse.
        EXPECT_EQ(test::pixelsOfHue(shot, red) > 4, failed);
        if (failed) {
            EXPECT_LE(test::pixelsOfHue(shot, green), 4) << "a check mark's green beside a failure";
        }
    }

    // The five places a finished call is drawn, sampled once the run has ended.
    void expectEveryMark(ContentView& content, bool failed, const QString& name) {
        settle();
        const QList<Message> all = messages();
        // Searched from the end, because the calls made earlier in the test are still in the
        // conversation.
        const auto tool = std::find_if(all.rbegin(), all.rend(), [](const Message& message) {
            return message.role == Message::Role::tool;
        });
        ASSERT_NE(tool, all.rend());
        // Goes on from the result towards older messages, which skips the closing answer: with
        // eight messages the result is at 6 and its call at 5.
        const auto call = std::find_if(tool, all.rend(), [](const Message& message) {
            return message.role == Message::Role::assistant && message.toolCalls;
        });
        ASSERT_NE(call, all.rend());
        MessageListView& list = content.chatColumn().messageList();
        // Each row is drawn where the user would see it, in the viewport.
        const auto inView = [&](const RowKey& key) {
            list.column().scrollToRow(key);
            settle();
        };

        inView(MessageListRows::messageKey(call->id));
        auto* row = qobject_cast<MessageRow*>(list.messageRowWidget(call->id));
        ASSERT_NE(row, nullptr);
        ASSERT_NE(row->toolSummary(), nullptr);
        expectMarked(*row->toolSummary(), failed, name + u"_summary"_s);

        inView(MessageListRows::messageKey(tool->id));
        QWidget* built = list.messageRowWidget(tool->id);
        ASSERT_NE(built, nullptr);
        // The list may hand back the result row itself or a widget that wraps it; either is
        // accepted.
        auto* result = qobject_cast<ToolResultRow*>(built);
        result = result ? result : built->findChild<ToolResultRow*>();
        ASSERT_NE(result, nullptr);
        expectMarked(*result, failed, name + u"_result"_s);

        RunningToolsBar& bar = content.chatColumn().runningToolsBar();
        ASSERT_TRUE(bar.isVisible());
        expectMarked(bar, failed, name + u"_bar"_s);

        inView(MessageListRows::kToolTimeline);
        auto* timeline =
            qobject_cast<ToolTimelineView*>(list.column().builtRow(MessageListRows::kToolTimeline));
        ASSERT_NE(timeline, nullptr) << "the transcript's timeline is not shown";
        expectMarked(*timeline, failed, name + u"_timeline"_s);

        auto* topBar = app->mainWindow().findChild<ChatTopBarView*>();
        ASSERT_NE(topBar, nullptr);
        ASSERT_TRUE(topBar->timelineToggle()->isVisible());
        topBar->timelineToggle()->click();
        AgentTimelineView* lanes = nullptr;
        // The view is looked up again on each pass, since it may not exist until the toggle has
        // taken effect, and it is ready only once it has a bar for this call.
        ASSERT_TRUE(test::pumpUntil(
            [&] {
                lanes = app->mainWindow().findChild<AgentTimelineView*>();
                return lanes && lanes->isVisible() && lanes->barRect(call->toolCalls->first().id);
            },
            kPatienceMs));
        settle();
        expectMarked(lanes->lanesArea(), failed, name + u"_agent_timeline"_s);
        // Back to the transcript: the next round scrolls the message list, and its own click must
        // open the lanes, not close them.
        topBar->timelineToggle()->click();
        ASSERT_TRUE(test::pumpUntil([&] { return list.isVisible(); }, kPatienceMs));
    }

    int calls_ = 0;
};

TEST_F(ToolMarksDesktopTest, ADeniedARefusedAndAFailedCallAreRedWhereverTheyAreDrawn) {
    // QImage::save does not create folders, and expectMarked expects each picture to be saved.
    ASSERT_TRUE(QDir().mkpath(QCoreApplication::applicationDirPath() + u"/screenshots"_s));
    ASSERT_TRUE(ExecApprovalsStorage::save(configuration(ExecSecurityPreset::balanced)));
    ContentView& content = launch();
    const QJsonObject command{{u"command"_s, u"mkdir made"_s}, {u"cwd"_s, project}};

    askFor(content, u"run_command"_s, command);
    ASSERT_TRUE(test::pumpUntil([&] { return dialog() != nullptr; }, kPatienceMs))
        << "the command was not asked about";
    QPushButton* deny = nullptr;
    for (QPushButton* button : dialog()->findChildren<QPushButton*>()) {
        deny = button->text() == CommandApprovalDialog::kDenyText ? button : deny;
    }
    ASSERT_NE(deny, nullptr);
    deny->click();
    ASSERT_TRUE(idleWithShape({u"user"_s, u"assistant[run_command]"_s, u"tool"_s, u"assistant"_s}));
    EXPECT_EQ(messages()[2].toolOutcome, ToolOutcome::denied);
    // An ASSERT inside the helper only returns from the helper; this wrapper makes it end the test
    // too.
    ASSERT_NO_FATAL_FAILURE(expectEveryMark(content, true, u"denied"_s));

    // Saved while the program runs: the same command must now be refused with no dialog.
    ASSERT_TRUE(ExecApprovalsStorage::save(configuration(ExecSecurityPreset::strict)));
    askFor(content, u"run_command"_s, command);
    // Idle alone could also hold before the run begins, so the count is checked too. Each call
    // adds four messages (prompt, call, result, answer), so the second ends at 8 with its result
    // at index 6.
    ASSERT_TRUE(test::pumpUntil([&] { return !vm().isLoading() && messages().size() == 8; }, kPatienceMs));
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(messages()[6].toolOutcome, ToolOutcome::refused);
    ASSERT_NO_FATAL_FAILURE(expectEveryMark(content, true, u"refused"_s));
    // Checked after both attempts, so neither the denied nor the refused command may have made the
    // folder.
    EXPECT_FALSE(QFileInfo::exists(project + u"/made"_s));

    askFor(content, u"read_file"_s, QJsonObject{{u"path"_s, project + u"/missing.txt"_s}});
    ASSERT_TRUE(test::pumpUntil([&] { return !vm().isLoading() && messages().size() == 12; }, kPatienceMs));
    EXPECT_EQ(messages()[10].toolOutcome, ToolOutcome::failed) << messages()[10].content.toStdString();
    ASSERT_NO_FATAL_FAILURE(expectEveryMark(content, true, u"failed"_s));

    // The success comes last, with three failures already in the conversation: the running-tools
    // bar and both timelines must show none of their red.
    askFor(content, u"read_file"_s, QJsonObject{{u"path"_s, project + u"/README.md"_s}});
    ASSERT_TRUE(test::pumpUntil([&] { return !vm().isLoading() && messages().size() == 16; }, kPatienceMs));
    EXPECT_EQ(messages()[14].toolOutcome, ToolOutcome::succeeded) << messages()[14].content.toStdString();
    ASSERT_NO_FATAL_FAILURE(expectEveryMark(content, false, u"succeeded"_s));
}

} // namespace
} // namespace tolva
