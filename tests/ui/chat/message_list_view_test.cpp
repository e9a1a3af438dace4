#include "engine/chat_view_model_harness.h"
#include "engine/run/stream_failure.h"
#include "transient_effect.h"
#include "ui/chat/assistant_action_bar.h"
#include "ui/chat/code_block_view.h"
#include "ui/chat/finished_answer_row.h"
#include "ui/chat/follow_up_chips_view.h"
#include "ui/chat/markdown_text_view.h"
#include "ui/chat/message_list_placeholders.h"
#include "ui/chat/message_list_view.h"
#include "ui/chat/message_pages.h"
#include "ui/chat/message_row.h"
#include "ui/chat/message_row_glyph.h"
#include "ui/chat/message_row_style.h"
#include "ui/chat/premium_streaming_row.h"
#include "ui/chat/stream_error_banner.h"
#include "ui/chat/streaming_cursor_view.h"
#include "ui/chat/threaded_message_view.h"
#include "ui/chat/tool_result_row.h"
#include "ui/chat/tool_timeline.h"
#include "ui/chat/typing_indicator.h"
#include "ui/kit/color.h"
#include "ui/kit/color_scheme.h"
#include "ui/kit/theme_manager.h"

#include <QAbstractEventDispatcher>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Rows = MessageListRows;

const QString kCodeAnswer = u"Here is the fix:\n\n```cpp\nint answer() {\n    return 42;\n}\n```\n"_s;
const QString kTableAnswer =
    u"## Build times\n\n| Target | Debug | Release |\n|---|---|---|\n"
    u"| core | 41 s | 28 s |\n| ui | 63 s | 39 s |\n\nThe release build is faster."_s;

Message assistantWithCall(const QString& text, const QString& callId, const QString& tool,
                          const QString& arguments, double at) {
    return Message::make(Message::Role::assistant, text, {}, QList<ToolCall>{{callId, tool, arguments}},
                         Date::fromReferenceSeconds(at));
}

Message toolResult(const QString& callId, const QString& content, double at) {
    return Message::make(Message::Role::tool, content, callId, {}, Date::fromReferenceSeconds(at));
}

class MessageListViewTest : public testing::Test {
protected:
    void SetUp() override {
        list = std::make_unique<MessageListView>(MessageListDependencies{
            .viewModel = viewModel, .theme = theme, .clock = harness.clock, .defaults = harness.defaults});
        list->resize(800, 600);
        list->show();
        settle();
    }

    void TearDown() override {
        list.reset();
        settle();
    }

    // Lets parses land, posted layouts run and dropped rows go. A layout
    // request reaches the next container out only in the next round of the
    // event loop, so the rounds go on until one finds nothing to do.
    static void settle() {
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        for (int round = 0; round < 200; ++round) {
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            if (!dispatcher->processEvents(QEventLoop::AllEvents) && round >= 3) {
                break;
            }
        }
    }

    void setMessages(const QList<Message>& messages) {
        Conversation conversation = *viewModel.currentConversation();
        conversation.messages = messages;
        viewModel.setCurrentConversation(conversation);
        viewModel.syncConversation();
        settle();
    }

    QList<Message> conversationFixture() {
        return {
            test::messageAt(Message::Role::user, u"Why is the build slow?"_s, 10),
            test::messageAt(Message::Role::system, u"(context)"_s, 11),
            assistantWithCall(u"Let me look."_s, u"c1"_s, u"read_file"_s,
                              u"{\"path\":\"/p/CMakeLists.txt\"}"_s, 12),
            toolResult(u"c1"_s, u"cmake_minimum_required(VERSION 3.25)\nproject(app)"_s, 13),
            test::messageAt(Message::Role::assistant, kCodeAnswer, 14),
        };
    }

    QScrollBar& scrollBar() { return *list->column().verticalScrollBar(); }

    test::ViewModelHarness harness;
    ChatViewModel& viewModel = harness.start();
    ThemeManager theme{harness.defaults};
    std::unique_ptr<MessageListView> list;
};

TEST_F(MessageListViewTest, AConversationBuildsOneRowPerVisibleMessage) {
    const QList<Message> messages = conversationFixture();
    setMessages(messages);
    const QList<RowKey> expected = {Rows::kTodayDivider,
                                    Rows::messageKey(messages[0].id),
                                    Rows::messageKey(messages[2].id),
                                    Rows::messageKey(messages[3].id),
                                    Rows::messageKey(messages[4].id),
                                    Rows::kBottom};
    EXPECT_EQ(list->column().rows(), expected);
    EXPECT_EQ(list->column().builtRowKeys(), expected);

    auto* user = qobject_cast<MessageRow*>(list->messageRowWidget(messages[0].id));
    ASSERT_NE(user, nullptr);
    EXPECT_TRUE(user->usesUserLayout());
    auto* call = qobject_cast<MessageRow*>(list->messageRowWidget(messages[2].id));
    ASSERT_NE(call, nullptr);
    EXPECT_NE(call->toolSummary(), nullptr);
    auto* tool = qobject_cast<ToolResultRow*>(list->messageRowWidget(messages[3].id));
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->toolName(), u"read_file"_s);
    EXPECT_EQ(tool->argSummary(), u"{\"path\":\"/p/CMakeLists.txt\"}"_s);
    auto* code = qobject_cast<MessageRow*>(list->messageRowWidget(messages[4].id));
    ASSERT_NE(code, nullptr);
    ASSERT_NE(code->markdownView(), nullptr);
    EXPECT_NE(code->markdownView()->findChild<CodeBlockView*>(), nullptr);
    // The context menu of a linear row starts a thread or a branch.
    EXPECT_EQ(code->contextMenuPolicy(), Qt::CustomContextMenu);
}

// Each call of an assistant row is marked by the answer its tool message gave:
// only a success is a green check; a call the user denied, one the policy
// refused, one that failed (stored before outcomes were kept, judged by its
// text) are red crosses; an unanswered call is neither, and takes its mark
// when the answer comes.
TEST_F(MessageListViewTest, TheCallSummaryMarksEachCallByItsAnswer) {
    using Status = ToolCallStatus::ToolRunStatus;
    const QList<ToolCall> calls = {{u"ok"_s, u"read_file"_s, u"{}"_s},
                                   {u"denied"_s, u"run_command"_s, u"{}"_s},
                                   {u"refused"_s, u"write_file"_s, u"{}"_s},
                                   {u"failed"_s, u"read_file"_s, u"{}"_s},
                                   {u"waiting"_s, u"web_search"_s, u"{}"_s}};
    const auto answer = [](const QString& id, const QString& text, std::optional<ToolOutcome> outcome,
                           double at) {
        Message message = toolResult(id, text, at);
        message.toolOutcome = outcome;
        return message;
    };
    QList<Message> messages = {
        test::messageAt(Message::Role::user, u"Go"_s, 10),
        Message::make(Message::Role::assistant, QString(), {}, calls, Date::fromReferenceSeconds(11)),
        answer(u"ok"_s, u"fine"_s, ToolOutcome::succeeded, 12),
        answer(u"denied"_s, u"The user denied the command."_s, ToolOutcome::denied, 13),
        answer(u"refused"_s, u"Not allowed here."_s, ToolOutcome::refused, 14),
        answer(u"failed"_s, u"Error: no such file"_s, std::nullopt, 15),
    };
    setMessages(messages);
    const auto marks = [&] {
        QList<std::pair<QString, QRgb>> shown;
        auto* row = qobject_cast<MessageRow*>(list->messageRowWidget(messages[1].id));
        EXPECT_NE(row, nullptr);
        if (!row || !row->toolSummary()) {
            return shown;
        }
        for (const MessageRowGlyph* mark :
             row->toolSummary()->findChildren<MessageRowGlyph*>(u"ToolCallMark"_s)) {
            shown.append({mark->symbol(), mark->color().rgb()});
        }
        return shown;
    };
    const QRgb green = Color::accentGreen().resolved(list->palette()).rgb();
    const QRgb red = SystemColor::red().rgb();
    const QRgb muted = theme.palette().textMuted().resolved(list->palette()).rgb();
    using Mark = std::pair<QString, QRgb>;
    EXPECT_EQ(marks(), (QList<Mark>{{u"checkmark"_s, green},
                                    {u"xmark"_s, red},
                                    {u"xmark"_s, red},
                                    {u"xmark"_s, red},
                                    {u"clock"_s, muted}}));

    messages.append(answer(u"waiting"_s, u"Error: the tool call was not run."_s, std::nullopt, 16));
    setMessages(messages);
    ASSERT_EQ(marks().size(), 5);
    EXPECT_EQ(marks().last(), (Mark{u"xmark"_s, red})) << "a call stopped before it ran is no success";
    auto* row = qobject_cast<MessageRow*>(list->messageRowWidget(messages[1].id));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->toolSummary()->statusOf(calls[0]), Status::completed);
}

