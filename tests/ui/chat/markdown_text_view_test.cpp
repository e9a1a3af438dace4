#include "os/clock.h"
#include "os/user_defaults.h"
#include "support/event_wait.h"
#include "support/height_falls.h"
#include "ui/chat/block_text_view.h"
#include "ui/chat/code_block_view.h"
#include "ui/chat/gradual_teardown.h"
#include "ui/chat/markdown_text_view.h"
#include "ui/chat/streaming_code_block_view.h"
#include "ui/chat/streaming_cursor_view.h"
#include "ui/kit/theme_manager.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <algorithm>
#include <gtest/gtest.h>
#include <map>
#include <optional>

namespace tolva {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Block = MarkdownBlock;

class MarkdownTextViewTest : public testing::Test {
protected:
    std::unique_ptr<MarkdownTextView> makeView(const QString& text) {
        auto view =
            std::make_unique<MarkdownTextView>(text, BlockViewContext{.theme = &theme}, nullptr, clock);
        view->resize(600, 400);
        view->show();
        return view;
    }

    // Whether a parse was drawn since `rendered` was last cleared: growth with
    // a short tail is drawn as its rest runs out, anything else once the pool's
    // parse lands.
    static bool drawn(QSignalSpy& rendered) {
        return !rendered.isEmpty() || rendered.wait(test::hangBoundMs());
    }

    // Lets a parse that has started land and be drawn.
    static void settle() {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }

    // settle(), then the rounds of the event loop that the drawing takes: a
    // layout request reaches the next container out only in the next round.
    static void settleLayouts() {
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        for (int round = 0; round < 200; ++round) {
            settle();
            if (!dispatcher->processEvents(QEventLoop::AllEvents)) {
                break;
            }
        }
    }

    void streamAndCompare(bool onPlainBase);

    static QPalette baseAndWindow(const QColor& base, const QColor& window) {
        QPalette palette;
        palette.setColor(QPalette::Base, base);
        palette.setColor(QPalette::Window, window);
        return palette;
    }

