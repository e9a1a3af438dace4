#include "laid_out_heights.h"
#include "support/height_falls.h"
#include "support/paint_counter.h"
#include "ui/chat/code_block_view.h"
#include "ui/chat/markdown_block_views.h"
#include "ui/chat/markdown_text_view.h"
#include "ui/chat/streaming_code_block_view.h"
#include "ui/kit/plain_backdrop.h"
#include "ui/kit/theme_manager.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <optional>

namespace tolva {
namespace {

using Block = MarkdownBlock;

// Numbered lines "l1" to "ln", joined by line feeds.
QString numberedLines(int count) {
    QStringList lines;
    for (int i = 1; i <= count; ++i) {
        lines.append(QStringLiteral("l%1").arg(i));
    }
    return lines.join(u'\n');
}

QString rowText(const StreamingLineTokens::Tokens& tokens) {
    QString text;
    for (const SyntaxHighlighter::Token& token : tokens) {
        text += token.text;
    }
    return text;
}

class StreamingCodeBlockTest : public testing::Test {
protected:
    StreamingCodeBlockTest() : defaults(folder.filePath(QStringLiteral("defaults.json"))), theme(defaults) {
        theme.setTheme(AppTheme::dark);
    }

    // Counts every line it is asked to tokenise.
    std::unique_ptr<StreamingCodeBlockView> view(const QString& language, const QString& code,
                                                 bool streaming = true) {
        StreamingCodeBlockView::Options options;
        options.isStreaming = streaming;
        options.clock = &clock;
        options.defaults = &defaults;
        options.tokenizerFor = [this](const QString& tag) {
            return [this, highlighter = SyntaxHighlighter(tag)](QStringView line) {
                tokenised.append(line.toString());
                return highlighter.highlight(line);
            };
        };
        return std::make_unique<StreamingCodeBlockView>(theme, language, code, options);
    }

    // An answer's view in a shown window `height` tall.
    MarkdownTextView* answerIn(QWidget& window, int height) {
        window.setGeometry(100, 50, 520, height);
        BlockViewContext context;
        context.theme = &theme;
        context.codeServices.clock = &clock;
        context.codeServices.defaults = &defaults;
        auto* answer = new MarkdownTextView(QString(), context, &window, clock);
        answer->setGeometry(10, 10, 500, height - 20);
        window.show();
        test::settleLayouts();
        return answer;
    }

    // Shows `markdown` as a stream's growth shows once it rests.
    void stream(MarkdownTextView& answer, const QString& markdown) {
        answer.setText(markdown);
        clock.advance(MarkdownTextView::kStreamingRest);
        test::settleLayouts();
    }

