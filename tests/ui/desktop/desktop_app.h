#pragma once

// The whole application on a virtual desktop: the real window and its wiring,
// with the local-model provider pointed at a loopback server that streams its
// answers in the chat-completions format. Runs under tests/support/with-xvfb.

#include "engine/agent_scenario.h"
#include "engine/chat_view_model_harness.h"
#include "providers/ai_provider.h"
#include "tools/tool_definitions.h"
#include "ui/chat/chat_input_view.h"
#include "ui/chat/input_text_view.h"
#include "ui/chat/markdown_text_view.h"
#include "ui/chat/message_list_view.h"
#include "ui/chat/message_row.h"
#include "ui/chat/mode_select_card.h"
#include "ui/chat/native_text_input_container.h"
#include "ui/shell/app_settings.h"
#include "ui/shell/chat_column_view.h"
#include "ui/shell/composer_section.h"
#include "ui/shell/content_view.h"
#include "ui/shell/main_window.h"
#include "ui/shell/tolva_app.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <memory>

namespace tolva::test {

// The quick-chat panel does not exist yet; this one counts what the hot key asks of it.
class CountingQuickChat final : public QuickChatPresenter {
public:
    bool isVisible() const override { return visible; }
    void show() override {
        visible = true;
        ++toggles;
    }
    void dismiss() override {
        visible = false;
        ++toggles;
    }

    bool visible = false;
    int toggles = 0;
};

class DesktopApp : public ::testing::Test {
protected:
    // Generous: the whole application runs on a loaded machine.
    static constexpr int kPatienceMs = 60000;
    inline static const QString kModel = QStringLiteral("local-coder:7b");
    inline static const QString kChatPath = QStringLiteral("/v1/chat/completions");

    void SetUp() override {
        installToolCatalogue();
        project = QFileInfo(harness.home.write(QStringLiteral("work/project/README.md"), "# Project\n"))
                      .canonicalPath();
        server.setHandler(localModels);
        harness.defaults.set(AppSettings::kHasCompletedOnboardingKey, !startsWithTheWizard);
        harness.defaults.set(ChatInputView::kReturnToSendKey, true);
        AIModelRegistry& registry = harness.prepareRegistry();
        // A new user has no provider yet: the wizard sets one up.
        if (!startsWithTheWizard) {
            harness.defaults.set(QStringLiteral("CurrentAIProvider"), rawValue(AIProvider::ollama));
            harness.defaults.set(QStringLiteral("CurrentAIModel"), kModel);
            registry.updateProviderConfiguration(AIProvider::ollama, std::nullopt,
                                                 server.url(QStringLiteral("/v1")).toString());
        }
        ChatViewModel::Dependencies chat = harness.dependencies();
        chat.clock = *appClock;
        app = std::make_unique<TolvaApp>(
            TolvaAppDependencies{.chat = chat,
                                 .clock = *appClock,
                                 .bus = bus,
                                 .quickChat = useAppQuickChat ? nullptr : &quickChat,
                                 .quit = [] {}});
        vm().setWorkingDirectory(project);
    }

    ChatViewModel& vm() const { return app->state().viewModel(); }