    QTemporaryDir folder;
    UserDefaults defaults{folder.filePath(u"defaults.json"_s)};
    ThemeManager theme{defaults};
    ManualClock clock;
};

const QString kAnswer = u"# Plan\n\nFirst we read the file and then we change it.\n\n"
                        u"- read `main.cpp`\n- edit **carefully**\n  - nested step\n\n"
                        u"```cpp\nint main() {\n    return 0;\n}\n```\n\n"
                        u"| step | time |\n|---|---|\n| read | 1s |\n| edit | 2s |\n\n"
                        u"> Note: keep a backup.\n\nDone, see [docs](https://example.com)."_s;

TEST_F(MarkdownTextViewTest, AStreamedAnswerGrowsInPlace) {
    auto view = makeView(QString());
    QSignalSpy rendered(view.get(), &MarkdownTextView::blocksRendered);
    // The view of each block, from the moment it was first drawn above the last
    // one; guarded, so that a new widget at a freed address cannot pass for it.
    std::map<qsizetype, QPointer<QWidget>> settledViews;

    for (qsizetype length = 5;; length = std::min(length + 5, kAnswer.size())) {
        view->setText(kAnswer.first(length));
        clock.advance(MarkdownTextView::kStreamingRest);
        ASSERT_TRUE(drawn(rendered)) << "at " << length;
        rendered.clear();

        const qsizetype count = view->renderedBlocks().size();
        for (qsizetype i = 0; i + 1 < count; ++i) {
            const auto [settled, first] = settledViews.emplace(i, view->blockView(i));
            EXPECT_TRUE(settled->second && settled->second == view->blockView(i))
                << "block " << i << " rebuilt at length " << length;
        }
        if (length == kAnswer.size()) {
            break;
        }
    }
    EXPECT_EQ(view->renderedBlocks(), MarkdownBlockParser::parseBlocks(kAnswer));
    EXPECT_EQ(settledViews.size(), view->renderedBlocks().size() - 1);
}

TEST_F(MarkdownTextViewTest, GrowthIsParsedOneRestAfterItBeganAndNeverStarves) {
    auto view = makeView(u"a"_s);
    QSignalSpy rendered(view.get(), &MarkdownTextView::blocksRendered);
    ASSERT_TRUE(rendered.wait(test::hangBoundMs()));
    rendered.clear();

    // Three growths within the rest give one parse, of the latest text.
    view->setText(u"a b"_s);
    clock.advance(5ms);
    view->setText(u"a b c"_s);
    clock.advance(5ms);
    view->setText(u"a b c d"_s);
    clock.advance(5ms);
    settle();
    EXPECT_EQ(rendered.count(), 0);
    clock.advance(1ms);
    ASSERT_TRUE(drawn(rendered));
    EXPECT_EQ(view->renderedBlocks(), (MarkdownBlocks{Block::Paragraph{u"a b c d"_s}}));
    clock.advance(100ms);
    settle();
    EXPECT_EQ(rendered.count(), 1);

    // Tokens every 5 ms keep arriving before any rest could run out; the answer
    // is still drawn as it comes, not only once the stream stops.
    rendered.clear();
    QString text = view->text();
    for (int token = 0; token < 20; ++token) {
        text += u" w"_s;
        view->setText(text);
        clock.advance(5ms);
        settle();
    }
    EXPECT_GE(rendered.count(), 4);
}

// A short tail costs less to parse than handing it to the pool; a long open
// fence is still parsed off the main thread. Either way the blocks are those
// of the whole text.
TEST_F(MarkdownTextViewTest, AShortTailIsParsedAsItsRestRunsOutAndALongOneOnThePool) {
    QString text = u"Intro paragraph.\n\n"_s;
    auto view = makeView(text);
    QSignalSpy rendered(view.get(), &MarkdownTextView::blocksRendered);
    ASSERT_TRUE(rendered.wait(test::hangBoundMs()));

    struct Growth {
        const char* what;
        QString added;
        bool onPool;
    };
    QString longFence = u"```cpp\n"_s;
    while (longFence.size() <= MarkdownTextView::kInlineTailLength) {
        longFence += u"int value = compute(); // one line of a long block\n"_s;
    }
    const std::vector<Growth> growths = {
        {"a new paragraph", u"Some words"_s, false},
        {"its next words", u" and more words"_s, false},
        {"an open fence longer than the inline tail", u"\n\n"_s + longFence, true},
        {"that fence growing", u"int more = 1;\n"_s, true},
        {"the fence closed and prose after it", u"```\n\nAfter."_s, true},
        {"that prose growing", u" More words."_s, false},
    };
    for (const Growth& growth : growths) {
        SCOPED_TRACE(growth.what);
        rendered.clear();
        text += growth.added;
        view->setText(text);
        clock.advance(MarkdownTextView::kStreamingRest);
        EXPECT_EQ(view->isParsing(), growth.onPool);
        EXPECT_EQ(rendered.count(), growth.onPool ? 0 : 1);
        ASSERT_TRUE(drawn(rendered));
        EXPECT_EQ(view->renderedBlocks(), MarkdownBlockParser::parseBlocks(text));
    }
}

TEST_F(MarkdownTextViewTest, AReplacedTextIsParsedWholeAtOnce) {
    auto view = makeView(u"# One\n\nA longer paragraph."_s);
    QSignalSpy rendered(view.get(), &MarkdownTextView::blocksRendered);
    ASSERT_TRUE(rendered.wait(test::hangBoundMs()));

    view->setText(u"# Two"_s);
    ASSERT_TRUE(rendered.wait(test::hangBoundMs())) << "no rest for a text that did not grow";
    EXPECT_EQ(view->renderedBlocks(), (MarkdownBlocks{Block::Header{1, u"Two"_s}}));

    // From there on, growth streams again.
    view->setText(u"# Two\n\nmore"_s);
    settle();
    EXPECT_EQ(view->renderedBlocks().size(), 1);
    rendered.clear();
    clock.advance(MarkdownTextView::kStreamingRest);
    ASSERT_TRUE(drawn(rendered));
    EXPECT_EQ(view->renderedBlocks().size(), 2);

    view->setText(QString());
    ASSERT_TRUE(rendered.wait(test::hangBoundMs()));
    EXPECT_TRUE(view->renderedBlocks().isEmpty());
    EXPECT_EQ(view->blockView(0), nullptr);
}

TEST_F(MarkdownTextViewTest, AnOpenFenceStreamsInItsOwnViewAndTheClosingFenceSwapsInTheFinishedBlock) {
    auto view = makeView(u"Intro\n\n```python\nx = 1"_s);
    QSignalSpy rendered(view.get(), &MarkdownTextView::blocksRendered);
    ASSERT_TRUE(rendered.wait(test::hangBoundMs()));
    ASSERT_EQ(view->renderedBlocks().size(), 2);
    EXPECT_EQ(view->renderedBlocks()[1].kind(), Block::Kind::streamingCodeBlock);
    auto* streaming = dynamic_cast<StreamingCodeBlockView*>(view->blockView(1));
    ASSERT_NE(streaming, nullptr);

    rendered.clear();
    view->setText(view->text() + u"\ny = 2"_s);
    clock.advance(MarkdownTextView::kStreamingRest);
    ASSERT_TRUE(drawn(rendered));
    EXPECT_EQ(view->blockView(1), streaming) << "a growing fence keeps its view";
    EXPECT_EQ(streaming->lineCount(), 2);

    rendered.clear();
    view->setText(view->text() + u"\n```"_s);
    clock.advance(MarkdownTextView::kStreamingRest);
    ASSERT_TRUE(drawn(rendered));
    EXPECT_EQ(view->renderedBlocks()[1], Block(Block::CodeBlock{u"python"_s, u"x = 1\ny = 2"_s}));
    auto* finished = dynamic_cast<CodeBlockView*>(view->blockView(1));
    ASSERT_NE(finished, nullptr);
    EXPECT_EQ(finished->codeDocument().toPlainText(), u"x = 1\ny = 2"_s);
}

// Each paint of the window visits every widget marked as growing at its
// bottom edge: an answer keeps one chain of them, down to its last block,
// however many items and quotes with blocks inside it holds.
TEST_F(MarkdownTextViewTest, OnlyTheLastBlockIsMarkedAsGrowing) {
    QString answer;
    for (int item = 0; item < 20; ++item) {
        answer += u"- item %1\n  - inner\n\n> quote %1\n>\n> - inner\n\n"_s.arg(item);
    }
    auto view = makeView(answer + u"Last."_s);
    QSignalSpy rendered(view.get(), &MarkdownTextView::blocksRendered);
    ASSERT_TRUE(rendered.wait(test::hangBoundMs()));
    std::vector<const QWidget*> marked;
    for (const QWidget* widget : view->findChildren<QWidget*>()) {
        if (widget->testAttribute(Qt::WA_StaticContents)) {
            marked.push_back(widget);
        }
    }
    const QWidget* last = view->blockView(view->renderedBlocks().size() - 1)->parentWidget();
    // The last chapter and page.
    ASSERT_EQ(marked.size(), 2U);
    for (const QWidget* widget : marked) {
        EXPECT_TRUE(widget == last || widget->isAncestorOf(last));
    }
}

TEST_F(MarkdownTextViewTest, AnOpenSectionShowsItsMarkdownInANestedView) {
    auto view = makeView(u"<details open>\n<summary>Why</summary>\n# Inner\n- item\n</details>"_s);
    QSignalSpy rendered(view.get(), &MarkdownTextView::blocksRendered);
    ASSERT_TRUE(rendered.wait(test::hangBoundMs()));
    ASSERT_NE(view->blockView(0), nullptr);

    auto* nested = view->blockView(0)->findChild<MarkdownTextView*>();
    ASSERT_NE(nested, nullptr);
    if (nested->renderedBlocks().isEmpty()) {
        QSignalSpy nestedRendered(nested, &MarkdownTextView::blocksRendered);
        ASSERT_TRUE(nestedRendered.wait(test::hangBoundMs()));
    }
    EXPECT_EQ(nested->renderedBlocks(), MarkdownBlockParser::parseBlocks(u"# Inner\n- item"_s));
}

// The window as last painted and painted afresh where the view lies, the blinking
// cursors blanked: between two frames the screen rightly shows a cursor as the
// last frame drew it.
std::pair<QImage, QImage> shownAndFresh(QWidget& window, QWidget& view) {
    QImage shown = window.screen()
                       ->grabWindow(window.winId())
                       .toImage()
                       .convertToFormat(QImage::Format_RGB32)
                       .copy(QRect(view.mapTo(&window, QPoint()), view.size()));
    // The window drawn afresh, for what lies behind the view.
    QImage fresh = window.grab(QRect(view.mapTo(&window, QPoint()), view.size()))
                       .toImage()
                       .convertToFormat(QImage::Format_RGB32);
    for (QImage* image : {&shown, &fresh}) {
        QPainter painter(image);
        // The cursor has no meta-object of its own: findChildren<> of its type
        // would give every widget.
        for (const QWidget* widget : view.findChildren<QWidget*>()) {
            if (dynamic_cast<const StreamingCursorView*>(widget) && widget->isVisibleTo(&view)) {
                painter.fillRect(QRect(widget->mapTo(&view, QPoint()), widget->size()), Qt::magenta);
            }
        }
    }
    return {shown, fresh};
}

// Each update repaints only what it changed (the lines from where a text
// ended, the rows of a growing code block, the strip a block grew by); what
// the window shows must be what painting the whole view afresh gives, update
// after update, and after the theme changes in the middle of the stream. On a
// plain base the texts fill with the window's own colour, which changes too.
void MarkdownTextViewTest::streamAndCompare(bool onPlainBase) {
    QString answer = kAnswer + u"\n\n"_s;
    answer += u"A longer paragraph that wraps over several lines of the column, written a few words at a "
              u"time, with `code`, **bold** and *emphasis* in it, so that each update ends in the middle "
              u"of a line or at its very end.\n\n"_s;
    // The first line is the widest, so that the later ones grow within the
    // rows' width and only their own rows are painted again.
    answer += u"```swift\n// the widest line of the block, longer than any line below it\n"_s;
    for (int line = 0; line < 12; ++line) {
        answer += u"let value%1 = compute(%1)\n"_s.arg(line);
    }
    answer += u"```\n\n1. first\n2. second\n   - inner\n\n| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |\n"_s;

    QWidget window;
    window.setGeometry(100, 50, 640, 1400);
    if (onPlainBase) {
        window.setBackgroundRole(QPalette::Base);
        window.setAutoFillBackground(true);
        window.setPalette(baseAndWindow(QColor(0x20, 0x30, 0x40), Qt::white));
    }
    auto* view = new MarkdownTextView(
        QString(), BlockViewContext{.theme = &theme, .onPlainBase = onPlainBase}, &window, clock);
    view->setGeometry(20, 10, 600, 1380);
    window.show();
    settleLayouts();
    int updates = 0;
    int compared = 0;
    bool restyled = false;
    for (qsizetype length = 11;; length = std::min(length + 11, answer.size())) {
        const bool restyling = !restyled && length > answer.size() / 2;
        if (restyling) {
            theme.setTheme(theme.theme() == AppTheme::light ? AppTheme::dark : AppTheme::light);
            if (onPlainBase) {
                window.setPalette(baseAndWindow(QColor(0xf0, 0xe8, 0xd8), Qt::black));
            }
            restyled = true;
        }
        view->setText(answer.first(length));
        clock.advance(MarkdownTextView::kStreamingRest);
        settleLayouts();
        // A fresh paint of the whole view costs as much as many updates.
        if (++updates % 4 == 0 || restyling || length == answer.size()) {
            const auto [shown, fresh] = shownAndFresh(window, *view);
            ASSERT_TRUE(shown == fresh) << "at " << length;
            ++compared;
        }
        if (length == answer.size()) {
            break;
        }
    }
    EXPECT_GT(compared, 15);
}

TEST_F(MarkdownTextViewTest, AStreamedAnswerShowsWhatAFreshPaintShows) {
    streamAndCompare(false);
}

TEST_F(MarkdownTextViewTest, AStreamedAnswerOnAPlainBaseShowsWhatAFreshPaintShows) {
    streamAndCompare(true);
}

// The height every view was last painted at, and each time one was painted
// shorter at the same width. Keyed by guarded pointers, so that a new view
// made where a deleted one lay is not taken for it.
class PaintedHeights final : public QObject {
public:
    PaintedHeights() { QCoreApplication::instance()->installEventFilter(this); }
    QStringList falls;
    QString context;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || !watched->isWidgetType()) {
            return false;
        }
        auto* widget = static_cast<QWidget*>(watched);
        if (const std::optional<int> before = heights_.follow(widget, widget->size())) {
            falls.append(u"%1 %2>%3 at [%4]"_s.arg(widget->objectName())
                             .arg(*before)
                             .arg(widget->height())
                             .arg(context));
        }
        return false;
    }

