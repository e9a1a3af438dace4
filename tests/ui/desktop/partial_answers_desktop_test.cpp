// Answers cut short, in the real window on a virtual desktop: a model server
// killed in the middle of an answer, whose retries find nothing listening, and
// a stream cut on every try. Each leaves one partial answer: once in the file,
// once in the transcript's widgets and once in the pixels the X server shows.
#include "core/conversation_coding.h"
#include "desktop_app.h"
#include "engine/run/stream_failure.h"
#include "support/tesseract_cli.h"
#include "ui/chat/block_text_view.h"
#include "ui/chat/stream_error_banner.h"

#include <QDir>
#include <QLabel>
#include <QScreen>

namespace tolva {
namespace {

using namespace Qt::StringLiterals;

class PartialAnswersDesktopTest : public test::DesktopApp {
protected:
    // Cut right after its first words, as a connection that breaks does.
    static test::ScriptedResponse cutAfter(const QString& words) {
        return test::SseScript()
            .text(words)
            .text(u" and more."_s)
            .response()
            .withFraming(test::BodyFraming::contentLength)
            .disconnectAfter(1);
    }

    // Steps over each announced retry wait on the test clock.
    void throughTheRetries() {
        for (int attempt = 1; attempt <= 3; ++attempt) {
            ASSERT_TRUE(test::pumpUntil([&] { return vm().retryNote().has_value(); }, kPatienceMs))
                << "no retry " << attempt;
            harness.clock.advance(StreamFailure::retryDelay(attempt));
            ASSERT_TRUE(test::pumpUntil([&] { return !vm().retryNote().has_value(); }, kPatienceMs));
        }
    }

    // The shown widgets whose text holds `words`.
    int shownTextsHolding(const QString& words) const {
        int found = 0;
        for (const BlockTextView* text : app->mainWindow().findChildren<BlockTextView*>()) {
            found += text->isVisible() && text->toPlainText().contains(words) ? 1 : 0;
        }
        for (const QLabel* label : app->mainWindow().findChildren<QLabel*>()) {
            found += label->isVisible() && label->text().contains(words) ? 1 : 0;
        }
        return found;
    }

    // What a reader of the window's pixels, as the X server has them, reads.
    QString readTheScreen(const QString& name) {
        QImage shot = shownPixels().convertToFormat(QImage::Format_Grayscale8);
        // Light text on the dark theme reads best turned into dark on light.
        shot.invertPixels();
        shot = shot.scaled(shot.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const QString folder = QCoreApplication::applicationDirPath() + u"/screenshots"_s;
        EXPECT_TRUE(QDir().mkpath(folder));
        const QString path = folder + u'/' + name + u".png"_s;
        EXPECT_TRUE(shot.save(path));
        return test::readByTesseractCli(path).simplified();
    }

    // The partial answer is the conversation's last message, in the file as on
    // screen, drawn once; the error row under it draws no second copy.
    void expectOnePartialAnswer(ContentView& content, const QString& words, const QString& name) {
        const QString kept = words + u"\n\n"_s + StreamFailure::kPartialResponseNote;
        EXPECT_EQ(messages().last().content, kept);
        qsizetype partials = 0;
        for (const Message& message : messages()) {
            partials += message.content.contains(words) ? 1 : 0;
        }
        EXPECT_EQ(partials, 1);

        vm().flushPendingConversationSave();
        vm().waitForConversationWrites();
        const auto stored = decodeConversationsJson(test::readFile(harness.conversationsPath));
        ASSERT_TRUE(stored.has_value());
        const auto conversation = std::find_if(stored->cbegin(), stored->cend(), [&](const Conversation& c) {
            return c.id == vm().currentConversation()->id;
        });
        ASSERT_NE(conversation, stored->cend());
        EXPECT_EQ(conversation->messages.last().content, kept);

        MessageListView& list = content.chatColumn().messageList();
        (void)lastRow(content);
        auto* error = qobject_cast<StreamErrorView*>(list.rowWidget(MessageListRows::kStreamError));
        ASSERT_NE(error, nullptr) << "no banner says the answer broke off";
        EXPECT_EQ(error->partialView(), nullptr);
        EXPECT_EQ(shownTextsHolding(words), 1);
        const QString read = readTheScreen(name);
        EXPECT_EQ(read.count(words.section(u' ', -2)), 1) << read.toStdString();
    }
};

TEST_F(PartialAnswersDesktopTest, AKilledServerAndACutStreamEachLeaveOnePartialAnswer) {
    // The chat goes to a server of its own, which is killed mid-answer.
    auto killed = std::make_unique<test::LoopbackHttpServer>();
    killed->setHandler(localModels);
    const QString killedWords = u"The build runs in three stages"_s;
    killed->enqueue("POST", kChatPath, cutAfter(killedWords));
    ContentView& content = launch();
    harness.registry->updateProviderConfiguration(AIProvider::ollama, std::nullopt,
                                                  killed->url(u"/v1"_s).toString());
    send(content, u"How does the build work?"_s);
    ASSERT_TRUE(test::pumpUntil([&] { return vm().retryNote().has_value(); }, kPatienceMs));
    killed.reset();
    ASSERT_NO_FATAL_FAILURE(throughTheRetries());
    ASSERT_TRUE(idleWithShape({u"user"_s, u"assistant"_s}));
    ASSERT_NO_FATAL_FAILURE(expectOnePartialAnswer(content, killedWords, u"partial_answer_killed_server"_s));

    // Back to a server that listens, whose answer is cut on every try.
    const QString cutWords = u"The tests need a running database"_s;
    for (int i = 0; i < 4; ++i) {
        server.enqueue("POST", kChatPath, cutAfter(cutWords));
    }
    harness.registry->updateProviderConfiguration(AIProvider::ollama, std::nullopt,
                                                  server.url(u"/v1"_s).toString());
    send(content, u"And the tests?"_s);
    ASSERT_NO_FATAL_FAILURE(throughTheRetries());
    ASSERT_TRUE(idleWithShape({u"user"_s, u"assistant"_s, u"user"_s, u"assistant"_s}));
    ASSERT_NO_FATAL_FAILURE(expectOnePartialAnswer(content, cutWords, u"partial_answer_cut_stream"_s));
    // The first partial answer is still there, once.
    EXPECT_EQ(shownTextsHolding(killedWords), 1);
}

} // namespace
} // namespace tolva