    QTemporaryDir folder;
    UserDefaults defaults;
    ThemeManager theme;
    ManualClock clock;
    QStringList tokenised;
};

TEST_F(StreamingCodeBlockTest, TheWindowFoldRowAndNumbersFollowTheLineCount) {
    struct Case {
        int lines;
        QString count;
        QString fold;
        int firstNumber;
        int shown;
    };
    for (const Case& c : {Case{1, QStringLiteral("1 lines"), QString(), 1, 1},
                          Case{8, QStringLiteral("8 lines"), QString(), 1, 8},
                          Case{9, QStringLiteral("9 lines"), QStringLiteral("1 lines above"), 2, 8},
                          Case{20, QStringLiteral("20 lines"), QStringLiteral("12 lines above"), 13, 8}}) {
        SCOPED_TRACE(c.lines);
        const auto block = view(QStringLiteral("swift"), numberedLines(c.lines));
        EXPECT_EQ(block->lineCountText(), c.count);
        EXPECT_EQ(block->foldText(), c.fold);
        EXPECT_EQ(block->findChild<QLabel*>(QStringLiteral("StreamingCodeFold"))->parentWidget()->isHidden(),
                  c.fold.isEmpty());
        EXPECT_EQ(block->firstLineNumber(), c.firstNumber);
        EXPECT_EQ(block->visibleLines().size(), c.shown);
        EXPECT_EQ(block->visibleLines().constLast(), QStringLiteral("l%1").arg(c.lines));
        EXPECT_LE(block->codeAreaHeight(), 164);
        // The cursor stays behind the last row shown, the block's last line.
        EXPECT_EQ(block->cursorRow(), c.shown - 1);
        EXPECT_EQ(rowText(block->visibleTokens().back()), QStringLiteral("l%1").arg(c.lines));
    }
}

TEST_F(StreamingCodeBlockTest, GrowingTextTokenisesOnlyTheOldLastLineAndTheNewOnes) {
    const auto block = view(QStringLiteral("swift"), QStringLiteral("let a = 1\nlet b"));
    EXPECT_EQ(tokenised, (QStringList{QStringLiteral("let a = 1"), QStringLiteral("let b")}));

    tokenised.clear();
    block->setCode(QStringLiteral("let a = 1\nlet b = 2"));
    EXPECT_EQ(tokenised, QStringList{QStringLiteral("let b = 2")});

    tokenised.clear();
    block->setCode(QStringLiteral("let a = 1\nlet b = 2\nlet c\nlet d\nlet e"));
    EXPECT_EQ(tokenised, (QStringList{QStringLiteral("let b = 2"), QStringLiteral("let c"),
                                      QStringLiteral("let d"), QStringLiteral("let e")}));
    ASSERT_EQ(block->visibleTokens().size(), 5U);
    EXPECT_EQ(rowText(block->visibleTokens()[4]), QStringLiteral("let e"));
}

TEST_F(StreamingCodeBlockTest, TextThatDoesNotExtendTheOldIsTokenisedAfreshSoGutterAndCodeAgree) {
    const auto block = view(QString(), numberedLines(6));
    // Fewer lines.
    tokenised.clear();
    block->setCode(numberedLines(3));
    EXPECT_EQ(tokenised.size(), 3);
    EXPECT_EQ(block->visibleLines().size(), 3);
    ASSERT_EQ(block->visibleTokens().size(), 3U);
    EXPECT_EQ(rowText(block->visibleTokens()[2]), QStringLiteral("l3"));
    // The same count, an earlier line changed.
    tokenised.clear();
    block->setCode(QStringLiteral("x1\nl2\nl3"));
    EXPECT_EQ(tokenised, (QStringList{QStringLiteral("x1"), QStringLiteral("l2"), QStringLiteral("l3")}));
    EXPECT_EQ(rowText(block->visibleTokens()[0]), QStringLiteral("x1"));
}

TEST_F(StreamingCodeBlockTest, TextGrowingPieceByPieceIsSplitAsTheWholeTextIs) {
    // Pieces cut between a carriage return and its line feed, inside empty lines
    // and after a lone carriage return.
    const QString text = QStringLiteral("let a = 1\r\nlet b\r\n\nx\r\r\n\n\ny = \"\\n\"\n\r");
    for (const qsizetype piece : {1, 2, 3, 5}) {
        SCOPED_TRACE(piece);
        const auto block = view(QStringLiteral("swift"), QString(), false);
        for (qsizetype end = 0; end < text.size() + piece; end += piece) {
            const QString shown = text.first(std::min(end, text.size()));
            block->setCode(shown);
            const QStringList expected = CodeBlockView::lines(shown);
            ASSERT_EQ(block->visibleLines(), expected) << end;
            ASSERT_EQ(block->visibleTokens().size(), static_cast<std::size_t>(expected.size()));
            for (qsizetype i = 0; i < expected.size(); ++i) {
                // An empty line's one token is a space that holds the row's height.
                const QString row = rowText(block->visibleTokens()[static_cast<std::size_t>(i)]);
                EXPECT_EQ(row, expected[i].isEmpty() ? QStringLiteral(" ") : expected[i]) << end;
            }
        }
    }
}

TEST_F(StreamingCodeBlockTest, TheHeaderNamesTheLanguageLowercasedOrCode) {
    const auto untagged = view(QString(), QStringLiteral("x"));
    EXPECT_EQ(untagged->labelText(), QStringLiteral("code"));
    EXPECT_EQ(untagged->iconKey(), QStringLiteral("chevron.left.forwardslash.chevron.right"));
    const auto json = view(QStringLiteral("JSON"), QStringLiteral("{}"));
    EXPECT_EQ(json->labelText(), QStringLiteral("json"));
    EXPECT_EQ(json->iconKey(), QStringLiteral("doc.text"));
    EXPECT_EQ(json->findChild<QLabel*>(QStringLiteral("StreamingCodeLanguage"))->text(),
              QStringLiteral("json"));
}

// Made for a column, the block takes the height that column gives it at once
// (its first text already holds a row wider than a default width), and as it
// grows piece by piece it never gets shorter: a row too long for the column
// brings the sideways bar below the last row, and it stays once that row is
// folded away above.
TEST_F(StreamingCodeBlockTest, ABlockMadeForAColumnNeverGetsShorterAsItGrows) {
    QString code =
        QStringLiteral("fn main() {\n    let names = [\"alpha\", \"beta\", \"gamma\", \"delta\"];\n");
    for (int i = 0; i < 10; ++i) {
        code += QStringLiteral("    println!(\"%1\");\n").arg(i);
    }
    code += u'}';
    constexpr qsizetype kFirst = 45;
    for (const int width : {260, 900}) {
        SCOPED_TRACE(width);
        test::BlockColumn column(width);
        StreamingCodeBlockView::Options options;
        options.clock = &clock;
        options.defaults = &defaults;
        auto* block = new StreamingCodeBlockView(theme, QStringLiteral("rust"), code.first(kFirst), options,
                                                 &column.parent());
        const test::HeightLog heights(*block);
        column.add(*block);
        const auto* scroll = block->findChild<QScrollArea*>();
        for (qsizetype end = kFirst;; end = std::min(end + 5, code.size())) {
            block->setCode(code.first(end));
            test::settleLayouts();
            ASSERT_TRUE(std::ranges::is_sorted(heights.heights())) << "shorter at " << end;
            ASSERT_EQ(scroll->viewport()->height(), block->codeAreaHeight())
                << "a row hidden, or room left empty, at " << end;
            if (end == code.size()) {
                break;
            }
        }
        EXPECT_EQ(scroll->horizontalScrollBar()->isVisible(), width < 400);
    }
}

// A row is as wide as its text, so that a long one scrolls sideways rather
// than being cut off, and the rows lie on the block's own background, not on
// the window's colour that a scroll area fills with.
TEST_F(StreamingCodeBlockTest, RowsShowTheirWholeTextOnTheBlocksBackground) {
    test::BlockColumn column(260);
    StreamingCodeBlockView::Options options;
    options.clock = &clock;
    options.defaults = &defaults;
    auto* block = new StreamingCodeBlockView(
        theme, QStringLiteral("rust"),
        QStringLiteral("let names = [\"alpha\", \"beta\", \"gamma\", \"delta\"];\nlet n = 1;"), options,
        &column.parent());
    column.add(*block);
    test::settleLayouts();
    const auto* scroll = block->findChild<QScrollArea*>();
    EXPECT_TRUE(scroll->horizontalScrollBar()->isVisible());
    EXPECT_GT(scroll->horizontalScrollBar()->maximum(), 100) << "the long row cut off";
    const QImage shown = block->grab().toImage();
    EXPECT_EQ(shown.pixelColor(4, scroll->y() + 15).name(),
              CodeSurface::background(ColorScheme::dark).name());
}

// Takes away what lets the parts of `view` draw themselves alone.
void seeThrough(QWidget& view) {
    for (QObject* child : view.findChildren<QObject*>()) {
        if (auto* backdrop = dynamic_cast<PlainBackdrop*>(child)) {
            auto* part = static_cast<QWidget*>(backdrop->parent());
            delete backdrop;
            part->setAttribute(Qt::WA_OpaquePaintEvent, false);
        }
    }
}

QImage shownOnScreen(QWidget& widget) {
    QWidget& window = *widget.window();
    return window.screen()
        ->grabWindow(window.winId())
        .toImage()
        .convertToFormat(QImage::Format_RGB32)
        .copy(QRect(widget.mapTo(&window, QPoint()), widget.size()));
}

// A piece of a block past its first eight lines (its height stays) repaints
// the rows, the cursor, the line count and the fold row, each filled with
// the colour behind it: nothing above them, neither the block nor its
// column. And it shows, border and rounded corners included, what a twin
// whose parts are see-through shows.
TEST_F(StreamingCodeBlockTest, AStreamedPiecePaintsNothingAboveTheRowsAndLooksAsSeeThrough) {
    for (const AppTheme appearance : {AppTheme::dark, AppTheme::light}) {
        SCOPED_TRACE(appearance == AppTheme::dark ? "dark" : "light");
        theme.setTheme(appearance);
        StreamingCodeBlockView::Options options;
        options.clock = &clock;
        options.defaults = &defaults;
        QString code = numberedLines(10);
        test::BlockColumn backedColumn(420);
        test::BlockColumn twinColumn(420);
        auto* backed =
            new StreamingCodeBlockView(theme, QStringLiteral("cpp"), code, options, &backedColumn.parent());
        auto* twin =
            new StreamingCodeBlockView(theme, QStringLiteral("cpp"), code, options, &twinColumn.parent());
        seeThrough(*twin);
        backedColumn.add(*backed);
        twinColumn.add(*twin);
        test::settleLayouts();
        const auto* scroll = backed->findChild<QScrollArea*>();
        const test::PaintCounter columnPaints(backedColumn.parent());
        const test::PaintCounter blockPaints(*backed);
        const test::PaintCounter viewportPaints(*scroll->viewport());
        const test::PaintCounter rowsPaints(*scroll->widget());
        for (int piece = 0; piece < 6; ++piece) {
            code += piece % 2 == 0 ? QStringLiteral(" += x;") : QStringLiteral("\nl%1").arg(11 + piece / 2);
            backed->setCode(code);
            twin->setCode(code);
            test::settleLayouts();
            ASSERT_EQ(shownOnScreen(*backed), shownOnScreen(*twin)) << "piece " << piece;
        }
        EXPECT_GT(rowsPaints.paints, 0);
        EXPECT_EQ(columnPaints.paints, 0);
        EXPECT_EQ(blockPaints.paints, 0);
        EXPECT_EQ(viewportPaints.paints, 0);
    }
}

// Records, for every code block view, each time it got shorter at the same
// width; a view made at the address of one deleted before is a view of its own.
class CodeBlockFalls final : public QObject {
public:
    CodeBlockFalls() { QCoreApplication::instance()->installEventFilter(this); }
    QStringList falls;
    // The code block views seen, each made anew counted once.
    int views() const { return heights_.followed(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Resize ||
            !(qobject_cast<CodeBlockView*>(watched) || qobject_cast<StreamingCodeBlockView*>(watched))) {
            return false;
        }
        const QSize size = static_cast<QResizeEvent*>(event)->size();
        if (const std::optional<int> before = heights_.follow(watched, size)) {
            falls.append(QStringLiteral("%1 %2>%3")
                             .arg(QString::fromLatin1(watched->metaObject()->className()))
                             .arg(*before)
                             .arg(size.height()));
        }
        return false;
    }

private:
    test::HeightFalls heights_;
};

// An answer streamed in pieces, its code among prose, lists, tables, a fence
// that holds another and one inside a list item: from its first layout on, no code block gets
// shorter while the answer grows. (The finished block that takes the place of
// a streaming one at its closing fence is a view of its own.)
TEST_F(StreamingCodeBlockTest, NoCodeBlockOfAStreamedAnswerGetsShorter) {
    QString answer;
    for (int step = 1; step <= 2; ++step) {
        answer += QStringLiteral(
                      "## Step %1\n\nWe look at `module_%1.cpp` first.\n\n"
                      "- open the file\n  - keep the error path\n\n"
                      "```cpp\nvoid warm%1() {\n    for (auto& entry : table) {\n"
                      "        cache.put(entry, \"a value long enough to pass the column\");\n"
                      "    }\n    ready = true;\n}\n```\n\n"
                      "````markdown\nThe notes say:\n\n```sh\nmake warm%1\n```\n````\n\n"
                      "| file | change |\n|---|---|\n| module_%1.cpp | order |\n\n"
                      "> The cache must be warm.\n\n"
                      "- then run it:\n\n  ```sh\n  make warm%1 && ./warm --every-flag-there-is\n  ```\n\n")
                      .arg(step);
    }
    QWidget window;
    MarkdownTextView* view = answerIn(window, 1400);
    const CodeBlockFalls falls;
    for (qsizetype length = 25;; length = std::min(length + 25, answer.size())) {
        stream(*view, answer.first(length));
        if (length == answer.size()) {
            break;
        }
    }
    EXPECT_TRUE(falls.falls.isEmpty()) << falls.falls.join(QStringLiteral(", ")).toStdString();
    // Two of each fence, each streamed in a view and then finished in another.
    EXPECT_GE(falls.views(), 12);
    EXPECT_EQ(view->findChildren<CodeBlockView*>().size(), 6);
}

TEST_F(StreamingCodeBlockTest, TheBlockViewsGiveAnOpenFenceItsOwnViewAndRefuseTheClosedOne) {
    BlockViewContext context;
    context.theme = &theme;
    context.codeServices.defaults = &defaults;
    context.codeServices.clock = &clock;
    const auto open =
        makeBlockView(Block::StreamingCodeBlock{QStringLiteral("sh"), QStringLiteral("ls")}, context);
    auto* streaming = dynamic_cast<StreamingCodeBlockView*>(open.get());
    ASSERT_NE(streaming, nullptr);
    EXPECT_TRUE(
        updateBlockView(*open, Block::StreamingCodeBlock{QStringLiteral("sh"), QStringLiteral("ls -la")}));
    EXPECT_EQ(streaming->code(), QStringLiteral("ls -la"));
    EXPECT_FALSE(updateBlockView(*open, Block::CodeBlock{QStringLiteral("sh"), QStringLiteral("ls -la")}));
}

// While the opening fence line arrives, the tag grows a letter at a time: the
// one streaming view takes each longer tag, and ends showing what a view made
// for the whole tag shows.
TEST_F(StreamingCodeBlockTest, AFenceTagArrivingLetterByLetterKeepsItsView) {
    for (const QStringList& tags :
         {QStringList{QStringLiteral("c"), QStringLiteral("cp"), QStringLiteral("cpp")},
          QStringList{QStringLiteral("p"), QStringLiteral("py"), QStringLiteral("pyth"),
                      QStringLiteral("python")}}) {
        SCOPED_TRACE(tags.join(u' ').toStdString());
        QWidget window;
        MarkdownTextView* text = answerIn(window, 400);
        const QString code = QStringLiteral("def shown(): # int x = 1;\n    return 2");
        QPointer<StreamingCodeBlockView> first;
        for (const QString& tag : tags) {
            stream(*text, QStringLiteral("Here:\n\n```") + tag);
            if (tag == tags.front()) {
                first = text->findChild<StreamingCodeBlockView*>();
            }
            ASSERT_NE(first, nullptr) << "a new view for " << tag.toStdString();
            ASSERT_EQ(text->findChildren<StreamingCodeBlockView*>(),
                      QList<StreamingCodeBlockView*>{first.get()});
        }
        stream(*text, QStringLiteral("Here:\n\n```") + tags.back() + u'\n' + code);
        ASSERT_EQ(text->findChildren<StreamingCodeBlockView*>(), QList<StreamingCodeBlockView*>{first.get()});
        const StreamingCodeBlockView whole(theme, tags.back(), code,
                                           {.clock = &clock, .defaults = &defaults});
        EXPECT_EQ(first->language(), tags.back());
        EXPECT_EQ(first->findChild<QLabel*>(QStringLiteral("StreamingCodeLanguage"))->text(),
                  whole.findChild<QLabel*>(QStringLiteral("StreamingCodeLanguage"))->text());
        EXPECT_EQ(first->visibleTokens(), whole.visibleTokens());
    }
}

} // namespace
} // namespace tolva