private:
    test::HeightFalls heights_;
};

// Streamed in pieces of any size, an answer whose text only grows is never
// drawn shorter: no block view is first laid out taller than it ends up (at
// a new widget's default width), and a last line that is only the start of a
// marker ("-", "1.", "#") is not drawn as a paragraph before it becomes an
// item or a heading. Links and code are left out: a link's address shows
// until it closes, and a code block's own height is its view's.
TEST_F(MarkdownTextViewTest, AStreamedAnswerIsNeverDrawnShorterWhileItsTextGrows) {
    const QString answer =
        u"## Step one\n\nFirst we look at `module.cpp` and read **how the loader** works, then we change "
        u"the *order* of the calls so that the cache is filled first.\n\n"
        u"- open the file and find `load()`\n- move the call to `warm()` up\n"
        u"  - keep the error path as it is\n  - and the retry\n1. build\n2. run the tests\n"
        u"10. and once more\n\n- [x] done\n- [ ] not yet\n\n"
        u"| file | change | why |\n|---|---|---|\n| module.cpp | order | the cache |\n"
        u"| cache.h | none | - |\n\n"
        u"> The cache must be warm before requests come in, and it must stay warm.\n\n"
        u"#### A smaller heading\n\n* starred\n\n---\n\nDone.\n"_s;
    for (const qsizetype piece : {1, 7, 25}) {
        QWidget window;
        window.setGeometry(100, 50, 640, 1400);
        auto* view = new MarkdownTextView(QString(), BlockViewContext{.theme = &theme, .onPlainBase = true},
                                          &window, clock);
        view->setGeometry(20, 10, 600, 1380);
        window.show();
        settleLayouts();
        PaintedHeights heights;
        int tallest = 0;
        for (qsizetype length = piece;; length = std::min(length + piece, answer.size())) {
            heights.context = answer.first(length).right(24).replace(u'\n', u"\\n"_s);
            view->setText(answer.first(length));
            clock.advance(MarkdownTextView::kStreamingRest);
            settleLayouts();
            const int height = view->layout()->sizeHint().height();
            EXPECT_GE(height, tallest) << "pieces of " << piece << " at " << heights.context.toStdString();
            tallest = std::max(tallest, height);
            if (length == answer.size()) {
                break;
            }
        }
        EXPECT_TRUE(heights.falls.isEmpty())
            << "pieces of " << piece << ": " << heights.falls.join(u"; "_s).toStdString();
        clock.advance(MarkdownTextView::kStreamingRest);
        settleLayouts();
        EXPECT_EQ(view->renderedBlocks(), MarkdownBlockParser::parseBlocks(answer));
    }
}

