// Answers as models write them, in the real window on a virtual desktop: code
// under numbered steps and answers with CR LF line ends draw their code blocks,
// and the streaming row reads "Thinking" while the model only thinks and stays
// with its "Done in" line once the turn is over.
#include "desktop_app.h"
#include "ui/chat/code_block_actions.h"
#include "ui/chat/code_block_view.h"
#include "ui/chat/premium_streaming_row.h"

#include <QDir>
#include <QScreen>
#include <map>

namespace tolva {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

const QString kInstallAnswer =
    u"To set up the project:\n\n"
    u"1. Clone it:\n   ```bash\n   git clone https://example.com/app.git\n   cd app\n   ```\n"
    u"2. Install the dependencies:\n   ```bash\n   npm install\n   ```\n"
    u"3. Start it:\n   ```bash\n   npm run dev\n   ```\n\nThen open the app."_s;

const QString kCrLfAnswer = u"# Reading a file\r\n\r\nUse a `with` block:\r\n\r\n```python\r\n"
                            u"with open(\"data.txt\") as f:\r\n    print(f.read())\r\n```\r\n\r\n"
                            u"- it closes the file\r\n- it reads the text\r\n"_s;

// The colour most pixels of `area` have.
QRgb commonestColour(const QImage& shot, const QRect& area) {
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            ++counts[shot.pixel(x, y) | 0xFF000000];
        }
    }
    return std::max_element(counts.begin(), counts.end(),
                            [](auto& a, auto& b) { return a.second < b.second; })
        ->first;
}

class AnswersDesktopTest : public test::DesktopApp {
protected:
    // The window as the X server shows it, saved under the build folder.
    QImage screenshot(const QString& name) {
        const QImage shot = shownPixels();
        const QString folder = QCoreApplication::applicationDirPath() + u"/screenshots"_s;
        EXPECT_TRUE(QDir().mkpath(folder));
        EXPECT_TRUE(shot.save(folder + u'/' + name + u".png"_s));
        return shot;
    }

    // Every code block of `row` that the list shows whole has its code area
    // filled with the code surface's background, not the list's.
    void expectCodeBackgrounds(ContentView& content, MessageRow& row, const QImage& shot,
                               qsizetype expectedBlocks) {
        MainWindow& window = app->mainWindow();
        const QList<CodeBlockView*> blocks = row.markdownView()->findChildren<CodeBlockView*>();
        ASSERT_EQ(blocks.size(), expectedBlocks);
        QWidget* viewport = content.chatColumn().messageList().column().viewport();
        const QRect shown(viewport->mapTo(&window, QPoint(0, 0)), viewport->size());
        const QColor listBackground = theme().palette().bgDark().resolved(window.palette());
        int checked = 0;
        for (CodeBlockView* block : blocks) {
            const QRect area(block->mapTo(&window, QPoint(0, 0)), block->size());
            if (!shown.contains(area)) {
                continue;
            }
            // The lower third: code lines, below the header.
            const QRect code = area.adjusted(16, area.height() * 2 / 3, -16, -4);
            const QColor drawn(commonestColour(shot, code));
            const QColor expected = CodeSurface::background(codeColorScheme(theme(), block->palette()));
            EXPECT_LE(std::abs(drawn.red() - expected.red()) + std::abs(drawn.green() - expected.green()) +
                          std::abs(drawn.blue() - expected.blue()),
                      6)
                << "drawn " << drawn.name().toStdString() << ", code background "
                << expected.name().toStdString();
            EXPECT_NE(drawn.name(), listBackground.name());
            ++checked;
        }
        EXPECT_GT(checked, 0) << "no code block was on screen whole";
    }

    ThemeManager& theme() { return app->state().themeManager(); }
};

