/*
 * Exercises the code block widget as a user would, by clicking its buttons and reading back
 * labels, document layout and clipboard. The fixture builds each view over its own settings, theme
 * and clock, with a fake runner and applier that answer from preset results and record some of
 * what they are asked. A test scripts those fakes first, acts on the view, then checks both the
 * widgets and the records. Child widgets are mostly found by object name, so those names are part
 * of what the tests depend on.
 */
#include "laid_out_heights.h"
#include "ui/chat/code_block_view.h"
#include "ui/chat/syntax_highlighter.h"
#include "ui/kit/theme_manager.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <QToolButton>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using Kind = SyntaxHighlighter::TokenKind;

class CodeBlockViewTest : public testing::Test {
protected:
    // The settings live in a file inside the temporary folder, so no test reads or changes the
    // user's own. The theme is pinned to dark because the colour checks compare against the dark
    // scheme.
    CodeBlockViewTest() : defaults(folder.filePath(QStringLiteral("defaults.json"))), theme(defaults) {
        theme.setTheme(AppTheme::dark);
    }

    // Starts from the standard services and swaps in the fixture's fakes and settings. The
    // pointers lead to fixture members, so a view built with them must not outlive the test body.
    CodeBlockServices services() {
        CodeBlockServices result = CodeBlockServices::standard();
        result.runner = &runner;
        result.applier = &applier;
        result.clock = &clock;
        result.defaults = &defaults;
        return result;
    }

    // Leaving out the path and the id gives a block with no apply bar. The returned view is sized
    // but not shown, so tests that check isVisible() have to call show() themselves.
    std::unique_ptr<CodeBlockView> view(const QString& language, const QString& code,
                                        std::optional<QString> filePath = std::nullopt,
                                        std::optional<QString> blockId = std::nullopt) {
        auto block = std::make_unique<CodeBlockView>(
            theme, CodeBlockView::Source{language, code, std::move(filePath), std::move(blockId)},
            services());
        // The widget is asked for its own height at 600 wide, so the code area is neither squeezed
        // nor stretched when a test measures it.
        block->resize(600, block->heightForWidth(600));
        return block;
    }

    // Searches all descendants and gives null when no widget has both this name and this type.
    // Callers that dereference the result at once rely on the widget being there even while
    // hidden.
    template<typename T> static T* child(const QWidget& parent, const char* name) {
        return parent.findChild<T*>(QString::fromLatin1(name));
    }

    class Runner final : public CodeBlockRunner {
    public:
        QString workingDirectory() const override { return QStringLiteral("/home/me/project"); }
        // The code is taken by value, so the coroutine frame owns its copy. Nothing is awaited and
        // a QCoro task starts eagerly, so the code is recorded and the result is ready before the
        // call returns.
        QCoro::Task<CodeRunResult> run(QString code, CancellationToken) override {
            runs.append(code);
            co_return result;
        }
        QStringList runs;
        // The exit code travels as the last line of the text. The run test expects the view to
        // split it off: "built" as output and 2 in the status line.
        CodeRunResult result{.ran = true, .text = QStringLiteral("built\n[Exit code: 2]")};
    };
    class Applier final : public CodeBlockApplier {
    public:
        // Ignores its arguments and returns whatever the test has stored. A default-built
        // expected<void> holds success, so applying works unless a test sets an error first.
        std::expected<void, QString> apply(const QString&, const QString&, const QString&) override {
            return applyResult;
        }
        std::expected<void, QString> undo(const QString&, const QString&) override { return {}; }
        void reject(const QString& blockId) override { rejected.append(blockId); }
        std::expected<void, QString> applyResult;
        QStringList rejected;
    };

    // Declaration order matters here: the settings need the folder's path and the theme needs the
    // settings. Destruction runs the other way, so the folder goes after both.
    QTemporaryDir folder;
    UserDefaults defaults;
    ThemeManager theme;
    Runner runner;
    Applier applier;
    ManualClock clock;
};