    // The key as the X server delivers it to the focused window.
    static void key(const QString& combination) {
        ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"),
                                    {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), combination}),
                  0);
    }
    QList<Message> messages() const {
        return vm().currentConversation() ? vm().currentConversation()->messages : QList<Message>();
    }

    // The model's next answer: `text`, streamed in two pieces.
    void answerWith(const QString& text, std::optional<int> stallAfterChunks = std::nullopt) {
        SseScript script;
        script.text(text.left(text.size() / 2))
            .text(text.mid(text.size() / 2))
            .finish(QStringLiteral("stop"));
        ScriptedResponse response = script.response();
        response.stallAfterChunks = stallAfterChunks;
        server.enqueue("POST", kChatPath, response);
    }

    // Shows the window on the desktop and waits out the splash until the chat is on screen.
    ContentView& launch() {
        app->start({});
        MainWindow& window = app->mainWindow();
        window.resize(1280, 800);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        if (appClock == &harness.clock) {
            harness.clock.advance(StartupSequence::kSplashTimeout);
        }
        ContentView* content = nullptr;
        // The chat is made before the splash hands over to it: typing waits until it is drawn.
        pumpUntil(
            [&] { return (content = window.findChild<ContentView*>()) != nullptr && content->isVisible(); },
            kPatienceMs);
        if (!content || !content->isVisible()) {
            ADD_FAILURE() << "the chat never replaced the splash";
            std::abort();
        }
        EXPECT_TRUE(pumpUntil([&] { return vm().selectedModel().id == kModel; }, kPatienceMs));
        return *content;
    }

    // What the user does: types and presses Return; the first message of a
    // conversation opens the mode card, where Return again sends.
    void type(ContentView& content, const QString& text) {
        ComposerSection& section = content.chatColumn().composerSection();
        InputTextView& field = section.composer().textField().textView();
        QTest::keyClicks(&field, text);
    }
    void send(ContentView& content, const QString& text) {
        ComposerSection& section = content.chatColumn().composerSection();
        InputTextView& field = section.composer().textField().textView();
        type(content, text);
        const qsizetype before = messages().size();
        QTest::keyClick(&field, Qt::Key_Return);
        EXPECT_TRUE(pumpUntil([&] { return section.modeCard().isVisible() || messages().size() > before; },
                              kPatienceMs));
        if (section.modeCard().isVisible()) {
            QTest::keyClick(&field, Qt::Key_Return);
        }
        EXPECT_TRUE(pumpUntil([&] { return messages().size() > before; }, kPatienceMs))
            << "the message was not sent";
    }

    // The row of the conversation's last message once its text is drawn.
    MessageRow& lastRow(ContentView& content) {
        MessageListView& list = content.chatColumn().messageList();
        MessageRow* row = nullptr;
        pumpUntil(
            [&] {
                settle();
                row = messages().isEmpty()
                          ? nullptr
                          : qobject_cast<MessageRow*>(list.messageRowWidget(messages().last().id));
                return row && row->markdownView() && !row->markdownView()->isParsing();
            },
            kPatienceMs);
        if (!row) {
            ADD_FAILURE() << "no row for the last message";
            std::abort();
        }
        return *row;
    }

    bool idleWithShape(const QStringList& shape) {
        if (pumpUntil([&] { return shapeOf(messages()) == shape && !vm().isLoading(); }, kPatienceMs)) {
            return true;
        }
        ADD_FAILURE() << "shape " << shapeOf(messages()).join(QStringLiteral(", ")).toStdString()
                      << ", loading " << vm().isLoading() << ", error "
                      << vm().errorMessage().value_or(QString()).toStdString() << ", composer '"
                      << vm().userInput().toStdString() << "'";
        return false;
    }

    // The window's pixels as the X server shows them, once two grabs in a row
    // agree: the server draws what it is sent in its own time.
    QImage shownPixels() {
        settle();
        MainWindow& window = app->mainWindow();
        QImage shot = window.screen()->grabWindow(window.winId()).toImage();
        for (int grabs = 0; grabs < 100; ++grabs) {
            settle();
            QImage again = window.screen()->grabWindow(window.winId()).toImage();
            if (again == shot) {
                break;
            }
            shot = std::move(again);
        }
        return shot;
    }

    // Lets markdown parses land, posted layouts run and dropped rows go.
    static void settle() {
        for (int i = 0; i < 4; ++i) {
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }

    // The local server's native API, as model discovery asks it at start-up: one
    // model that can call tools.
    static ScriptedResponse localModels(const RecordedRequest& request) {
        if (request.path == u"/api/tags") {
            return ScriptedResponse::json(200, R"({"models":[{"name":"local-coder:7b"}]})");
        }
        if (request.path == u"/api/show") {
            return ScriptedResponse::json(
                200,
                R"({"model_info":{"qwen2.context_length":32768},"capabilities":["completion","tools"]})");
        }
        return ScriptedResponse::json(404, R"({"error":"not found"})");
    }

    // First, so that it outlives the application whose requests it answers.
    LoopbackHttpServer server;
    ViewModelHarness harness;
    EventBus bus;
    CountingQuickChat quickChat;
    // The application's own quick-chat panel in place of the counter; set before SetUp.
    bool useAppQuickChat = false;
    // A first launch: the window opens on the onboarding wizard; set before SetUp.
    bool startsWithTheWizard = false;
    QString project;
    // The application's timers; a test that must see real time sets the system
    // clock before SetUp.
    Clock* appClock = &harness.clock;
    std::unique_ptr<TolvaApp> app;
};

} // namespace tolva::test