// A last line held back as the start of a marker is drawn once the text has
// rested on it a while: a stream may end, or pause, on it. A late piece does
// not draw it; nor does a view that parses growth at once, without a rest.
TEST_F(MarkdownTextViewTest, AHeldBackMarkerIsDrawnWhenNoMoreTextComes) {
    for (const std::chrono::milliseconds rest : {MarkdownTextView::kStreamingRest, 0ms}) {
        auto view = makeView(QString());
        view->setStreamingRest(rest);
        QSignalSpy rendered(view.get(), &MarkdownTextView::blocksRendered);
        view->setText(u"- first"_s);
        clock.advance(rest);
        ASSERT_TRUE(drawn(rendered));
        for (const QString& text : {u"- first\n-"_s, u"- first\n- second\n12."_s}) {
            view->setText(text);
            clock.advance(rest);
            settle();
            clock.advance(MarkdownTextView::kMarkerWait / 2);
            settle();
            EXPECT_EQ(view->renderedBlocks(),
                      MarkdownBlockParser::parseBlocks(QStringView(text).first(text.lastIndexOf(u'\n'))))
                << text.toStdString() << " after a rest of " << rest.count() << " ms";
            clock.advance(MarkdownTextView::kMarkerWait);
            settle();
            EXPECT_EQ(view->renderedBlocks(), MarkdownBlockParser::parseBlocks(text)) << text.toStdString();
        }
    }
}