// An untagged block counts as shell: it is labelled "code" and offers Run. The tag made of markup
// must come out as typed, which is why the label's text format is checked as well as its text.
TEST_F(CodeBlockViewTest, TheHeaderShowsTheLoweredTagAndOffersRunOnlyForShellBlocks) {
    struct Case {
        QString language;
        QString label;
        QString icon;
        bool run;
    };
    // The icon and the Run button are decided separately: "console" gets this fallback icon and
    // still offers Run, while "Swift" has its own icon and does not.
    const QString generic = QStringLiteral("chevron.left.forwardslash.chevron.right");
    for (const Case& c : {
             Case{QString(), QStringLiteral("code"), generic, true},
             Case{QStringLiteral("Swift"), QStringLiteral("swift"), QStringLiteral("swift"), false},
             Case{QStringLiteral("PYTHON"), QStringLiteral("python"), generic, false},
             Case{QStringLiteral("Bash"), QStringLiteral("bash"), QStringLiteral("terminal"), true},
             Case{QStringLiteral("console"), QStringLiteral("console"), generic, true},
             Case{QStringLiteral("<b>x</b>"), QStringLiteral("<b>x</b>"), generic, false},
         }) {
        SCOPED_TRACE(c.language.toStdString());
        const auto block = view(c.language, QStringLiteral("x"));
        const auto* label = child<QLabel>(*block, "CodeBlockLanguage");
        EXPECT_EQ(label->text(), c.label);
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_EQ(CodeBlockView::languageIcon(c.language), c.icon);
        // Asks isHidden() and not isVisible(), because the block is never shown here and
        // isVisible() would be false in every case.
        EXPECT_EQ(!child<QToolButton>(*block, "CodeBlockRun")->isHidden(), c.run);
    }
}

TEST_F(CodeBlockViewTest, RowsFollowTheLineFeedsAndTheAreaIsCappedAt400Points) {
    // A trailing line feed opens one more, empty row, so "a\nb\n" makes three rows. Empty code
    // still makes one.
    EXPECT_EQ(CodeBlockView::lines(QStringLiteral("a\nb\n")),
              QStringList({QStringLiteral("a"), QStringLiteral("b"), QString()}));
    EXPECT_EQ(CodeBlockView::lines(QString()), QStringList({QString()}));
    EXPECT_EQ(CodeBlockView::lines(QStringLiteral("a\r\nb")).size(), 1) << "CR LF is one character";

    const auto five = view(QStringLiteral("swift"), QStringLiteral("1\n2\n3\n4\n5"));
    // Five rows of 17 plus 20 of padding: 5 * 17 + 20 = 105.
    EXPECT_EQ(five->codeAreaHeight(), 105);
    const QTextDocument& document = five->codeDocument();
    ASSERT_EQ(document.blockCount(), 5);
    // The padding is split evenly, 10 above and 10 below. Row tops fall at 10, 27, 44, 61 and 78;
    // the last row ends at 95 and the lower padding brings the document to 105.
    double top = 10;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next(), top += 17) {
        EXPECT_DOUBLE_EQ(document.documentLayout()->blockBoundingRect(block).top(), top);
    }
    EXPECT_DOUBLE_EQ(document.size().height(), 105);

    QStringList thirty;
    for (int i = 0; i < 30; ++i) {
        thirty.append(QString::number(i));
    }
    // Uncapped, thirty rows would need 30 * 17 + 20 = 530, so this value can only come from the
    // cap.
    EXPECT_EQ(view(QStringLiteral("swift"), thirty.join(u'\n'))->codeAreaHeight(), 400);

    // The spacing setting may hold a number or a word. With 4 a row is 18 high, giving 56 for two
    // rows; "normal" gives 17 and 54, the same row height as with no setting stored. A new view is
    // built after each change.
    defaults.set(QStringLiteral("LineSpacing"), 4);
    EXPECT_EQ(view(QStringLiteral("swift"), QStringLiteral("1\n2"))->codeAreaHeight(), 2 * 18 + 20);
    defaults.set(QStringLiteral("LineSpacing"), QStringLiteral("normal"));
    EXPECT_EQ(view(QStringLiteral("swift"), QStringLiteral("1\n2"))->codeAreaHeight(), 2 * 17 + 20);
}

