// The application as a user meets it: the real window, tool catalogue and
// executors, with the local-model provider pointed at a loopback server that
// streams its answers in the chat-completions format. The user types a question
// about a file of the open project; the model reads the file and answers.

#include "core/conversation_coding.h"
#include "engine/agent_scenario.h"
#include "engine/chat_view_model_harness.h"
#include "providers/ai_provider.h"
#include "tools/tool_definitions.h"
#include "ui/chat/block_text_view.h"
#include "ui/chat/chat_input_view.h"
#include "ui/chat/input_text_view.h"
#include "ui/chat/markdown_text_view.h"
#include "ui/chat/message_list_placeholders.h"
#include "ui/chat/message_list_view.h"
#include "ui/chat/message_row.h"
#include "ui/chat/mode_select_card.h"
#include "ui/chat/native_text_input_container.h"
#include "ui/chat/running_tools_bar.h"
#include "ui/chat/send_gate.h"
#include "ui/chat/tool_call_summary.h"
#include "ui/chat/tool_result_row.h"
#include "ui/shell/app_settings.h"
#include "ui/shell/chat_column_view.h"
#include "ui/shell/composer_section.h"
#include "ui/shell/content_view.h"
#include "ui/shell/main_window.h"
#include "ui/shell/tolva_app.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTextEdit>
#include <QThreadPool>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