// Records every widget painted while it lives.
class PaintRecorder final : public QObject {
public:
    PaintRecorder() { QCoreApplication::instance()->installEventFilter(this); }
    std::vector<QPointer<QWidget>> painted;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            painted.emplace_back(static_cast<QWidget*>(watched));
        }
        return false;
    }
};

// On a plain base a text that changes is painted from itself: Qt draws an
// opaque widget on its own, where a see-through one is painted from the
// window down through every level of the answer.
TEST_F(MarkdownTextViewTest, AGrowingTextOnAPlainBaseIsPaintedFromItself) {
    const struct {
        const char* name;
        QString text;
    } cases[] = {
        {"paragraph", u"# Plan\n\nWe read the file"_s},
        {"heading", u"Some words first.\n\n## The next step"_s},
        {"item", u"Some words first.\n\n- read the file"_s},
        {"nested item", u"- read the file\n  - and then the"_s},
    };
    for (const auto& test : cases) {
        for (const bool onPlainBase : {true, false}) {
            QWidget window;
            window.setGeometry(100, 50, 640, 400);
            window.setBackgroundRole(QPalette::Base);
            window.setAutoFillBackground(true);
            auto* view = new MarkdownTextView(
                test.text, BlockViewContext{.theme = &theme, .onPlainBase = onPlainBase}, &window, clock);
            view->setGeometry(20, 10, 600, 380);
            window.show();
            settleLayouts();
            ASSERT_FALSE(view->renderedBlocks().isEmpty()) << test.name;
            // The growing text: the last one in the last block.
            const QList<BlockTextView*> texts =
                view->blockView(view->renderedBlocks().size() - 1)->findChildren<BlockTextView*>();
            auto* grown =
                texts.isEmpty()
                    ? qobject_cast<BlockTextView*>(view->blockView(view->renderedBlocks().size() - 1))
                    : texts.back();
            ASSERT_NE(grown, nullptr) << test.name;

            const PaintRecorder paints;
            view->setText(test.text + u" more"_s);
            clock.advance(MarkdownTextView::kStreamingRest);
            ASSERT_TRUE(test::waitUntil([&] {
                return std::ranges::any_of(paints.painted,
                                           [&](const QPointer<QWidget>& widget) { return widget == grown; });
            })) << test.name;
            const bool ancestorPainted =
                std::ranges::any_of(paints.painted, [&](const QPointer<QWidget>& widget) {
                    return widget && widget != grown && widget->isAncestorOf(grown);
                });
            EXPECT_EQ(ancestorPainted, !onPlainBase) << test.name << (onPlainBase ? " on a plain base" : "");
        }
    }
}