TEST_F(CodeBlockViewTest, ALongBlockIsOneDocumentWithNoWidgetPerLine) {
    const auto linesOf = [](int count) {
        QStringList lines;
        for (int i = 0; i < count; ++i) {
            // QString::arg replaces both %1 markers, so row 7 reads "let value7 = 7".
            lines.append(QStringLiteral("let value%1 = %1").arg(i));
        }
        return lines.join(u'\n');
    };
    const auto shortBlock = view(QStringLiteral("swift"), linesOf(50));
    const auto longBlock = view(QStringLiteral("swift"), linesOf(5000));
    EXPECT_EQ(longBlock->codeDocument().blockCount(), 5000);
    // Both blocks are past the height cap, so they differ only in row count. Any widget made per
    // row would show up as a difference here.
    EXPECT_EQ(longBlock->findChildren<QWidget*>().size(), shortBlock->findChildren<QWidget*>().size());
}

// A finished block opens at the start of its lines: a long last line must not
// leave the block drawn scrolled to that line's end, the start of every other
// line cut off.
TEST_F(CodeBlockViewTest, ALongLineIsShownFromItsStart) {
    // The last line is 560 characters long, far wider than the 400 pixels the block is given
    // below.
    const QString code = QStringLiteral("short\n") + QStringLiteral("x = 1; ").repeated(80);
    const auto block = view(QStringLiteral("python"), code);
    block->resize(400, block->heightForWidth(400));
    block->show();
    // The scroll positions are read only after the window is exposed, when the area has its real
    // size.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(block.get()));
    auto* area = block->findChild<QTextEdit*>();
    ASSERT_NE(area, nullptr);
    // Without anything to scroll, the zero checks below would pass whatever the block did.
    ASSERT_GT(area->horizontalScrollBar()->maximum(), 0) << "the line fits; nothing to scroll";
    EXPECT_EQ(area->horizontalScrollBar()->value(), 0);
    EXPECT_EQ(area->verticalScrollBar()->value(), 0);
}