namespace tolva {
namespace {

using namespace Qt::StringLiterals;

// Generous: the whole application runs on a loaded machine.
constexpr int kPatienceMs = 60000;

const QString kModel = u"local-coder:7b"_s;
const QString kChatPath = u"/v1/chat/completions"_s;
const QString kQuestion = u"What does notes.md say about the next release?"_s;
const QString kNotes =
    u"# Release notes\n\nVersion 1.4.2 fixes the crash on start-up.\nShip it on Friday.\n"_s;
const QString kAnswer =
    u"## Next release\n\n- Version **1.4.2**\n- Fixes the crash on start-up\n- Ships on Friday"_s;

// The local server's native API, as model discovery asks it at start-up: one
// model that can call tools.
test::ScriptedResponse localModels(const test::RecordedRequest& request) {
    if (request.path == u"/api/tags") {
        return test::ScriptedResponse::json(200, R"({"models":[{"name":"local-coder:7b"}]})");
    }
    if (request.path == u"/api/show") {
        return test::ScriptedResponse::json(
            200, R"({"model_info":{"qwen2.context_length":32768},"capabilities":["completion","tools"]})");
    }
    return test::ScriptedResponse::json(404, R"({"error":"not found"})");
}

// Lets markdown parses land, posted layouts run and dropped rows go.
void settle() {
    for (int i = 0; i < 4; ++i) {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

class ChatEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        installToolCatalogue();
        root = QFileInfo(harness.home.write(u"work/release/notes.md"_s, kNotes.toUtf8())).canonicalPath();
        notesPath = root + u"/notes.md"_s;

        server.setHandler(localModels);
        harness.defaults.set(AppSettings::kHasCompletedOnboardingKey, true);
        harness.defaults.set(ChatInputView::kReturnToSendKey, true);
        harness.defaults.set(u"CurrentAIProvider"_s, rawValue(AIProvider::ollama));
        harness.defaults.set(u"CurrentAIModel"_s, kModel);
        harness.prepareRegistry().updateProviderConfiguration(AIProvider::ollama, std::nullopt,
                                                              server.url(u"/v1"_s).toString());

        app = std::make_unique<TolvaApp>(TolvaAppDependencies{
            .chat = harness.dependencies(), .clock = harness.clock, .bus = bus, .quit = [] {}});
        // The user has the project open.
        vm().setWorkingDirectory(root);
    }

    ChatViewModel& vm() const { return app->state().viewModel(); }

    QList<Message> messages() const {
        return vm().currentConversation() ? vm().currentConversation()->messages : QList<Message>();
    }

    QList<test::RecordedRequest> chatRequests() const {
        QList<test::RecordedRequest> chat;
        for (const test::RecordedRequest& request : server.requests()) {
            if (request.path == kChatPath) {
                chat.append(request);
            }
        }
        return chat;
    }

    // Shows the window and waits out the splash until the chat is on screen.
    ContentView* launch() {
        app->start({});
        MainWindow& window = app->mainWindow();
        window.resize(1280, 820);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        harness.clock.advance(StartupSequence::kSplashTimeout);
        ContentView* content = nullptr;
        test::pumpUntil([&] { return (content = window.findChild<ContentView*>()) != nullptr; }, kPatienceMs);
        return content;
    }

    // What the user does: types the question and presses Return; the first
    // message of a conversation opens the mode card, where Return again keeps
    // the mode in force and sends.
    void ask(ContentView& content, const QString& question) {
        ComposerSection& section = content.chatColumn().composerSection();
        InputTextView& field = section.composer().textField().textView();
        QTest::keyClicks(&field, question);
        ASSERT_EQ(vm().userInput(), question);
        QTest::keyClick(&field, Qt::Key_Return);
        ASSERT_TRUE(section.modeCard().isVisible());
        EXPECT_TRUE(messages().isEmpty()) << "the card comes before the send";
        QTest::keyClick(&field, Qt::Key_Return);
        EXPECT_FALSE(section.modeCard().isVisible());
        EXPECT_TRUE(section.composer().text().isEmpty());
    }

    // First, so that it outlives the application whose requests it answers.
    test::LoopbackHttpServer server;
    test::ViewModelHarness harness;
    EventBus bus;
    QString root;
    QString notesPath;
    std::unique_ptr<TolvaApp> app;
};

TEST_F(ChatEndToEndTest, AQuestionAboutAProjectFileIsAnsweredFromTheFileTheModelRead) {
    const QString callId = u"call_notes"_s;
    const QString arguments =
        QString::fromUtf8(QJsonDocument(QJsonObject{{u"path"_s, notesPath}}).toJson(QJsonDocument::Compact));
    // The call streams in two pieces, as models send them.
    test::SseScript toolTurn;
    toolTurn.text(u"Let me read the notes."_s)
        .call(0, callId, u"read_file"_s, arguments.left(10))
        .call(0, std::nullopt, std::nullopt, arguments.mid(10))
        .finish(u"tool_calls"_s);
    server.enqueue("POST", kChatPath, toolTurn.response());
    test::SseScript answerTurn;
    answerTurn.text(kAnswer.left(30)).text(kAnswer.mid(30)).finish(u"stop"_s);
    server.enqueue("POST", kChatPath, answerTurn.response());

    ContentView* shown = launch();
    ASSERT_NE(shown, nullptr) << "the chat never replaced the splash";
    ContentView& content = *shown;
    // Discovery found the local model and the chat follows it.
    ASSERT_TRUE(test::pumpUntil([&] { return vm().selectedModel().id == kModel; }, kPatienceMs));

    ASSERT_NO_FATAL_FAILURE(ask(content, kQuestion));

    const QStringList expectedShape{u"user"_s, u"assistant[read_file]"_s, u"tool"_s, u"assistant"_s};
    ASSERT_TRUE(test::pumpUntil(
        [&] {
            return test::shapeOf(messages()) == expectedShape && vm().isRunTaskFinished() &&
                   !vm().isLoading();
        },
        kPatienceMs))
        << test::shapeOf(messages()).join(u", "_s).toStdString();
    // The whole catalogue does not fit the model's 32K beside the prompt: the
    // chat says so, in one sentence, and offers the core tools.
    EXPECT_TRUE(vm().errorMessage().value_or(QString()).endsWith(
        u"so this run offers only the core file, search and shell tools."_s))
        << vm().errorMessage().value_or(QString()).toStdString();
    const QList<Message> transcript = messages();

    // What reached the model: the core of the real catalogue, then the real tool's output.
    const QList<test::RecordedRequest> requests = chatRequests();
    ASSERT_EQ(requests.size(), 2);
    const QJsonObject first = QJsonDocument::fromJson(requests[0].body).object();
    EXPECT_EQ(first[u"model"_s].toString(), kModel);
    QStringList offered;
    for (const QJsonValue& tool : first[u"tools"_s].toArray()) {
        offered.append(tool[u"function"_s][u"name"_s].toString());
    }
    EXPECT_TRUE(offered.contains(u"read_file"_s)) << offered.join(u", "_s).toStdString();
    const QJsonArray followUp = QJsonDocument::fromJson(requests[1].body).object()[u"messages"_s].toArray();
    test::expectEveryCallAnswered(followUp);
    QString toolOutput;
    for (const QJsonValue& message : followUp) {
        if (message[u"role"_s].toString() == u"tool" && message[u"tool_call_id"_s].toString() == callId) {
            toolOutput = message[u"content"_s].toString();
        }
    }
    EXPECT_TRUE(toolOutput.startsWith(u"File: "_s + notesPath)) << toolOutput.toStdString();
    EXPECT_TRUE(toolOutput.contains(u"Version 1.4.2 fixes the crash on start-up."_s))
        << toolOutput.toStdString();

    // What the user sees: the call, its result with the file in it, the answer.
    MessageListView& list = content.chatColumn().messageList();
    ASSERT_TRUE(test::pumpUntil(
        [&] {
            settle();
            return list.messageRowWidget(transcript[1].id) && list.messageRowWidget(transcript[2].id) &&
                   list.messageRowWidget(transcript[3].id);
        },
        kPatienceMs));
    auto* callRow = qobject_cast<MessageRow*>(list.messageRowWidget(transcript[1].id));
    ASSERT_NE(callRow, nullptr);
    ASSERT_NE(callRow->toolSummary(), nullptr);
    ASSERT_EQ(callRow->toolSummary()->calls().size(), 1);
    EXPECT_EQ(callRow->toolSummary()->calls().first().name, u"read_file"_s);

    auto* resultRow = qobject_cast<ToolResultRow*>(list.messageRowWidget(transcript[2].id));
    ASSERT_NE(resultRow, nullptr);
    EXPECT_EQ(resultRow->toolName(), u"read_file"_s);
    // Opened as the user would, the row shows the file read and what it holds.
    QTest::mouseClick(resultRow->headerButton(), Qt::LeftButton);
    settle();
    ASSERT_NE(resultRow->outputBox(), nullptr);
    const QString shownOutput = resultRow->outputBox()->toPlainText();
    EXPECT_TRUE(shownOutput.startsWith(u"File: "_s + notesPath)) << shownOutput.toStdString();
    EXPECT_TRUE(shownOutput.contains(u"Ship it on Friday."_s)) << shownOutput.toStdString();

    auto* answerRow = qobject_cast<MessageRow*>(list.messageRowWidget(transcript[3].id));
    ASSERT_NE(answerRow, nullptr);
    ASSERT_NE(answerRow->markdownView(), nullptr);
    ASSERT_TRUE(test::pumpUntil([&] { return !answerRow->markdownView()->isParsing(); }, kPatienceMs));
    auto* heading = answerRow->markdownView()->findChild<BlockTextView*>(u"HeadingBlock"_s);
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(heading->toPlainText(), u"Next release"_s);
    QStringList items;
    for (const QWidget* item : answerRow->markdownView()->findChildren<QWidget*>(u"ListItemBlock"_s)) {
        items.append(item->findChild<BlockTextView*>()->toPlainText());
    }
    EXPECT_EQ(items,
              (QStringList{u"Version 1.4.2"_s, u"Fixes the crash on start-up"_s, u"Ships on Friday"_s}));

    // The conversation is in the file, as the next launch will read it.
    vm().waitForConversationWrites();
    const auto stored = decodeConversationsJson(test::readFile(harness.conversationsPath));
    ASSERT_TRUE(stored.has_value());
    const auto conversation = std::find_if(stored->cbegin(), stored->cend(), [&](const Conversation& c) {
        return c.id == vm().currentConversation()->id;
    });
    ASSERT_NE(conversation, stored->cend());
    EXPECT_EQ(test::shapeOf(conversation->messages), expectedShape);
    EXPECT_EQ(conversation->messages.first().content, kQuestion);
    EXPECT_TRUE(conversation->messages[2].content.contains(u"Ship it on Friday."_s));
    EXPECT_EQ(conversation->messages.last().content, kAnswer);

    // A few seconds on, the finished call has left the strip and the send can no
    // longer be taken back: the window as the user is left with it.
    harness.clock.advance(std::max(ChatViewModel::kToolStripClearDelay, ChatViewModel::kUndoSendWindow));
    ASSERT_TRUE(test::pumpUntil(
        [&] {
            return content.chatColumn().runningToolsBar().isHidden() &&
                   content.chatColumn().composerSection().undoSendBar().isHidden();
        },
        kPatienceMs));
    settle();

    const QString folder = QCoreApplication::applicationDirPath() + u"/screenshots"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(app->mainWindow().grab().toImage().save(folder + u"/chat_end_to_end.png"_s));
}

} // namespace
} // namespace tolva