TEST_F(MarkdownTextViewTest, AViewRemovedWhileParsingDropsTheResult) {
    QString longText;
    for (int i = 0; i < 300; ++i) {
        longText += u"Paragraph number %1 with some words.\n\n"_s.arg(i);
    }
    // A twin that stays shows that the same parse lands within the settle.
    auto kept = makeView(longText);
    QWidget host;
    auto view = std::make_unique<MarkdownTextView>(longText, BlockViewContext{.theme = &theme}, &host, clock);
    host.resize(600, 400);
    host.show();
    ASSERT_TRUE(view->isParsing());
    int keptRendered = 0;
    int removedRendered = 0;
    QObject::connect(kept.get(), &MarkdownTextView::blocksRendered, [&] { ++keptRendered; });
    QObject::connect(view.get(), &MarkdownTextView::blocksRendered, [&] { ++removedRendered; });
    view.reset();
    settle();

    EXPECT_EQ(keptRendered, 1);
    EXPECT_FALSE(kept->isParsing());
    EXPECT_EQ(kept->renderedBlocks().size(), 300);
    EXPECT_EQ(removedRendered, 0) << "a result reached a view that was gone";
    EXPECT_TRUE(host.findChildren<QWidget*>().isEmpty()) << "blocks were drawn for a view that was gone";
}