// A block is laid out once, at the height the width it is given asks for: a
// line too long for the column brings the sideways bar and its room below the
// last row, one that fits brings neither. Checked on both sides of the width
// where the long line starts to fit, with and without the vertical bar of a
// block past the cap.
TEST_F(CodeBlockViewTest, ABlockIsFirstLaidOutAtTheHeightItsWidthAsksFor) {
    const QString longLine =
        QStringLiteral("let names = [\"alpha\", \"beta\", \"gamma\", \"delta\", \"epsilon\"]");
    QStringList many;
    // Thirty rows take the block past the cap and so bring the vertical bar, which narrows the
    // room left for the long line.
    for (int i = 0; i < 30; ++i) {
        many.append(i == 20 ? longLine : QStringLiteral("let value%1 = %1").arg(i));
    }
    const struct {
        const char* name;
        QString code;
    } cases[] = {
        {"five lines", QStringLiteral("struct A {\n") + longLine + QStringLiteral("\n    let b = 2\n}\n")},
        {"past the cap", many.join(u'\n')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Whether the sideways bar shows at `width`, once the block's heights
        // are checked there.
        const auto barAt = [&](int width) {
            SCOPED_TRACE(width);
            test::BlockColumn column(width);
            // The block is handed a parent at construction, so Qt's parent ownership frees it and
            // nothing here deletes it.
            auto* block = new CodeBlockView(theme, CodeBlockView::Source{QStringLiteral("swift"), c.code},
                                            services(), &column.parent());
            // The log has to be attached before the block joins the column, or the first layout
            // would go unrecorded.
            const test::HeightLog heights(*block);
            column.add(*block);
            test::settleLayouts();
            const auto* area = block->findChild<QTextEdit*>();
            // The log must hold exactly one entry, equal to the final height. A first guess
            // corrected later would leave two.
            EXPECT_EQ(heights.heights(), std::vector<int>{block->height()}) << "laid out more than once";
            // The viewport leaves out the sideways bar, so this shows that the bar's room was
            // added to the block's height and not taken from the rows.
            EXPECT_EQ(area->viewport()->height(), block->codeAreaHeight())
                << "a row hidden, or room left empty";
            EXPECT_EQ(area->geometry().bottom(), block->rect().bottom());
            return area->horizontalScrollBar()->isVisible();
        };
        // These ends start the bisection: the bar must show at the tight width and be gone at the
        // loose one, otherwise there is no edge between them to find.
        int tight = 200;
        int loose = 1400;
        ASSERT_TRUE(barAt(tight));
        ASSERT_FALSE(barAt(loose));
        // Each step keeps the bar showing at `tight` and absent at `loose`. The first probe is
        // (200 + 1400) / 2 = 800, and within eleven steps the two are one pixel apart. The layout
        // checks in barAt run at each probe, so they cluster around the edge where an error of a
        // pixel would show.
        while (loose - tight > 1) {
            const int middle = (tight + loose) / 2;
            (barAt(middle) ? tight : loose) = middle;
        }
    }
}

TEST_F(CodeBlockViewTest, CodeIsShownVerbatimAndColouredPerLine) {
    const QString code = QStringLiteral("<b>def</b> &amp;\ndef f(): # hi");
    const auto block = view(QStringLiteral("python"), code);
    const QTextDocument& document = block->codeDocument();
    // The tags and the entity must survive as typed, which fails if the code is ever read as HTML.
    EXPECT_EQ(document.toPlainText(), code);

    const QTextBlock second = document.findBlockByNumber(1);
    // The colours are laid over the text as layout formats, whose positions count from the start
    // of their own line. This is a copy, so it still holds the Python colours after the language
    // changes below.
    const QList<QTextLayout::FormatRange> formats = second.layout()->formats();
    const auto colourAt = [&](int position) {
        for (const auto& range : formats) {
            if (position >= range.start && position < range.start + range.length) {
                return range.format.foreground().color();
            }
        }
        // A position outside the ranges gives an invalid colour, which cannot equal an expected
        // one by accident.
        return QColor();
    };
    EXPECT_EQ(colourAt(0), SyntaxHighlighter::color(Kind::keyword, ColorScheme::dark));
    // In "def f(): # hi" the hash is at 9, so position 10 is the space after it: the whole comment
    // is coloured, not just its mark.
    EXPECT_EQ(colourAt(10), SyntaxHighlighter::color(Kind::comment, ColorScheme::dark));

    // `document` is read again after this call, so setContent has to refill the same document and
    // not replace it.
    block->setContent(QStringLiteral("swift"), code);
    EXPECT_NE(document.findBlockByNumber(1).layout()->formats().constFirst().format.foreground().color(),
              SyntaxHighlighter::color(Kind::keyword, ColorScheme::dark))
        << "a new language recolours: 'def' is no Swift keyword";
}

TEST_F(CodeBlockViewTest, CopyShowsItsConfirmationAndRunGoesToTheRunner) {
    const auto block = view(QString(), QStringLiteral("make test"));
    auto* copy = child<QToolButton>(*block, "CodeBlockCopy");
    EXPECT_EQ(copy->accessibleName(), QStringLiteral("Copy code"));
    copy->click();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("make test"));
    EXPECT_EQ(copy->text(), QStringLiteral("\u2713 Copied!"));
    EXPECT_EQ(copy->accessibleName(), QStringLiteral("Copied to clipboard"));

    // Growing in place keeps the confirmation.
    block->setContent(QString(), QStringLiteral("make test && make install"));
    EXPECT_EQ(copy->accessibleName(), QStringLiteral("Copied to clipboard"));
    // Time moves only when the test advances it, so the label goes back at exactly this duration
    // with no real waiting.
    clock.advance(CodeBlockActions::kCopyConfirmation);
    EXPECT_EQ(copy->accessibleName(), QStringLiteral("Copy code"));

    // Run asks first, showing the whole line and where it runs.
    auto* run = child<QToolButton>(*block, "CodeBlockRun");
    run->click();
    ASSERT_NE(block->runConfirmation(), nullptr);
    // The text must be the code as it stands after setContent, not what the block was built with.
    EXPECT_EQ(block->runConfirmation()->commandView()->toPlainText(),
              QStringLiteral("make test && make install"));
    EXPECT_EQ(block->runConfirmation()->folderText(), QStringLiteral("Runs in /home/me/project:"));
    EXPECT_TRUE(runner.runs.isEmpty());
    block->runConfirmation()->cancelButton()->click();
    // A deferred delete waits for an event loop and none is running here, so it is delivered by
    // hand before the confirmation is expected to be gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(block->runConfirmation(), nullptr);
    EXPECT_TRUE(runner.runs.isEmpty()) << "cancelled, nothing ran";
    EXPECT_EQ(block->runPanel(), nullptr) << "no run, no run panel";

    run->click();
    block->runConfirmation()->runButton()->click();
    EXPECT_EQ(runner.runs, QStringList({QStringLiteral("make test && make install")}));
    EXPECT_FALSE(block->runPanel()->isHidden());
    // The fake's last line, "[Exit code: 2]", becomes the status, and only the rest remains as
    // output.
    EXPECT_EQ(block->runStatusLabel()->text(), QStringLiteral("Exit status 2"));
    EXPECT_EQ(block->runOutput()->toPlainText(), QStringLiteral("built"));
    EXPECT_TRUE(block->stopButton()->isHidden());
}