// Hovering shows a row's action bar or Edit button in room the row keeps for
// it: nothing below moves, so a click aimed at a later row's Run lands there.
// The pointer leaving takes the bar away, and a row made again does not bring
// back a hover the pointer has left.
TEST_F(MessageListViewTest, HoverMovesNothingAndLeavesWithThePointer) {
    const QList<Message> messages = conversationFixture();
    setMessages(messages);
    const auto rowOf = [&](const Message& message) {
        return qobject_cast<MessageRow*>(list->messageRowWidget(message.id));
    };
    const auto places = [&] {
        QList<QRect> shown;
        for (const Message& message : messages) {
            const QWidget* row = list->messageRowWidget(message.id);
            shown.append(row ? QRect(row->mapTo(list.get(), QPoint(0, 0)), row->size()) : QRect());
        }
        return shown;
    };
    const QList<QRect> before = places();
    for (const Message* hovered : {&messages[0], &messages[2], &messages[4]}) {
        MessageRow* row = rowOf(*hovered);
        ASSERT_NE(row, nullptr);
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), row->mapToGlobal(QPointF(5, 5)));
        QCoreApplication::sendEvent(row, &enter);
        settle();
        EXPECT_TRUE(row->state().isHovered);
        EXPECT_EQ(places(), before) << "hovering " << hovered->content.toStdString();
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(row, &leave);
        settle();
        EXPECT_FALSE(row->state().isHovered);
        EXPECT_EQ(row->actionBar(), nullptr);
        EXPECT_EQ(places(), before);
    }

    // Hovered when the list made the row again (a theme change, a new text):
    // the new row waits for the pointer.
    MessageRow* answer = rowOf(messages[4]);
    answer->setHovered(true);
    const QList<RowKey> keys = list->column().rows();
    list->column().replaceRows(keys);
    settle();
    ASSERT_NE(rowOf(messages[4]), nullptr);
    EXPECT_FALSE(rowOf(messages[4])->state().isHovered);
    EXPECT_EQ(rowOf(messages[4])->actionBar(), nullptr);
}

TEST_F(MessageListViewTest, TheDividerNeedsAUserOrAssistantMessage) {
    EXPECT_EQ(list->column().rows(), QList<RowKey>{Rows::kBottom});
    setMessages({toolResult(u"x"_s, u"out"_s, 1), test::messageAt(Message::Role::system, u"s"_s, 2)});
    EXPECT_EQ(list->column().rows().size(), 2);
    EXPECT_FALSE(list->column().rows().contains(Rows::kTodayDivider));

    viewModel.setCurrentConversation(std::nullopt);
    EXPECT_EQ(list->column().rows(), QList<RowKey>{Rows::kBottom});
}

TEST_F(MessageListViewTest, AStreamedAnswerGrowsInPlaceWithoutRebuildingTheRowsAbove) {
    const QList<Message> messages = conversationFixture();
    setMessages(messages);
    std::vector<QPointer<QWidget>> above;
    for (const RowKey& key : list->column().rows()) {
        above.emplace_back(list->rowWidget(key));
    }

    viewModel.setIsLoading(true);
    EXPECT_NE(qobject_cast<EnhancedTypingIndicator*>(list->rowWidget(Rows::kTyping)), nullptr);

    const QString answer = kTableAnswer + u"\n\n"_s + kCodeAnswer;
    QPointer<QWidget> streaming;
    for (qsizetype length = 7; length < answer.size() + 7; length += 7) {
        viewModel.setStreamingContent(answer.first(std::min(length, answer.size())));
        harness.clock.advance(MarkdownTextView::kStreamingRest);
        settle();
        if (!streaming) {
            streaming = list->rowWidget(Rows::kStreaming);
            ASSERT_NE(streaming, nullptr);
        }
        ASSERT_EQ(list->rowWidget(Rows::kStreaming), streaming.data()) << "at " << length;
        EXPECT_EQ(list->rowWidget(Rows::kTyping), nullptr);
        // Following the end: the growing answer stays in view.
        EXPECT_EQ(scrollBar().value(), scrollBar().maximum());
    }
    auto* row = qobject_cast<PremiumStreamingRow*>(streaming.data());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->markdownView()->text(), answer);

    // The turn ends: the answer becomes a message and the streaming row goes.
    test::appendToCurrent(viewModel, {test::messageAt(Message::Role::assistant, answer, 20)});
    viewModel.setStreamingContent(QString());
    viewModel.setIsLoading(false);
    settle();
    EXPECT_EQ(list->rowWidget(Rows::kStreaming), nullptr);
    for (std::size_t i = 0; i + 1 < above.size(); ++i) {
        EXPECT_TRUE(above[i] && list->rowWidget(list->column().rows()[static_cast<qsizetype>(i)]) == above[i])
            << "row " << i << " was rebuilt";
    }
    EXPECT_NE(qobject_cast<MessageRow*>(
                  list->messageRowWidget(viewModel.currentConversation()->messages.last().id)),
              nullptr);
}