// Cutting a long answer short, or clearing it, leaves the views of the blocks
// that went for later rounds of the event loop: until then, and after, the
// view shows what a view made with the new text shows, and growing again
// meanwhile appends where the kept blocks end.
TEST_F(MarkdownTextViewTest, BlocksCutAwayLeaveNothingOnScreenAndGoInLaterRounds) {
    QString paragraphs;
    for (int i = 0; i < 150; ++i) {
        paragraphs += u"Paragraph %1 with a few words.\n\n"_s.arg(i);
    }
    const QString longText = paragraphs + kAnswer;
    // Ten blocks: one page and a part of the next.
    const QString shortText = paragraphs.first(paragraphs.indexOf(u"Paragraph 10 "_s));
    const QString regrown = shortText + u"A new ending, **grown** after the cut.\n\n"_s;
    QWidget window;
    window.setGeometry(100, 50, 640, 900);
    auto* view = new MarkdownTextView(longText, BlockViewContext{.theme = &theme}, &window, clock);
    view->setGeometry(20, 10, 600, 880);
    window.show();
    settleLayouts();
    ASSERT_GT(view->renderedBlocks().size(), 150);
    const QPointer<QWidget> deep = view->blockView(140);
    const QPointer<QWidget> inKeptPage = view->blockView(12);
    const QPointer<QWidget> kept = view->blockView(3);

    // Drawn as a fresh view with the same text, in the same place, draws it.
    const auto showsAsFresh = [&](const QString& text) {
        auto* twin = new MarkdownTextView(text, BlockViewContext{.theme = &theme}, &window, clock);
        twin->setGeometry(view->geometry());
        twin->lower();
        twin->show();
        settleLayouts();
        const QImage shown = view->grab().toImage();
        const QImage fresh = twin->grab().toImage();
        delete twin;
        return shown == fresh;
    };

    view->setText(shortText);
    settleLayouts();
    ASSERT_EQ(view->renderedBlocks().size(), 10);
    EXPECT_EQ(view->blockView(3), kept) << "a kept block was made again";
    EXPECT_TRUE(deep && inKeptPage) << "the views cut away went at once";
    EXPECT_TRUE(showsAsFresh(shortText));

    view->setText(regrown);
    clock.advance(MarkdownTextView::kStreamingRest);
    settleLayouts();
    EXPECT_EQ(view->renderedBlocks().size(), 11);
    EXPECT_TRUE(showsAsFresh(regrown));

    clock.advance(GradualTeardown::kFirstRoundDelay);
    EXPECT_FALSE(deep || inKeptPage) << "the views cut away were never deleted";
    EXPECT_EQ(view->blockView(3), kept);
    EXPECT_TRUE(showsAsFresh(regrown));

    view->setText(longText);
    settleLayouts();
    const QPointer<QWidget> last = view->blockView(view->renderedBlocks().size() - 1);
    view->setText(QString());
    settleLayouts();
    EXPECT_TRUE(view->renderedBlocks().isEmpty());
    EXPECT_TRUE(showsAsFresh(QString()));
    clock.advance(GradualTeardown::kFirstRoundDelay);
    EXPECT_FALSE(last);
}

} // namespace
} // namespace tolva