TEST_F(AnswersDesktopTest, CodeUnderNumberedStepsAndInACrLfAnswerIsDrawnAsCodeBlocks) {
    answerWith(kInstallAnswer);
    answerWith(kCrLfAnswer);
    ContentView& content = launch();

    send(content, u"How do I set it up?"_s);
    ASSERT_TRUE(idleWithShape({u"user"_s, u"assistant"_s}));
    MessageRow& install = lastRow(content);
    const QList<CodeBlockView*> steps = install.markdownView()->findChildren<CodeBlockView*>();
    ASSERT_EQ(steps.size(), 3);
    EXPECT_EQ(steps[0]->actions().code(), u"git clone https://example.com/app.git\ncd app"_s);
    EXPECT_EQ(steps[1]->actions().code(), u"npm install"_s);
    expectCodeBackgrounds(content, install, screenshot(u"answer_install_steps"_s), 3);

    send(content, u"How do I read a file?"_s);
    ASSERT_TRUE(idleWithShape({u"user"_s, u"assistant"_s, u"user"_s, u"assistant"_s}));
    MessageRow& crlf = lastRow(content);
    const MarkdownBlocks& blocks = crlf.markdownView()->renderedBlocks();
    ASSERT_FALSE(blocks.isEmpty());
    EXPECT_EQ(blocks.front(), MarkdownBlock(MarkdownBlock::Header{.level = 1, .text = u"Reading a file"_s}));
    const QList<CodeBlockView*> code = crlf.markdownView()->findChildren<CodeBlockView*>();
    ASSERT_EQ(code.size(), 1);
    EXPECT_EQ(code[0]->actions().code(), u"with open(\"data.txt\") as f:\n    print(f.read())"_s);
    expectCodeBackgrounds(content, crlf, screenshot(u"answer_crlf"_s), 1);
}

TEST_F(AnswersDesktopTest, TheStreamingRowThinksThenGeneratesAndEndsDoneInTheList) {
    // The model thinks aloud, then stops until the test lets it answer.
    test::SseScript script;
    script.text(u"<thinking>The user wants the number"_s)
        .text(u" the guide gives.</thinking>"_s)
        .text(u"The answer is **42**."_s)
        .finish(u"stop"_s);
    server.enqueue("POST", kChatPath, script.stalledAfter(2));
    ContentView& content = launch();
    MessageListView& list = content.chatColumn().messageList();
    const auto streamingRow = [&] {
        return qobject_cast<PremiumStreamingRow*>(list.rowWidget(MessageListRows::kStreaming));
    };

    // What the row's status read each time answer text reached it.
    QStringList statusWithText;
    QObject::connect(&vm(), &ChatViewModel::streamingContentChanged, &list, [&] {
        if (!vm().streamingContent().isEmpty() && streamingRow()) {
            statusWithText.append(streamingRow()->statusLine().text());
        }
    });

    send(content, u"What number does the guide give?"_s);
    ASSERT_TRUE(server.waitForStalls(1, kPatienceMs));
    ASSERT_TRUE(
        test::pumpUntil([&] { return streamingRow() && !vm().thinkingContent().isEmpty(); }, kPatienceMs));
    settle();
    EXPECT_TRUE(vm().streamingContent().isEmpty());
    EXPECT_TRUE(streamingRow()->statusLine().text().startsWith(u"Thinking"_s))
        << streamingRow()->statusLine().text().toStdString();
    EXPECT_EQ(list.rowWidget(MessageListRows::kTyping), nullptr);

    harness.clock.advance(3s);
    server.releaseStalls();
    ASSERT_TRUE(idleWithShape({u"user"_s, u"assistant"_s}));
    EXPECT_TRUE(messages().last().content.endsWith(u"The answer is **42**."_s));
    ASSERT_FALSE(statusWithText.isEmpty()) << "the answer never streamed into the row";
    EXPECT_TRUE(statusWithText.last().startsWith(u"Generating"_s)) << statusWithText.last().toStdString();

    // The turn is over and its answer is a message; the row stays with its
    // final line.
    settle();
    PremiumStreamingRow* finished = streamingRow();
    ASSERT_NE(finished, nullptr);
    EXPECT_TRUE(finished->isVisibleTo(&list));
    EXPECT_EQ(finished->statusLine().text(), u"Done in 3s"_s);
    screenshot(u"answer_done_in"_s);
}

} // namespace
} // namespace tolva