// The window as last painted and the list painted afresh, with the markers
// that animate frame by frame (cursors, the status line) blanked: between two
// frames the screen rightly shows them as the last frame drew them.
std::pair<QImage, QImage> shownAndFreshList(MessageListView& list) {
    QImage shown = list.screen()->grabWindow(list.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    QImage fresh = list.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The markers have no meta-object of their own: findChildren<> of their
    // types would give every widget.
    QList<QWidget*> animated;
    for (QWidget* widget : list.findChildren<QWidget*>()) {
        if (dynamic_cast<StreamingCursorView*>(widget) || dynamic_cast<ShimmerLabel*>(widget) ||
            dynamic_cast<StreamingStatusLine*>(widget)) {
            animated.append(widget);
        }
    }
    for (QImage* image : {&shown, &fresh}) {
        QPainter painter(image);
        for (const QWidget* marker : animated) {
            if (marker->isVisibleTo(&list)) {
                painter.fillRect(QRect(marker->mapTo(&list, QPoint()), marker->size()), Qt::magenta);
            }
        }
    }
    return {shown, fresh};
}

// Scrolling after the growing answer moves pixels that are already drawn and
// paints only what changed; what the window then shows must be what painting
// the whole list afresh gives, update after update.
TEST_F(MessageListViewTest, AFollowedStreamShowsWhatAFreshPaintOfTheListShows) {
    setMessages({test::messageAt(Message::Role::user, u"How do I warm the cache?"_s, 1)});
    viewModel.setIsLoading(true);
    QString answer;
    for (int part = 0; part < 3; ++part) {
        answer += kTableAnswer + u"\n\n- read the loader\n- move `warm()` up\n\n> Keep a backup.\n\n"_s +
                  kCodeAnswer;
    }
    int updates = 0;
    int compared = 0;
    for (qsizetype length = 37;; length = std::min(length + 37, answer.size())) {
        viewModel.setStreamingContent(answer.first(length));
        harness.clock.advance(MarkdownTextView::kStreamingRest);
        settle();
        if (++updates % 3 == 0 || length == answer.size()) {
            ++compared;
            const auto [shown, fresh] = shownAndFreshList(*list);
            ASSERT_TRUE(shown == fresh) << "at " << length;
        }
        if (length == answer.size()) {
            break;
        }
    }
    EXPECT_GT(compared, 5);
    EXPECT_GT(scrollBar().value(), list->height()) << "the answer did not scroll far enough to show anything";
}

QList<Message> longConversation(int count) {
    QList<Message> messages;
    messages.reserve(count);
    for (int i = 0; i < count; ++i) {
        const double at = 100 + i;
        switch (i % 4) {
        case 0:
            messages.append(test::messageAt(Message::Role::user, u"Question %1?"_s.arg(i), at));
            break;
        case 1:
            messages.append(assistantWithCall(u"Looking at step %1."_s.arg(i), u"call-%1"_s.arg(i),
                                              u"run_command"_s, u"{\"command\":\"make step%1\"}"_s.arg(i),
                                              at));
            break;
        case 2:
            messages.append(toolResult(u"call-%1"_s.arg(i - 1), u"done %1\nok"_s.arg(i), at));
            break;
        default:
            messages.append(test::messageAt(Message::Role::assistant,
                                            u"Step **%1** is done.\n\n- one\n- two"_s.arg(i), at));
        }
    }
    return messages;
}

TEST_F(MessageListViewTest, TwoThousandMessagesBuildOnlyTheRowsNearTheViewport) {
    const QList<Message> messages = longConversation(2000);
    setMessages(messages);
    MessageListColumn& column = list->column();
    EXPECT_EQ(column.rows().size(), 2002);
    EXPECT_LT(column.builtRowCount(), 60);
    EXPECT_LT(column.rowsMade(), 120);
    EXPECT_TRUE(column.builtRowKeys().contains(Rows::kBottom));
    EXPECT_EQ(scrollBar().value(), scrollBar().maximum());

    // The user scrolls to the top: the rows there are made, those at the end go.
    scrollBar().setValue(0);
    settle();
    EXPECT_FALSE(column.isFollowing());
    EXPECT_LT(column.builtRowCount(), 60);
    EXPECT_TRUE(column.builtRowKeys().contains(Rows::messageKey(messages[0].id)));
    EXPECT_FALSE(column.builtRowKeys().contains(Rows::kBottom));
    EXPECT_EQ(scrollBar().value(), 0);
    EXPECT_LT(column.rowsMade(), 240);
}

// The timeline of a turn of a thousand calls is one row of the list: of its
// entries only those near the viewport are built, at its end while the list
// follows and at its top once the list is scrolled there.
TEST_F(MessageListViewTest, AThousandCallTimelineBuildsOnlyTheEntriesNearTheViewport) {
    setMessages({test::messageAt(Message::Role::user, u"Read every note"_s, 1)});
    QList<ToolCallStatus> calls;
    for (int i = 0; i < 1000; ++i) {
        ToolCallStatus call;
        call.id = u"call_"_s + QString::number(i);
        call.name = u"read_file"_s;
        call.arguments = u"{\"path\":\"notes/"_s + QString::number(i) + u".md\"}"_s;
        call.status = ToolCallStatus::ToolRunStatus::running;
        calls.append(call);
    }
    viewModel.setActiveToolCalls(calls);
    settle();
    auto* timeline = qobject_cast<ToolTimelineView*>(list->rowWidget(Rows::kToolTimeline));
    ASSERT_NE(timeline, nullptr);
    EXPECT_GT(timeline->height(), 10 * list->column().viewport()->height());
    EXPECT_LT(timeline->builtEntryCount(), 60);
    ASSERT_NE(timeline->entries().last(), nullptr) << "the list follows the end";
    EXPECT_FALSE(timeline->entries().last()->visibleRegion().isEmpty());

    for (ToolCallStatus& call : calls) {
        call.finish(u"# Note"_s, ToolOutcome::succeeded, harness.clock);
    }
    viewModel.setActiveToolCalls(calls);
    settle();
    EXPECT_LT(timeline->builtEntryCount(), 60);
    ASSERT_NE(timeline->entries().last(), nullptr);
    EXPECT_EQ(timeline->entries().last()->badgeLabel().text(), u"Done"_s);

    list->column().scrollToRow(Rows::kToolTimeline);
    settle();
    ASSERT_EQ(list->rowWidget(Rows::kToolTimeline), timeline);
    ASSERT_NE(timeline->entries().first(), nullptr) << "the scroll moved the row and built its top";
    EXPECT_EQ(timeline->entries().first()->badgeLabel().text(), u"Done"_s);
    EXPECT_EQ(timeline->entries().last(), nullptr);
    EXPECT_LT(timeline->builtEntryCount(), 60);
}

class MoveRecorder final : public QObject {
public:
    explicit MoveRecorder(QWidget& widget) : widget_(widget) { widget.installEventFilter(this); }
    QList<QPoint> places;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Move) {
            places.append(widget_.pos());
        }
        return false;
    }

private:
    QWidget& widget_;
};

// Rows that come above the followed end leave the rows on screen where they
// are: none of them is moved on the way, where it would build or draw for a
// place it does not end in.
TEST_F(MessageListViewTest, RowsComingAboveTheFollowedEndMoveNoRowOnScreen) {
    QList<Message> messages{test::messageAt(Message::Role::user, u"Read every note"_s, 1)};
    for (int i = 0; i < 60; ++i) {
        messages.append(test::messageAt(Message::Role::assistant, u"Earlier "_s + QString::number(i), 2 + i));
    }
    setMessages(messages);
    ToolCallStatus running;
    running.id = u"c0"_s;
    running.name = u"read_file"_s;
    running.status = ToolCallStatus::ToolRunStatus::running;
    viewModel.setActiveToolCalls({running});
    settle();
    QWidget* timeline = list->rowWidget(Rows::kToolTimeline);
    ASSERT_NE(timeline, nullptr);
    const QPoint standing = timeline->pos();
    const MoveRecorder moves(*timeline);

    for (int i = 0; i < 300; ++i) {
        messages.append(test::messageAt(Message::Role::assistant, u"Note "_s + QString::number(i), 100 + i));
    }
    setMessages(messages);
    ASSERT_EQ(list->rowWidget(Rows::kToolTimeline), timeline);
    ASSERT_GT(list->column().contentHeight(), 20 * list->column().viewport()->height());
    EXPECT_EQ(timeline->pos(), standing);
    for (const QPoint& at : moves.places) {
        EXPECT_EQ(at, standing) << "the row passed through another place";
    }
}

TEST_F(MessageListViewTest, ARowsViewStateSurvivesBeingDroppedAndMadeAgain) {
    QList<Message> messages = longConversation(400);
    const QString longText = QStringList(200, u"a line"_s).join(u'\n');
    messages[3].content = longText;
    setMessages(messages);
    scrollBar().setValue(0);
    settle();
    auto* row = qobject_cast<MessageRow*>(list->messageRowWidget(messages[3].id));
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(row->isEffectivelyCollapsed());
    row->setCollapsed(false);
    auto* tool = qobject_cast<ToolResultRow*>(list->messageRowWidget(messages[2].id));
    ASSERT_NE(tool, nullptr);
    tool->toggleExpanded();
    const QPointer<QWidget> first = row;

    scrollBar().setValue(scrollBar().maximum());
    settle();
    EXPECT_TRUE(first.isNull());
    scrollBar().setValue(0);
    settle();
    auto* again = qobject_cast<MessageRow*>(list->messageRowWidget(messages[3].id));
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(again->isEffectivelyCollapsed());
    EXPECT_TRUE(qobject_cast<ToolResultRow*>(list->messageRowWidget(messages[2].id))->isExpanded());

    // Another conversation, and back: the rows start afresh.
    viewModel.createNewConversation();
    settle();
    viewModel.selectConversation(viewModel.conversations().at(1).conversation());
    settle();
    scrollBar().setValue(0);
    settle();
    auto* fresh = qobject_cast<MessageRow*>(list->messageRowWidget(messages[3].id));
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(fresh->isEffectivelyCollapsed());
    EXPECT_FALSE(qobject_cast<ToolResultRow*>(list->messageRowWidget(messages[2].id))->isExpanded());
}