TEST_F(CodeBlockViewTest, TheApplyBarNeedsBothAFileAndABlockIdAndFollowsTheActions) {
    // The view is a temporary that lives until the end of the full expression, long enough for the
    // comparison. This block has a file but no id; the next has an id but no file.
    EXPECT_EQ(child<QWidget>(*view(QStringLiteral("swift"), QStringLiteral("x"), QStringLiteral("/a")),
                             "CodeBlockApplyBar"),
              nullptr);
    EXPECT_EQ(
        child<QWidget>(*view(QStringLiteral("swift"), QStringLiteral("x"), std::nullopt, QStringLiteral("B")),
                       "CodeBlockApplyBar"),
        nullptr);

    const auto block = view(QStringLiteral("swift"), QStringLiteral("x"), QStringLiteral("/p/<i>A</i>.swift"),
                            QStringLiteral("B"));
    // The isVisible() checks below need a shown block, since a child of an unshown window is never
    // visible.
    block->show();
    ASSERT_NE(child<QWidget>(*block, "CodeBlockApplyBar"), nullptr);
    EXPECT_THAT(child<QLabel>(*block, "CodeBlockFilePath")->text().toStdString(),
                testing::HasSubstr("/p/<i>A</i>.swift"));
    // These pointers are used across apply, undo and reject, so the bar has to show and hide its
    // widgets and not rebuild them.
    auto* apply = child<QToolButton>(*block, "CodeBlockApply");
    auto* reject = child<QToolButton>(*block, "CodeBlockReject");
    auto* error = child<QLabel>(*block, "CodeBlockApplyError");

    // A failed apply must leave both buttons in place, so the user can try again or turn the
    // change down.
    applier.applyResult = std::unexpected(QStringLiteral("Failed to write file: disk full"));
    apply->click();
    EXPECT_TRUE(apply->isVisible());
    EXPECT_TRUE(reject->isVisible());
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), QStringLiteral("Failed to write file: disk full"));

    // An empty initialiser resets the result to success, so the same button now goes through and
    // gives way to Undo.
    applier.applyResult = {};
    apply->click();
    EXPECT_FALSE(apply->isVisible());
    EXPECT_TRUE(child<QToolButton>(*block, "CodeBlockUndo")->isVisible());

    child<QToolButton>(*block, "CodeBlockUndo")->click();
    EXPECT_FALSE(error->isVisible()) << "a successful undo clears the error";
    reject->click();
    EXPECT_EQ(applier.rejected, QStringList({QStringLiteral("B")}));
    EXPECT_FALSE(apply->isVisible());
    EXPECT_FALSE(reject->isVisible());
    // The cast gives null when no effect is set, so the assertion covers both a missing effect and
    // one of another kind.
    auto* dim = qobject_cast<QGraphicsOpacityEffect*>(block->graphicsEffect());
    ASSERT_NE(dim, nullptr);
    EXPECT_DOUBLE_EQ(dim->opacity(), 0.6);
}

} // namespace
} // namespace tolva