// Rows that come on screen together under a mouse that does not move: the
// row under it takes the hover all the same, when another conversation opens
// and when the view jumps to rows far away.
TEST_F(MessageListViewTest, TheRowThatComesUnderAStillMouseIsHovered) {
    QList<Message> messages;
    for (int i = 0; i < 200; ++i) {
        messages.append(test::messageAt(Message::Role::user, u"Question %1?"_s.arg(i), 100 + i));
    }
    setMessages(messages);
    QWidget* viewport = list->column().viewport();
    const QPoint point = list->messageRowWidget(messages.last().id)->geometry().center();
    const auto rowUnderMouse = [&](const Message& message) {
        auto* row = qobject_cast<MessageRow*>(list->messageRowWidget(message.id));
        return row && row->geometry().contains(point) ? row : nullptr;
    };
    struct MouseAway {
        ~MouseAway() { QCursor::setPos(-100, -100); }
    } away;

    viewModel.createNewConversation();
    settle();
    QCursor::setPos(viewport->mapToGlobal(point));
    settle();
    viewModel.selectConversation(viewModel.conversations().at(1).conversation());
    settle();
    MessageRow* opened = rowUnderMouse(messages.last());
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(opened->underMouse());
    EXPECT_TRUE(opened->editButton()->isVisibleTo(opened));

    scrollBar().setValue(0);
    settle();
    const auto under =
        std::ranges::find_if(messages, [&](const Message& message) { return rowUnderMouse(message); });
    ASSERT_NE(under, messages.end());
    MessageRow* top = rowUnderMouse(*under);
    EXPECT_TRUE(top->underMouse());
    EXPECT_TRUE(top->editButton()->isVisibleTo(top));
}

TEST_F(MessageListViewTest, ScrollingUpStopsFollowingAndTheUsersOwnMessageResumesIt) {
    setMessages(longConversation(200));
    ASSERT_TRUE(list->column().isFollowing());
    scrollBar().setValue(scrollBar().maximum() / 2);
    settle();
    ASSERT_FALSE(list->column().isFollowing());
    // The row at the top of the viewport is what the reader looks at.
    const auto readRow = [&]() -> std::optional<std::pair<RowKey, int>> {
        for (const RowKey& key : list->column().builtRowKeys()) {
            const QWidget* row = list->rowWidget(key);
            if (row->geometry().bottom() > 0) {
                return std::pair{key, row->y()};
            }
        }
        return std::nullopt;
    };
    const std::optional<std::pair<RowKey, int>> reading = readRow();
    ASSERT_TRUE(reading);

    viewModel.setIsLoading(true);
    viewModel.setStreamingContent(u"Streaming text that the reader does not want to be pulled to."_s);
    settle();
    EXPECT_EQ(readRow(), reading);
    viewModel.setStreamingContent(QString());
    viewModel.setIsLoading(false);
    settle();
    EXPECT_EQ(readRow(), reading);
    EXPECT_FALSE(list->column().isFollowing());

    test::appendToCurrent(viewModel, {test::messageAt(Message::Role::user, u"And now?"_s, 10'000)});
    settle();
    EXPECT_TRUE(list->column().isFollowing());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list->column().isScrollAnimating(); }, 2000));
    EXPECT_EQ(scrollBar().value(), scrollBar().maximum());
}

// Auto-scroll set to "manual": neither a growing answer nor a new message moves
// the list, even from its end; set back to "always" at the end, it follows again.
TEST_F(MessageListViewTest, WithAutoScrollManualNothingMovesTheListByItself) {
    harness.defaults.set(ChatDisplaySettings::kAutoScrollKey, u"manual"_s);
    setMessages(longConversation(200));
    list->column().scrollToEnd(false);
    settle();
    const int end = scrollBar().value();
    ASSERT_EQ(end, scrollBar().maximum());
    EXPECT_FALSE(list->column().isFollowing());

    viewModel.setIsLoading(true);
    viewModel.setStreamingContent(QString(u"A long streamed answer. "_s).repeated(200));
    settle();
    EXPECT_GT(scrollBar().maximum(), end) << "the answer grew below the end";
    EXPECT_EQ(scrollBar().value(), end);
    viewModel.setStreamingContent(QString());
    viewModel.setIsLoading(false);
    test::appendToCurrent(viewModel, {test::messageAt(Message::Role::user, u"And now?"_s, 10'000)});
    settle();
    EXPECT_EQ(scrollBar().value(), end) << "the user's own message does not move it either";

    harness.defaults.set(ChatDisplaySettings::kAutoScrollKey, u"always"_s);
    list->column().scrollToEnd(false);
    settle();
    EXPECT_TRUE(list->column().isFollowing());
    test::appendToCurrent(viewModel, {test::messageAt(Message::Role::assistant, u"Here."_s, 10'001)});
    settle();
    EXPECT_EQ(scrollBar().value(), scrollBar().maximum());
}

// "Show token count" reaches the streaming row through the settings: the
// stream's count joins its status line only while the setting is on.
// An answer long enough to be shown collapsed once it is a message.
QString longAnswer(int sections) {
    QString answer;
    for (int i = 0; i < sections; ++i) {
        answer +=
            u"## Step %1\n\nRun the build again.\n\n```sh\nmake step%1\n```\n\n- a point\n- another\n\n"_s
                .arg(i);
    }
    return answer;
}

// Whether `row` is shown where the list shows its rows, not out of sight.
bool inSight(const QWidget& row) {
    return row.isVisible() && !row.visibleRegion().isEmpty();
}

// The row of a long answer is made while it streams, out of sight, and the
// finished message takes that very row in the round the answer ends in: its
// blocks are drawn at once, and the list stays at its end.
// Counts the events of one type a widget gets.
class EventCounter final : public QObject {
public:
    EventCounter(QWidget& widget, QEvent::Type type) : type_(type) { widget.installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        count += event->type() == type_ ? 1 : 0;
        return false;
    }

private:
    QEvent::Type type_;
};

TEST_F(MessageListViewTest, ALongAnswerTakesTheRowMadeWhileItStreamed) {
    // Tall enough for the finished row and the question above it.
    list->resize(800, 1400);
    const Message question = test::messageAt(Message::Role::user, u"How do I build it?"_s, 1);
    setMessages({question});
    FinishedAnswerRow& ahead = list->rows().finishedAnswerRow();
    viewModel.setIsLoading(true);
    viewModel.streamMetrics()->startStream();
    const QString answer = longAnswer(20);
    viewModel.setStreamingContent(answer.first(200));
    settle();
    EXPECT_FALSE(ahead.holdsRow()) << "a short text may still end short";

    viewModel.setStreamingContent(answer);
    harness.clock.advance(MarkdownTextView::kStreamingRest);
    settle();
    ASSERT_TRUE(ahead.holdsRow());
    ASSERT_TRUE(ahead.isReady());
    QPointer<MessageRow> kept;
    for (MessageRow* row :
         list->column().viewport()->findChildren<MessageRow*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!list->column().builtRowKeys().contains(Rows::messageKey(row->message().id))) {
            kept = row;
        }
    }
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->isVisible()) << "laid out and shown ahead";
    EXPECT_FALSE(inSight(*kept));
    EXPECT_LE(kept->geometry().right(), 0);
    auto* streaming = qobject_cast<PremiumStreamingRow*>(list->rowWidget(Rows::kStreaming));
    ASSERT_NE(streaming, nullptr);
    EXPECT_EQ(streaming->markdownView()->text(), answer) << "the streaming row still shows the answer";
    // The question comes back into view when the answer shrinks to its row:
    // it is made while the answer streams.
    const QPointer<QWidget> questionRow = list->messageRowWidget(question.id);
    ASSERT_TRUE(questionRow);
    EXPECT_FALSE(inSight(*questionRow));

    // Scrolling up and down never brings it into view.
    scrollBar().setValue(0);
    settle();
    EXPECT_FALSE(inSight(*kept));
    list->column().scrollToEnd(false);
    settle();

    // A resting pointer where the finished row will lie.
    struct MouseAway {
        ~MouseAway() { QCursor::setPos(-100, -100); }
    } away;
    QWidget* viewport = list->column().viewport();
    const QPoint resting = viewport->rect().center();
    QCursor::setPos(viewport->mapToGlobal(resting));
    settle();

    // The engine's order: the answer becomes a message, then the stream is cleared.
    const EventCounter keptHides(*kept, QEvent::Hide);
    const Message finished = test::messageAt(Message::Role::assistant, answer, 2);
    test::appendToCurrent(viewModel, {finished});
    viewModel.setStreamingContent(QString());
    EXPECT_EQ(keptHides.count, 0) << "swapped in shown, not hidden and shown again";
    auto* shown = qobject_cast<MessageRow*>(list->messageRowWidget(finished.id));
    ASSERT_EQ(shown, kept.data());
    EXPECT_EQ(shown->message(), finished);
    ASSERT_NE(shown->markdownView(), nullptr);
    EXPECT_EQ(shown->markdownView()->text(), MessageRow::collapsedPreview(answer));
    EXPECT_FALSE(shown->markdownView()->isParsing());
    EXPECT_FALSE(shown->markdownView()->renderedBlocks().isEmpty())
        << "drawn in the round the answer ended in";
    EXPECT_TRUE(shown->isEffectivelyCollapsed());
    EXPECT_FALSE(ahead.holdsRow());
    settle();
    EXPECT_EQ(list->messageRowWidget(finished.id), kept.data());
    EXPECT_TRUE(inSight(*kept));
    EXPECT_EQ(kept->x(), 0);
    EXPECT_EQ(scrollBar().value(), scrollBar().maximum()) << "the list keeps to its end";
    EXPECT_EQ(list->messageRowWidget(question.id), questionRow.data());
    EXPECT_TRUE(inSight(*questionRow));
    ASSERT_TRUE(kept->geometry().contains(resting));
    EXPECT_TRUE(kept->underMouse());
    ASSERT_NE(kept->actionBar(), nullptr) << "the row under the pointer is hovered";
    EXPECT_EQ(kept->actionBar()->wordCount()->text(), wordCountLabel(answer)) << "counted as it streamed";
    streaming = qobject_cast<PremiumStreamingRow*>(list->rowWidget(Rows::kStreaming));
    EXPECT_TRUE(!streaming || streaming->markdownView()->text().isEmpty());
}

// Calls `frame` right after each frame the window draws.
class FrameRecorder final : public QObject {
public:
    FrameRecorder(QWidget& window, std::function<void()> frame) : frame_(std::move(frame)) {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::UpdateRequest || drawing_) {
            return false;
        }
        drawing_ = true;
        QCoreApplication::sendEvent(watched, event);
        drawing_ = false;
        frame_();
        return true;
    }

private:
    std::function<void()> frame_;
    bool drawing_ = false;
};

// Each frame across the end of a long answer is wholly on one side of the
// swap: the streamed answer with its finished row out of sight, or the
// finished row in sight with the question above it; and each shows what a
// fresh paint of the list shows, the hover the resting pointer gives included.
TEST_F(MessageListViewTest, EachFrameAcrossTheEndShowsOneSideOfTheSwap) {
    list->resize(800, 1400);
    const Message question = test::messageAt(Message::Role::user, u"How do I build it?"_s, 1);
    setMessages({question});
    viewModel.setIsLoading(true);
    viewModel.streamMetrics()->startStream();
    // The streaming row stands on with its status line, as in a running turn.
    viewModel.streamMetrics()->setPhase(StreamMetrics::StreamPhase::streaming());
    const QString answer = longAnswer(20);
    viewModel.setStreamingContent(answer);
    harness.clock.advance(MarkdownTextView::kStreamingRest);
    settle();
    ASSERT_TRUE(list->rows().finishedAnswerRow().isReady());
    struct MouseAway {
        ~MouseAway() { QCursor::setPos(-100, -100); }
    } away;
    QWidget* viewport = list->column().viewport();
    QCursor::setPos(viewport->mapToGlobal(viewport->rect().center()));
    settle();

    const Message finished = test::messageAt(Message::Role::assistant, answer, 2);
    int streamedFrames = 0;
    int finishedFrames = 0;
    FrameRecorder recorder(*list, [&] {
        const auto [shown, fresh] = shownAndFreshList(*list);
        EXPECT_TRUE(shown == fresh) << "frame " << streamedFrames + finishedFrames;
        const auto* streaming = qobject_cast<PremiumStreamingRow*>(list->rowWidget(Rows::kStreaming));
        const QWidget* answerRow = list->messageRowWidget(finished.id);
        const QWidget* questionRow = list->messageRowWidget(question.id);
        if (streaming && streaming->markdownView()->text() == answer) {
            ++streamedFrames;
            EXPECT_FALSE(answerRow && inSight(*answerRow));
            return;
        }
        ++finishedFrames;
        EXPECT_TRUE(streaming && streaming->markdownView()->text().isEmpty());
        EXPECT_TRUE(answerRow && inSight(*answerRow));
        EXPECT_TRUE(questionRow && inSight(*questionRow));
    });
    list->update();
    settle();
    // As the engine ends it, from one event: the answer becomes a message,
    // then the stream is cleared.
    QMetaObject::invokeMethod(
        list.get(),
        [&] {
            test::appendToCurrent(viewModel, {finished});
            viewModel.setStreamingContent(QString());
        },
        Qt::QueuedConnection);
    settle();
    EXPECT_GT(streamedFrames, 0);
    EXPECT_GT(finishedFrames, 0);
    EXPECT_TRUE(list->messageRowWidget(finished.id)->underMouse());
}

// However the stream is cut short of the message, nothing is lost and no row
// made ahead is left behind or shown for another text.
// The row made ahead would have a screen reader read the answer twice while it
// streams: it is told of as out of sight, with nothing in it, until it is taken.
TEST_F(MessageListViewTest, ARowMadeAheadIsHiddenFromScreenReadersUntilItIsTaken) {
    setMessages({test::messageAt(Message::Role::user, u"How do I build it?"_s, 1)});
    viewModel.setIsLoading(true);
    viewModel.streamMetrics()->startStream();
    const QString answer = longAnswer(20);
    viewModel.setStreamingContent(answer);
    harness.clock.advance(MarkdownTextView::kStreamingRest);
    settle();
    ASSERT_TRUE(list->rows().finishedAnswerRow().isReady());
    QPointer<MessageRow> kept;
    for (MessageRow* row : list->column().viewport()->findChildren<MessageRow*>()) {
        if (!list->column().builtRowKeys().contains(Rows::messageKey(row->message().id))) {
            kept = row;
        }
    }
    ASSERT_TRUE(kept);
    ASSERT_TRUE(kept->isVisible());
    QAccessibleInterface* held = QAccessible::queryAccessibleInterface(kept.data());
    ASSERT_NE(held, nullptr);
    EXPECT_TRUE(held->state().invisible);
    EXPECT_TRUE(held->state().offscreen);
    EXPECT_EQ(held->childCount(), 0);
    EXPECT_EQ(held->child(0), nullptr);

    const Message finished = test::messageAt(Message::Role::assistant, answer, 2);
    test::appendToCurrent(viewModel, {finished});
    viewModel.setStreamingContent(QString());
    settle();
    ASSERT_EQ(list->messageRowWidget(finished.id), kept.data());
    QAccessibleInterface* taken = QAccessible::queryAccessibleInterface(kept.data());
    ASSERT_NE(taken, nullptr);
    EXPECT_FALSE(taken->state().invisible);
    EXPECT_FALSE(taken->state().offscreen);
    ASSERT_GT(taken->childCount(), 0);
    EXPECT_NE(taken->child(0), nullptr);
    QAccessibleInterface* viewport = QAccessible::queryAccessibleInterface(kept->parentWidget());
    ASSERT_NE(viewport, nullptr);
    EXPECT_GE(viewport->indexOfChild(taken), 0) << "the list tells of it";
}

TEST_F(MessageListViewTest, ARowMadeAheadGoesWithTheStreamItWasMadeFor) {
    const QString answer = longAnswer(20);
    struct Case {
        const char* name;
        // What happens once the row is made ahead, before it is ready or after.
        std::function<void()> cut;
        bool settledFirst;
        // Whether the list then shows a row for `answer` as a message.
        bool answered;
    };
    const auto finish = [this, answer] {
        test::appendToCurrent(viewModel, {test::messageAt(Message::Role::assistant, answer + u"Done."_s, 3)});
        viewModel.setStreamingContent(QString());
    };
    const Case cases[] = {
        {"the answer ends before its row is ready", finish, false, true},
        {"the stream is cleared and another answer starts",
         [this] {
             viewModel.setStreamingContent(QString());
             viewModel.setStreamingContent(u"A short second answer."_s);
         },
         true, false},
        {"the stream starts again with another text",
         [this, answer] { viewModel.setStreamingContent(answer.first(100)); }, false, false},
        {"the answer is saved with another text",
         [this] {
             test::appendToCurrent(viewModel, {test::messageAt(Message::Role::assistant, u"Cut."_s, 3)});
             viewModel.setStreamingContent(QString());
         },
         true, false},
        {"another conversation opens", [this] { viewModel.createNewConversation(); }, false, false},
        {"the conversation is deleted",
         [this] { viewModel.deleteConversation(*viewModel.currentConversation()); }, true, false},
    };
    for (const Case& c : cases) {
        viewModel.setStreamingContent(QString());
        viewModel.createNewConversation();
        setMessages({test::messageAt(Message::Role::user, u"Go"_s, 1)});
        viewModel.setIsLoading(true);
        viewModel.streamMetrics()->startStream();
        viewModel.setStreamingContent(answer);
        FinishedAnswerRow& ahead = list->rows().finishedAnswerRow();
        ASSERT_TRUE(ahead.holdsRow()) << c.name;
        if (c.settledFirst) {
            harness.clock.advance(MarkdownTextView::kStreamingRest);
            settle();
            ASSERT_TRUE(ahead.isReady()) << c.name;
        }
        QList<QPointer<MessageRow>> before;
        for (MessageRow* row : list->column().viewport()->findChildren<MessageRow*>()) {
            before.append(row);
        }
        c.cut();
        harness.clock.advance(MarkdownTextView::kStreamingRest);
        settle();
        viewModel.streamMetrics()->endStream();
        viewModel.setIsLoading(false);
        settle();
        EXPECT_FALSE(ahead.holdsRow()) << c.name;
        // Every message row left in the viewport is one the list shows.
        const QList<RowKey> built = list->column().builtRowKeys();
        for (MessageRow* row : list->column().viewport()->findChildren<MessageRow*>()) {
            EXPECT_TRUE(built.contains(Rows::messageKey(row->message().id)))
                << c.name << ": a row out of sight was left behind";
        }
        bool answered = false;
        if (viewModel.currentConversation()) {
            for (const Message& message : viewModel.currentConversation()->messages) {
                auto* row = qobject_cast<MessageRow*>(list->messageRowWidget(message.id));
                if (message.role == Message::Role::assistant) {
                    ASSERT_NE(row, nullptr) << c.name;
                    ASSERT_NE(row->markdownView(), nullptr) << c.name;
                    EXPECT_EQ(row->markdownView()->text(), MessageRow::isLongText(message.content)
                                                               ? MessageRow::collapsedPreview(message.content)
                                                               : message.content)
                        << c.name;
                    EXPECT_TRUE(inSight(*row)) << c.name;
                    answered = answered || message.content.startsWith(answer);
                }
            }
        }
        EXPECT_EQ(answered, c.answered) << c.name;
        if (c.answered) {
            continue;
        }
        for (const QPointer<MessageRow>& row : before) {
            EXPECT_TRUE(!row || built.contains(Rows::messageKey(row->message().id))) << c.name;
        }
    }
}

TEST_F(MessageListViewTest, TheStreamingRowShowsTheTokenCountWhenTheSettingIsOn) {
    const auto streamedStatus = [&] {
        viewModel.setIsLoading(true);
        viewModel.setStreamingContent(u"Counting."_s);
        settle();
        StreamMetrics& metrics = *viewModel.streamMetrics();
        metrics.startStream();
        metrics.recordTokens(120);
        auto* row = qobject_cast<PremiumStreamingRow*>(list->rowWidget(MessageListRows::kStreaming));
        const QString text = row ? row->statusLine().text() : u"(no streaming row)"_s;
        viewModel.setStreamingContent(QString());
        viewModel.setIsLoading(false);
        settle();
        return text;
    };
    setMessages(conversationFixture());
    const QString without = streamedStatus();
    EXPECT_TRUE(without.startsWith(u"Generating"_s)) << without.toStdString();
    EXPECT_FALSE(without.contains(u"tokens"_s)) << without.toStdString();
    harness.defaults.set(ChatDisplaySettings::kShowTokenCountKey, true);
    const QString with = streamedStatus();
    EXPECT_TRUE(with.endsWith(u"\u00B7 120 tokens"_s)) << with.toStdString();
}

TEST(MessageListRowsRules, ToolResultContext) {
    const QString fifty = u"{\"path\":\""_s + QString(50 - 11, u'x') + u"\"}"_s;
    ASSERT_EQ(fifty.size(), 50);
    const QString fiftyOne = u"{\"path\":\""_s + QString(51 - 11, u'y') + u"\"}"_s;
    const QList<Message> messages = {
        assistantWithCall(QString(), u"a"_s, u"read_file"_s, fifty, 1),
        assistantWithCall(QString(), u"b"_s, u"write_file"_s, fiftyOne, 2),
        assistantWithCall(QString(), u"a"_s, u"later_duplicate"_s, u"{}"_s, 3),
    };
    const auto whole = Rows::toolResultContext(toolResult(u"a"_s, u"r"_s, 4), messages);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->toolName, u"read_file"_s);
    EXPECT_EQ(whole->argSummary, fifty);
    const auto cut = Rows::toolResultContext(toolResult(u"b"_s, u"r"_s, 4), messages);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->argSummary, fiftyOne.first(47) + u"..."_s);
    EXPECT_FALSE(Rows::toolResultContext(toolResult(u"missing"_s, u"r"_s, 4), messages));
    EXPECT_FALSE(Rows::toolResultContext(test::messageAt(Message::Role::tool, u"r"_s, 4), messages));
}

// The engine's order at the end of a turn: the answer becomes a message and
// the streamed text is cleared before the stream's phase turns complete.
TEST_F(MessageListViewTest, TheStreamingRowStaysThroughTheTurnAndEndsWithItsDoneLine) {
    setMessages({test::messageAt(Message::Role::user, u"Hi"_s, 1)});
    StreamMetrics& metrics = *viewModel.streamMetrics();
    const auto row = [&] { return qobject_cast<PremiumStreamingRow*>(list->rowWidget(Rows::kStreaming)); };
    const auto has = [&](const RowKey& key) { return list->column().rows().contains(key); };

    viewModel.setIsLoading(true);
    metrics.startStream();
    viewModel.setIsThinking(true);
    EXPECT_TRUE(has(Rows::kTyping));
    EXPECT_FALSE(has(Rows::kStreaming));

    // Thinking streams first: the row comes and says so.
    metrics.recordTokens(5);
    viewModel.setThinkingContent(u"Weighing the options"_s);
    settle();
    ASSERT_NE(row(), nullptr);
    EXPECT_FALSE(has(Rows::kTyping));
    EXPECT_TRUE(row()->statusLine().text().startsWith(u"Thinking"_s))
        << row()->statusLine().text().toStdString();

    viewModel.setIsThinking(false);
    viewModel.setStreamingContent(u"Hello there."_s);
    harness.clock.advance(2s);
    EXPECT_TRUE(row()->statusLine().text().startsWith(u"Generating"_s))
        << row()->statusLine().text().toStdString();

    QPointer<PremiumStreamingRow> kept = row();
    test::appendToCurrent(viewModel, {test::messageAt(Message::Role::assistant, u"Hello there."_s, 2)});
    viewModel.setStreamingContent(QString());
    settle();
    EXPECT_EQ(row(), kept.data()) << "the row stays while the phase has not settled";
    metrics.endStream();
    viewModel.setIsLoading(false);
    settle();
    ASSERT_EQ(row(), kept.data());
    EXPECT_EQ(row()->statusLine().text(), u"Done in 2s"_s);
    EXPECT_TRUE(row()->isVisibleTo(list.get()));

    // The next turn starts: the done line gives way to the typing indicator.
    viewModel.setIsLoading(true);
    metrics.startStream();
    settle();
    EXPECT_FALSE(has(Rows::kStreaming));
    EXPECT_TRUE(has(Rows::kTyping));
    metrics.endStream();
    viewModel.setIsLoading(false);

    // A finished turn's line is not shown in another conversation.
    metrics.startStream();
    viewModel.setStreamingContent(u"More."_s);
    viewModel.setStreamingContent(QString());
    metrics.endStream();
    settle();
    ASSERT_TRUE(has(Rows::kStreaming));
    viewModel.createNewConversation();
    settle();
    EXPECT_FALSE(has(Rows::kStreaming));
}

TEST_F(MessageListViewTest, LiveRowsComeAndGoWithTheRun) {
    setMessages({test::messageAt(Message::Role::user, u"Hi"_s, 1)});
    const auto has = [&](const RowKey& key) { return list->column().rows().contains(key); };
    viewModel.setFollowUpSuggestions({{QUuid::createUuid(), u"Explain"_s, u"Explain that again"_s, u"x"_s,
                                       FollowUpSuggestion::Category::explain}});
    viewModel.setIsLoading(true);
    EXPECT_TRUE(has(Rows::kTyping));
    EXPECT_FALSE(has(Rows::kFollowUps));

    ToolCallStatus call;
    call.id = u"t1"_s;
    call.name = u"read_file"_s;
    call.status = ToolCallStatus::ToolRunStatus::running;
    viewModel.setActiveToolCalls({call});
    EXPECT_FALSE(has(Rows::kTyping));
    auto* timeline = qobject_cast<ToolTimelineView*>(list->rowWidget(Rows::kToolTimeline));
    ASSERT_NE(timeline, nullptr);
    EXPECT_EQ(timeline->entries().size(), 1);
    viewModel.setActiveToolCalls({});
    viewModel.setIsLoading(false);
    EXPECT_FALSE(has(Rows::kToolTimeline));

    // A chosen chip clears the chips before it is sent.
    settle();
    auto* chips = qobject_cast<FollowUpChipsView*>(list->rowWidget(Rows::kFollowUps));
    ASSERT_NE(chips, nullptr);
    Q_EMIT chips->suggestionChosen(chips->suggestions().first());
    EXPECT_TRUE(viewModel.followUpSuggestions().isEmpty());
    EXPECT_EQ(viewModel.userInput(), u"Explain that again"_s);
    EXPECT_EQ(viewModel.errorMessage(), ChatViewModel::kNoProviderMessage);
    EXPECT_FALSE(has(Rows::kFollowUps));

    viewModel.setStreamErrorMessage(u"Connection reset"_s);
    viewModel.setStreamErrorPartialContent(u"Half an answer"_s);
    auto* error = qobject_cast<StreamErrorView*>(list->rowWidget(Rows::kStreamError));
    ASSERT_NE(error, nullptr);
    Q_EMIT error->dismissRequested();
    EXPECT_FALSE(viewModel.streamErrorMessage());
    EXPECT_FALSE(viewModel.streamErrorPartialContent());
    EXPECT_FALSE(viewModel.errorMessage());
    EXPECT_FALSE(has(Rows::kStreamError));
}

TEST_F(MessageListViewTest, TheThreadedModeKeepsToolRowsAndHasNoContextMenu) {
    QList<Message> messages = conversationFixture();
    setMessages(messages);
    Conversation conversation = *viewModel.currentConversation();
    conversation.viewMode = Conversation::ConversationViewMode::threaded;
    viewModel.setCurrentConversation(conversation);
    settle();
    auto* threaded = qobject_cast<ThreadedMessageView*>(list->messageRowWidget(messages[0].id));
    ASSERT_NE(threaded, nullptr);
    EXPECT_NE(threaded->contextMenuPolicy(), Qt::CustomContextMenu);
    EXPECT_NE(qobject_cast<ToolResultRow*>(list->messageRowWidget(messages[3].id)), nullptr);

    Q_EMIT threaded->toggleExpandRequested();
    settle();
    EXPECT_TRUE(list->rows().expandedMessageIds().contains(messages[0].id));
    auto* expanded = qobject_cast<ThreadedMessageView*>(list->messageRowWidget(messages[0].id));
    ASSERT_NE(expanded, nullptr);
    EXPECT_TRUE(expanded->isExpanded());
}

TEST_F(MessageListViewTest, TheContextMenuStartsAThreadOrABranch) {
    const QList<Message> messages = conversationFixture();
    setMessages(messages);
    const std::unique_ptr<QMenu> menu = list->rows().contextMenu(messages[2].id);
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), u"Create Thread"_s);
    EXPECT_EQ(actions[1]->text(), u"Create Branch"_s);
    actions[0]->trigger();
    actions[1]->trigger();
    ASSERT_EQ(viewModel.currentConversation()->threads.size(), 1);
    EXPECT_FALSE(viewModel.currentConversation()->threads[0].name.has_value());
    ASSERT_EQ(viewModel.currentConversation()->branches.size(), 1);
    EXPECT_EQ(viewModel.currentConversation()->branches[0].name, u"Branch"_s);
}

// Renders an answer with a table and a code block next to an opened tool
// result, in each appearance, and keeps the pictures under the build folder.
TEST_F(MessageListViewTest, RendersAnAnswerWithATableACodeBlockAndAToolResult) {
    const QString folder = QCoreApplication::applicationDirPath() + u"/screenshots"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    QList<Message> messages = {
        test::messageAt(Message::Role::user, u"How long do the builds take, and what fixes the warning?"_s,
                        1),
        assistantWithCall(u"I'll run the build first."_s, u"b1"_s, u"run_command"_s,
                          u"{\"command\":\"cmake --build build -j2\"}"_s, 2),
        toolResult(
            u"b1"_s,
            u"[1/2] Building CXX object core/main.cpp.o\n[2/2] Linking CXX executable app\nBuild finished"_s,
            3),
        test::messageAt(Message::Role::assistant, kTableAnswer + u"\n\n"_s + kCodeAnswer, 4),
    };
    setMessages(messages);
    for (const AppTheme appearance : {AppTheme::dark, AppTheme::light}) {
        SCOPED_TRACE(rawValue(appearance).toStdString());
        theme.setTheme(appearance);
        list->setPalette(appearancePalette(theme.colorScheme(), QApplication::palette()));
        auto* tool = qobject_cast<ToolResultRow*>(list->messageRowWidget(messages[2].id));
        ASSERT_NE(tool, nullptr);
        if (!tool->isExpanded()) {
            tool->toggleExpanded();
        }
        settle();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                settle();
                const QList<MarkdownTextView*> views = list->findChildren<MarkdownTextView*>();
                const QList<QWidget*> parts = list->findChildren<QWidget*>();
                return std::ranges::none_of(views,
                                            [](const MarkdownTextView* view) {
                                                return view->isParsing() ||
                                                       (!view->text().isEmpty() &&
                                                        view->renderedBlocks().isEmpty());
                                            }) &&
                       std::ranges::none_of(parts, [](const QWidget* part) {
                           return test::isTransientEffect(part->graphicsEffect());
                       });
            },
            5000));
        list->column().scrollToEnd(false);
        settle();
        EXPECT_NE(list->findChild<QWidget*>(u"TableBlock"_s), nullptr);
        EXPECT_NE(list->findChild<CodeBlockView*>(), nullptr);

        const QImage image = list->grab().toImage();
        EXPECT_TRUE(image.save(folder + u"/message_list_%1.png"_s.arg(rawValue(appearance))));
        const QPoint corner = list->column().viewport()->mapTo(list.get(), QPoint(2, 2));
        EXPECT_EQ(QColor(image.pixel(corner)).rgb(),
                  theme.palette().bgDark().resolved(list->palette()).rgb());
    }
}

// A stream cut short leaves its partial answer in the conversation; the error
// row below it names the failure and does not draw the same text again, also
// once the user has sent something since.
TEST_F(MessageListViewTest, APartialAnswerTheConversationKeepsIsDrawnOnceByItsRow) {
    const QString partial = u"Half an answer"_s;
    setMessages({test::messageAt(Message::Role::user, u"Explain"_s, 1),
                 test::messageAt(Message::Role::assistant,
                                 partial + u"\n\n"_s + StreamFailure::kPartialResponseNote, 2)});
    viewModel.setStreamErrorPartialContent(partial);
    viewModel.setStreamErrorMessage(u"Network connection lost. Please retry."_s);
    settle();
    auto* error = qobject_cast<StreamErrorView*>(list->rowWidget(Rows::kStreamError));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->partialView(), nullptr);
    Conversation conversation = *viewModel.currentConversation();
    conversation.messages.append(test::messageAt(Message::Role::user, u"Go on"_s, 3));
    viewModel.setCurrentConversation(conversation);
    settle();
    error = qobject_cast<StreamErrorView*>(list->rowWidget(Rows::kStreamError));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->partialView(), nullptr);

    // Not kept (no conversation took it): the error row is where it shows.
    setMessages({test::messageAt(Message::Role::user, u"Explain"_s, 1)});
    error = qobject_cast<StreamErrorView*>(list->rowWidget(Rows::kStreamError));
    ASSERT_NE(error, nullptr);
    ASSERT_NE(error->partialView(), nullptr);
    EXPECT_EQ(error->partialView()->text(), partial);
}

// An answer far past what a row lays out, in one line or in many: its row
// starts collapsed to a bounded preview, and shown in full it is drawn in
// pages, only those near the viewport laid out; the pages hold the whole text,
// a code block cut by a page closed there and opened again on the next.
TEST_F(MessageListViewTest, AHugeAnswerIsLaidOutOnlyAsFarAsTheViewportShowsIt) {
    const QString words = u"flood "_s.repeated(20'000);
    QString lines;
    for (int i = 0; i < 4'000; ++i) {
        lines += u"line %1 of a long answer\n"_s.arg(i, 4, 10, QChar(u'0'));
        if (i == 500 || i == 800) {
            lines += u"```\n"_s;
        }
    }
    for (const QString& text : {words, lines}) {
        SCOPED_TRACE(text.left(10).toStdString());
        const Message answer = test::messageAt(Message::Role::assistant, text, 2);
        setMessages({test::messageAt(Message::Role::user, u"Flood me"_s, 1), answer});
        auto* row = qobject_cast<MessageRow*>(list->messageRowWidget(answer.id));
        ASSERT_NE(row, nullptr);
        ASSERT_NE(row->markdownView(), nullptr);
        EXPECT_LE(row->markdownView()->text().size(), MessageRow::kPreviewCharacters + 8);
        ASSERT_NE(row->expandButton(), nullptr);

        row->expandButton()->click();
        settle();
        const QList<MessagePages::Page> pages = list->rows().pagesOf(answer.id);
        ASSERT_GE(pages.size(), 6);
        MessageListColumn& column = list->column();
        EXPECT_TRUE(column.rows().contains(Rows::pageKey(answer.id, int(pages.size()) - 1)));
        qsizetype covered = 0;
        for (const MessagePages::Page& page : pages) {
            EXPECT_EQ(page.start, covered);
            EXPECT_LE(page.end - page.start, MessageRow::kPageCharacters);
            covered = page.end;
        }
        EXPECT_EQ(covered, text.size());
        const auto builtPages = [&] {
            qsizetype built = 0;
            for (const RowKey& key : column.builtRowKeys()) {
                built += key.message == answer.id && key.other > 0 ? 1 : 0;
            }
            return built;
        };
        // Scrolled through, the pages are made and dropped as they pass.
        for (const int at : {0, 50, 100}) {
            scrollBar().setValue(scrollBar().maximum() * at / 100);
            settle();
            EXPECT_LE(builtPages(), pages.size() / 2) << "at " << at << "%";
        }
    }
    const QList<MessagePages::Page> cut = MessagePages::cut(lines, MessageRow::kPageCharacters);
    ASSERT_GE(cut.size(), 2);
    EXPECT_EQ(cut[0].closer, u"```"_s);
    EXPECT_EQ(cut[1].opener, u"```"_s);
    EXPECT_TRUE(MessagePages::pageText(lines, cut[1]).startsWith(u"```\n"_s));
    EXPECT_TRUE(MessagePages::pageText(lines, cut[0]).endsWith(u"\n```"_s));
}

// While the list follows a growing answer, what is on screen already moves
// with the scroll: a line added at the end paints that line, not the blocks
// above it that only moved up.
TEST_F(MessageListViewTest, AFollowedStreamPaintsTheLineItAddsNotTheBlocksAboveIt) {
    setMessages({test::messageAt(Message::Role::user, u"Tell me about caches"_s, 1)});
    viewModel.setIsLoading(true);
    QString answer;
    for (int i = 0; i < 30; ++i) {
        answer += u"Paragraph %1 says what a cache keeps and when it lets go.\n\n"_s.arg(i);
    }
    answer += u"The last one grows"_s;
    viewModel.setStreamingContent(answer);
    harness.clock.advance(MarkdownTextView::kStreamingRest);
    settle();
    auto* row = qobject_cast<PremiumStreamingRow*>(list->rowWidget(Rows::kStreaming));
    ASSERT_NE(row, nullptr);
    ASSERT_GT(scrollBar().value(), 0) << "the answer must be taller than the list";
    const MarkdownTextView& text = *row->markdownView();
    const qsizetype blocks = text.renderedBlocks().size();
    QWidget* above = text.blockView(blocks - 3);
    ASSERT_NE(above, nullptr);
    const QWidget* viewport = list->column().viewport();
    ASSERT_TRUE(viewport->rect().intersects(QRect(above->mapTo(viewport, QPoint()), above->size())));

    const int scrolledTo = scrollBar().value();
    const EventCounter paints(*above, QEvent::Paint);
    // Words enough for more lines of the last paragraph.
    answer += QString(u" and grows"_s).repeated(40);
    viewModel.setStreamingContent(answer);
    harness.clock.advance(MarkdownTextView::kStreamingRest);
    settle();
    ASSERT_GT(scrollBar().value(), scrolledTo) << "the list did not follow the answer";
    EXPECT_EQ(paints.count, 0);
}

} // namespace
} // namespace tolva
