#include "support/loopback_http_server.h"
#include "transient_effect.h"
#include "ui/chat/block_text_view.h"
#include "ui/chat/code_block_view.h"
#include "ui/chat/markdown_block_parser.h"
#include "ui/chat/markdown_block_views.h"
#include "ui/chat/markdown_image_loader.h"
#include "ui/chat/markdown_text_view.h"
#include "ui/kit/color.h"
#include "ui/kit/color_scheme.h"
#include "ui/kit/theme_manager.h"

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextLayout>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using Block = MarkdownBlock;

// The text documents of a block view, in layout order.
// The texts of a block view, the view itself first when it is one.
QList<BlockTextView*> texts(QWidget& view) {
    QList<BlockTextView*> found = view.findChildren<BlockTextView*>();
    if (auto* itself = qobject_cast<BlockTextView*>(&view)) {
        found.prepend(itself);
    }
    return found;
}

QTextCharFormat formatAt(const QTextDocument& document, int position) {
    QTextCursor cursor(const_cast<QTextDocument*>(&document));
    cursor.setPosition(position + 1);
    return cursor.charFormat();
}

QByteArray png(QSize size, QColor colour) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class BlockViewsTest : public testing::Test {
protected:
    BlockViewsTest() : defaults(folder.filePath(QStringLiteral("defaults.json"))), theme(defaults) {
        theme.setTheme(AppTheme::dark);
        context.theme = &theme;
        context.codeServices.defaults = &defaults;
        context.codeServices.clock = &clock;
    }

    std::unique_ptr<QWidget> make(const Block& block) {
        auto view = makeBlockView(block, context);
        view->resize(500, view->sizeHint().height());
        return view;
    }

    QColor token(const ThemeColor& color, const QWidget& view) const {
        return color.resolved(view.palette());
    }

    // Until the event loop has nothing left: a layout request reaches the
    // next container out only in the next round.
    static void settleLayouts() {
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        for (int round = 0; round < 200 && dispatcher->processEvents(QEventLoop::AllEvents); ++round) {
        }
    }

    QTemporaryDir folder;
    UserDefaults defaults;
    ThemeManager theme;
    ManualClock clock;
    BlockViewContext context;
};

TEST_F(BlockViewsTest, GapsDependOnTheBlocksOwnKindAndTheFirstBlockHasNone) {
    const Block paragraph = Block::Paragraph{QStringLiteral("p")};
    const struct {
        Block block;
        int gap;
    } cases[] = {
        {Block::Paragraph{QStringLiteral("p")}, 12},
        {Block::Blockquote{QStringLiteral("q")}, 12},
        {Block::CollapsibleSection{QStringLiteral("s"), QString(), false}, 12},
        {Block::Header{1, QStringLiteral("h")}, 24},
        {Block::Header{2, QStringLiteral("h")}, 20},
        {Block::Header{3, QStringLiteral("h")}, 16},
        {Block::Header{4, QStringLiteral("h")}, 14},
        {Block::ListItem{0, false, 0, QStringLiteral("i")}, 4},
        {Block::TaskListItem{0, true, QStringLiteral("t")}, 4},
        {Block::CodeBlock{QString(), QStringLiteral("c")}, 16},
        {Block::StreamingCodeBlock{QString(), QStringLiteral("c")}, 16},
        {Block::Table{{QStringLiteral("a"), QStringLiteral("b")}, {}}, 16},
        {Block::Image{QString(), QStringLiteral("x")}, 16},
        {Block::HorizontalRule{}, 16},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(topSpacing(c.block, &paragraph), c.gap) << static_cast<int>(c.block.kind());
        EXPECT_EQ(topSpacing(c.block, nullptr), 0);
    }
}

TEST_F(BlockViewsTest, HeadingsAndParagraphsWriteTheirTextAsPlainStyledRuns) {
    const auto heading = make(Block::Header{4, QStringLiteral("Setup <b>now</b>")});
    const QTextDocument& title = *texts(*heading).constFirst()->document();
    EXPECT_EQ(title.toPlainText(), QStringLiteral("Setup <b>now</b>"));
    const QFont font = formatAt(title, 0).font();
    EXPECT_EQ(font.pixelSize(), 15);
    EXPECT_EQ(font.weight(), QFont::DemiBold);

    const auto paragraph = make(
        Block::Paragraph{QStringLiteral("a **b** [web](https://example.com) [js](javascript:alert(1))")});
    const QTextDocument& body = *texts(*paragraph).constFirst()->document();
    EXPECT_EQ(body.toPlainText(), QStringLiteral("a b web js)"));
    EXPECT_EQ(formatAt(body, 2).fontWeight(), QFont::Bold);
    EXPECT_EQ(formatAt(body, 4).anchorHref(), QStringLiteral("https://example.com"));
    EXPECT_FALSE(formatAt(body, 8).isAnchor()) << "only web and mail links are clickable";
    EXPECT_EQ(formatAt(body, 0).foreground().color(), token(theme.palette().textPrimary(), *paragraph));
    EXPECT_EQ(formatAt(body, 0).font().pixelSize(), 14);
}

TEST_F(BlockViewsTest, ListItemsIndentTwentyPointsPerLevelWithTheirMarkerBesideTheText) {
    const auto ordered = make(Block::ListItem{2, true, 12, QStringLiteral("twelfth item")});
    const auto* marker = ordered->findChild<QLabel*>();
    EXPECT_EQ(marker->text(), QStringLiteral("12."));
    EXPECT_EQ(marker->width(), 20);
    EXPECT_TRUE(marker->alignment().testFlag(Qt::AlignRight));
    EXPECT_EQ(ordered->layout()->contentsMargins().left(), 40);
    EXPECT_EQ(marker->palette().color(QPalette::WindowText),
              token(theme.palette().effectiveAccentLightVariant(), *ordered));

    const auto bullet = make(Block::ListItem{0, false, 0, QStringLiteral("plain")});
    EXPECT_EQ(bullet->findChild<QLabel*>()->text(), QStringLiteral("\u2022"));
    EXPECT_EQ(bullet->findChild<QLabel*>()->width(), 12);
    EXPECT_EQ(bullet->layout()->contentsMargins().left(), 0);
}

TEST_F(BlockViewsTest, ACheckedTaskIsGreenAndStruckThroughAnUncheckedOneIsNot) {
    const auto done = make(Block::TaskListItem{1, true, QStringLiteral("done")});
    const auto* box = done->findChild<QLabel*>();
    EXPECT_EQ(box->text(), QStringLiteral("\u2611"));
    EXPECT_EQ(box->palette().color(QPalette::WindowText), Color::accentGreen().resolved(done->palette()));
    const QTextCharFormat doneText = formatAt(*texts(*done).constFirst()->document(), 0);
    EXPECT_TRUE(doneText.fontStrikeOut());
    EXPECT_EQ(doneText.foreground().color(), token(theme.palette().textSecondary(), *done));
    EXPECT_EQ(done->layout()->contentsMargins().left(), 20);

    const auto later = make(Block::TaskListItem{0, false, QStringLiteral("later")});
    EXPECT_EQ(later->findChild<QLabel*>()->text(), QStringLiteral("\u2610"));
    const QTextCharFormat laterText = formatAt(*texts(*later).constFirst()->document(), 0);
    EXPECT_FALSE(laterText.fontStrikeOut());
    EXPECT_EQ(laterText.foreground().color(), token(theme.palette().textPrimary(), *later));
}

TEST_F(BlockViewsTest, AQuoteIsItalicSecondaryTextBesideItsBar) {
    const auto quote = make(Block::Blockquote{QStringLiteral("wise  words")});
    const QTextDocument& text = *texts(*quote).constFirst()->document();
    EXPECT_EQ(text.toPlainText(), QStringLiteral("wise  words"));
    EXPECT_TRUE(formatAt(text, 0).fontItalic());
    EXPECT_EQ(formatAt(text, 0).foreground().color(), token(theme.palette().textSecondary(), *quote));
}

TEST_F(BlockViewsTest, TableRowsKeepTheirOwnCellCountsAndTheLastRowHasNoDivider) {
    const auto table =
        make(Block::Table{{QStringLiteral("Name"), QStringLiteral(" Size "), QStringLiteral("<i>Kind</i>")},
                          {{QStringLiteral("a"), QStringLiteral("1"), QStringLiteral("x")},
                           {QStringLiteral("b"), QStringLiteral("2")}}});
    table->show();
    const QList<QWidget*> rows = table->findChildren<QWidget*>(QStringLiteral("TableRow"));
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(texts(*rows[0]).size(), 3);
    EXPECT_EQ(texts(*rows[2]).size(), 2);
    EXPECT_EQ(texts(*rows[0])[1]->document()->toPlainText(), QStringLiteral("Size")) << "cells are trimmed";
    EXPECT_EQ(texts(*rows[0])[2]->document()->toPlainText(), QStringLiteral("<i>Kind</i>"));
    // The short row spreads its cells over the full width.
    EXPECT_NEAR(texts(*rows[2])[0]->parentWidget()->width(), table->width() / 2, 2);

    const QLayout* layout = table->layout();
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->count(), 5) << "header, divider, row, divider, row";
    EXPECT_EQ(layout->itemAt(layout->count() - 1)->widget(), rows[2]);
}

TEST_F(BlockViewsTest, ACollapsibleSectionBuildsItsInnerMarkdownOnlyWhileOpen) {
    QStringList built;
    context.nestedMarkdownView = [&](const QString& markdown) {
        built.append(markdown);
        auto label = std::make_unique<QLabel>();
        label->setObjectName(QStringLiteral("Nested"));
        return label;
    };
    const auto open =
        make(Block::CollapsibleSection{QStringLiteral("Details"), QStringLiteral("inner *md*"), true});
    auto* summary = open->findChild<QAbstractButton*>(QStringLiteral("SectionSummary"));
    EXPECT_EQ(summary->accessibleName(), QStringLiteral("Collapse Details"));
    EXPECT_NE(open->findChild<QLabel*>(QStringLiteral("Nested")), nullptr);
    EXPECT_EQ(built, QStringList({QStringLiteral("inner *md*")}));

    summary->click();
    EXPECT_EQ(summary->accessibleName(), QStringLiteral("Expand Details"));
    EXPECT_EQ(open->findChild<QLabel*>(QStringLiteral("Nested")), nullptr);
    summary->click();
    EXPECT_EQ(built.size(), 2) << "opening again makes the inner view anew";

    const auto closed = make(Block::CollapsibleSection{QString(), QString(), false});
    EXPECT_EQ(closed->findChild<QAbstractButton*>()->accessibleName(), QStringLiteral("Expand "));
    EXPECT_EQ(closed->findChild<QWidget*>(QStringLiteral("SectionContent")), nullptr);
}

TEST_F(BlockViewsTest, AnImageThatIsNoAddressShowsItsMarkdownAndALocalOneFails) {
    const auto broken =
        make(Block::Image{QStringLiteral("logo"), QStringLiteral("http://exa mple.com/<x>.png")});
    const auto* fallback = broken->findChild<QLabel*>(QStringLiteral("ImageFallback"));
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->text(), QStringLiteral("[logo](http://exa mple.com/<x>.png)"));
    EXPECT_EQ(fallback->textFormat(), Qt::PlainText);

    const auto local = make(Block::Image{QString(), QStringLiteral("file:///etc/passwd")});
    local->show();
    auto* loader = local->findChild<MarkdownImageLoader*>();
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(loader->state(), MarkdownImageLoader::State::failed);
    EXPECT_EQ(loader->statusText(), QStringLiteral("Failed to load image"));
}

TEST_F(BlockViewsTest, TheLastBlockGrowsInPlaceAndAnotherKindIsRefused) {
    const auto paragraph = make(Block::Paragraph{QStringLiteral("Hel")});
    BlockTextView* text = texts(*paragraph).constFirst();
    EXPECT_TRUE(updateBlockView(*paragraph, Block::Paragraph{QStringLiteral("Hello")}));
    EXPECT_EQ(texts(*paragraph).constFirst(), text);
    EXPECT_EQ(text->document()->toPlainText(), QStringLiteral("Hello"));
    EXPECT_FALSE(updateBlockView(*paragraph, Block::Header{1, QStringLiteral("Hello")}));

    // A finished block keeps its view, with its state, while it is redrawn.
    const auto code = make(Block::CodeBlock{QStringLiteral("sh"), QStringLiteral("ls")});
    auto* view = dynamic_cast<CodeBlockView*>(code.get());
    ASSERT_NE(view, nullptr);
    view->actions().copyToClipboard();
    EXPECT_TRUE(updateBlockView(*code, Block::CodeBlock{QStringLiteral("sh"), QStringLiteral("ls -la")}));
    EXPECT_TRUE(view->actions().copied());
    EXPECT_EQ(view->codeDocument().toPlainText(), QStringLiteral("ls -la"));
    EXPECT_EQ(code->findChild<QWidget*>(QStringLiteral("CodeBlockApplyBar")), nullptr)
        << "answers never show the apply bar";
    EXPECT_FALSE(updateBlockView(*code, Block::Paragraph{QStringLiteral("ls")}));
}

// Every run of a document as written: its text and the format it carries, the
// block formats between them.
QList<std::pair<QString, QTextFormat>> writtenRuns(const QTextDocument& document) {
    QList<std::pair<QString, QTextFormat>> runs;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        runs.append({QStringLiteral("\n"), block.blockFormat()});
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            runs.append({fragment.fragment().text(), fragment.fragment().charFormat()});
        }
    }
    return runs;
}

// A text that grows at its end is appended to what is drawn rather than drawn
// anew; at every cut, also where a marker is half written or just closed, the
// document holds what one written whole from the same text holds.
TEST_F(BlockViewsTest, ATextGrowingPieceByPieceIsWrittenAsTheWholeTextIs) {
    const QString text = QStringLiteral(
        "Run `make all` and read **how the loader** works, see [the notes](https://example.com/n) "
        "and *the order* of ~~old~~ calls,\nthen a second line with ***both*** and a lone * star.");
    // Paragraphs character by character; the leads of items and quotes, which
    // write through the same text, in pieces.
    const struct {
        std::function<Block(const QString&)> kind;
        qsizetype piece;
    } cases[] = {
        {[](const QString& t) { return Block::Paragraph{t}; }, 1},
        {[](const QString& t) { return Block::ListItem{0, false, 0, t, {}}; }, 3},
        {[](const QString& t) { return Block::Blockquote{t, {}}; }, 4},
    };
    for (const auto& [kind, piece] : cases) {
        const auto growing = make(kind(text.first(1)));
        const QTextDocument& document = *texts(*growing).constFirst()->document();
        int appended = 0;
        int steps = 0;
        for (qsizetype end = 1 + piece; end < text.size() + piece; end += piece) {
            const QString shown = text.first(std::min(end, text.size()));
            QSignalSpy changes(&document, &QTextDocument::contentsChange);
            ASSERT_TRUE(updateBlockView(*growing, kind(shown)));
            const bool onlyAdded = std::ranges::all_of(
                changes, [](const QList<QVariant>& change) { return change.at(1).toInt() == 0; });
            appended += onlyAdded && !changes.isEmpty() ? 1 : 0;
            ++steps;
            const auto whole = make(kind(shown));
            ASSERT_EQ(writtenRuns(document), writtenRuns(*texts(*whole).constFirst()->document()))
                << shown.toStdString();
        }
        EXPECT_GT(appended, steps / 2) << "the growth was written anew, not appended";
    }

    // Another colour is written anew, whatever the text.
    const auto paragraph = make(Block::Paragraph{QStringLiteral("plain")});
    theme.setTheme(AppTheme::light);
    EXPECT_TRUE(updateBlockView(*paragraph, Block::Paragraph{QStringLiteral("plain text")}));
    EXPECT_EQ(formatAt(*texts(*paragraph).constFirst()->document(), 0).foreground().color(),
              token(theme.palette().textPrimary(), *paragraph));
}

// Where the address a link reaches the desktop with ends up.
class OpenedLinks final : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public Q_SLOTS:
    void open(const QUrl& url) { urls.append(url); }
};

// The middle of the character at `position` of a one-line text.
QPoint pointAt(const BlockTextView& text, int position) {
    const QTextLine line = text.document()->firstBlock().layout()->lineForTextPosition(position);
    const double left = line.cursorToX(position);
    const double right = line.cursorToX(position + 1);
    return {static_cast<int>((left + right) / 2), static_cast<int>(line.y() + line.height() / 2)};
}

void pressMoveRelease(BlockTextView& text, QPoint from, QPoint to) {
    QTest::mousePress(&text, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, to, text.mapToGlobal(to), Qt::NoButton,
                     from == to ? Qt::NoButton : Qt::LeftButton, {});
    QCoreApplication::sendEvent(&text, &move);
    QTest::mouseRelease(&text, Qt::LeftButton, {}, to);
}

TEST_F(BlockViewsTest, BlockTextIsSelectedByDraggingOrWholeAndCopiedAsPlainText) {
    const auto paragraph = make(Block::Paragraph{QStringLiteral("Hello **brave** new world")});
    BlockTextView& text = *texts(*paragraph).constFirst();
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::keyClick(&text, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"))
        << "nothing selected, nothing copied";

    pressMoveRelease(text, QPoint(0, pointAt(text, 0).y()),
                     QPoint(static_cast<int>(text.document()->firstBlock().layout()->lineAt(0).cursorToX(11)),
                            pointAt(text, 0).y()));
    EXPECT_EQ(text.selectedText(), QStringLiteral("Hello brave"));
    QTest::keyClick(&text, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Hello brave"));

    QTest::keyClick(&text, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&text, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Hello brave new world"));

    QTest::mouseDClick(&text, Qt::LeftButton, {}, pointAt(text, 13));
    EXPECT_EQ(text.selectedText(), QStringLiteral("new"));

    // The keyboard stretches a selection from where it was made.
    QTest::keyClick(&text, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(text.selectedText(), QStringLiteral("new "));
    QTest::keyClick(&text, Qt::Key_End, Qt::ShiftModifier);
    EXPECT_EQ(text.selectedText(), QStringLiteral("new world"));
    QTest::keyClick(&text, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("new world"));
}

TEST_F(BlockViewsTest, AClickOnAWebLinkOpensItThroughTheDesktopAndNoOtherTextDoes) {
    OpenedLinks opened;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &opened, "open");
    const auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); });
    const auto paragraph = make(Block::Paragraph{
        QStringLiteral("see [docs](https://example.com/a) or [js](javascript:alert(1)) now")});
    BlockTextView& text = *texts(*paragraph).constFirst();
    const QString plain = text.toPlainText();
    const QPoint link = pointAt(text, static_cast<int>(plain.indexOf(u"docs")) + 1);
    const QPoint script = pointAt(text, static_cast<int>(plain.indexOf(u"js")));
    const QPoint word = pointAt(text, static_cast<int>(plain.indexOf(u"see")) + 1);

    QMouseEvent hover(QEvent::MouseMove, link, text.mapToGlobal(link), Qt::NoButton, Qt::NoButton, {});
    QCoreApplication::sendEvent(&text, &hover);
    EXPECT_EQ(text.cursor().shape(), Qt::PointingHandCursor);
    QMouseEvent away(QEvent::MouseMove, word, text.mapToGlobal(word), Qt::NoButton, Qt::NoButton, {});
    QCoreApplication::sendEvent(&text, &away);
    EXPECT_EQ(text.cursor().shape(), Qt::IBeamCursor);

    QTest::mouseClick(&text, Qt::LeftButton, {}, link);
    EXPECT_THAT(opened.urls, testing::ElementsAre(QUrl(QStringLiteral("https://example.com/a"))));
    QTest::mouseClick(&text, Qt::LeftButton, {}, script);
    QTest::mouseClick(&text, Qt::LeftButton, {}, word);
    pressMoveRelease(text, link, word);
    EXPECT_EQ(opened.urls.size(), 1) << "a script link, plain text or a drag from a link opens nothing";
}

TEST_F(BlockViewsTest, ScreenReadersReadABlockTextAsStaticText) {
    const auto heading = make(Block::Header{2, QStringLiteral("Set **up**")});
    BlockTextView& text = *texts(*heading).constFirst();
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(&text);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->role(), QAccessible::StaticText);
    EXPECT_EQ(reader->text(QAccessible::Name), QStringLiteral("Set up"));
    ASSERT_TRUE(updateBlockView(*heading, Block::Header{2, QStringLiteral("Set **up** again")}));
    EXPECT_EQ(reader->text(QAccessible::Name), QStringLiteral("Set up again"));
}

// A text is as tall as its lines wrap at the width it is given, and the
// column around it follows when it is made narrower or grows.
TEST_F(BlockViewsTest, ABlockTextIsAsTallAsItsLinesAtItsWidthAndItsColumnFollows) {
    const QString words = QStringLiteral("many words that wrap ").repeated(12);
    QWidget column;
    auto* layout = new BlockStackLayout(&column);
    auto paragraph = makeBlockView(Block::Paragraph{words}, context, &column);
    QWidget* view = paragraph.release();
    layout->addWidget(view);
    BlockTextView& text = *texts(*view).constFirst();
    const int oneLine = text.heightForWidth(100'000);
    EXPECT_GT(oneLine, 0);
    EXPECT_GE(text.heightForWidth(200), 4 * oneLine);
    EXPECT_EQ(view->heightForWidth(200), text.heightForWidth(200));

    column.resize(200, layout->heightForWidth(200));
    column.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return text.height() == text.heightForWidth(200); }));
    const int before = text.height();
    ASSERT_TRUE(updateBlockView(*view, Block::Paragraph{words + words}));
    EXPECT_GT(layout->heightForWidth(200), before);
    column.resize(200, layout->heightForWidth(200));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return text.height() == text.heightForWidth(200) && text.height() > before; }));

    const int wide = text.height();
    column.resize(120, column.height());
    ASSERT_TRUE(QTest::qWaitFor([&] { return text.width() == 120; }));
    EXPECT_EQ(text.height(), text.heightForWidth(120));
    EXPECT_GT(text.height(), wide);
}

// A view made in its column is laid out at the column's width from the
// start: its first height is the one it keeps once the column has placed and
// shown it. Each text here wraps at a new widget's default width.
TEST_F(BlockViewsTest, AViewMadeInItsColumnIsAsTallBeforeItIsShownAsAfter) {
    const QString words = QStringLiteral("open the file and find the loader");
    const Block nested =
        Block::ListItem{.indent = 0,
                        .ordered = false,
                        .number = 0,
                        .content = words,
                        .children = MarkdownChildren(
                            {Block::ListItem{.indent = 1, .ordered = false, .number = 0, .content = words}})};
    const struct {
        const char* name;
        Block block;
    } cases[] = {
        {"heading", Block::Header{.level = 2, .text = words}},
        {"paragraph", Block::Paragraph{words}},
        {"item", Block::ListItem{.indent = 0, .ordered = true, .number = 3, .content = words}},
        {"nested item", nested},
        {"task", Block::TaskListItem{.indent = 0, .checked = false, .content = words}},
        {"quote", Block::Blockquote{.text = words}},
        {"table", Block::Table{.headers = {words, words, words}, .rows = {{words, words, words}}}},
    };
    for (const auto& c : cases) {
        QWidget column;
        column.resize(700, 400);
        auto* layout = new BlockStackLayout(&column);
        column.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&column));
        QWidget* view = makeBlockView(c.block, context, &column).release();
        // What the column first lays out: the height it asks of the view, and
        // of each table row, before anything is shown.
        const auto rowHeights = [view](bool asked) {
            std::vector<int> heights;
            for (const QWidget* row : view->findChildren<QWidget*>(QStringLiteral("TableRow"))) {
                heights.push_back(asked ? row->sizeHint().height() : row->height());
            }
            return heights;
        };
        const std::vector<int> rows = rowHeights(true);
        const int first = view->hasHeightForWidth() ? view->heightForWidth(700) : view->sizeHint().height();
        layout->addWidget(view);
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible() && view->width() == 700; })) << c.name;
        settleLayouts();
        EXPECT_EQ(view->height(), first) << c.name;
        const std::vector<int> shownRows = rowHeights(false);
        EXPECT_EQ(shownRows, rows) << c.name;
    }
}

TEST(RemoteImageAddresses, OnlyPublicUnicastAddressesMayBeFetched) {
    for (const char* inward : {"127.0.0.1",
                               "127.8.8.8",
                               "::1",
                               "0.0.0.0",
                               "::",
                               "10.1.2.3",
                               "172.16.0.1",
                               "172.31.255.255",
                               "192.168.1.1",
                               "169.254.169.254",
                               "100.64.0.1",
                               "224.0.0.1",
                               "255.255.255.255",
                               "fe80::1",
                               "fc00::1",
                               "fd12:3456::1",
                               "ff02::1",
                               "::ffff:127.0.0.1",
                               "::ffff:192.168.0.1",
                               "64:ff9b::a00:1",
                               "2002:c0a8:101::1"}) {
        EXPECT_FALSE(isPublicAddress(QHostAddress(QString::fromLatin1(inward)))) << inward;
    }
    for (const char* outward :
         {"8.8.8.8", "93.184.216.34", "172.32.0.1", "2606:4700::1111", "64:ff9b::808:808"}) {
        EXPECT_TRUE(isPublicAddress(QHostAddress(QString::fromLatin1(outward)))) << outward;
    }
    EXPECT_TRUE(isFetchableImageUrl(QUrl(QStringLiteral("https://example.com/a.png"))));
    for (const char* refused : {"file:///tmp/a.png", "ftp://example.com/a.png", "data:image/png;base64,AAAA",
                                "https://user:secret@example.com/a.png", "img.png", "http:///a.png"}) {
        EXPECT_FALSE(isFetchableImageUrl(QUrl(QString::fromLatin1(refused)))) << refused;
    }
}

class ImageLoaderTest : public testing::Test {
protected:
    ImageLoaderTest() : defaults(folder.filePath(QStringLiteral("defaults.json"))), theme(defaults) {
        // The loopback server stands in for a web host here.
        loopbackAllowed.allowsAddress = [](const QHostAddress& address) { return address.isLoopback(); };
        loopbackAllowed.maxBytes = 64 * 1024;
    }

    MarkdownImageLoader::State load(const QUrl& url, const RemoteImagePolicy& policy, QString alt = {}) {
        loader = std::make_unique<MarkdownImageLoader>(theme, url, std::move(alt), policy);
        loader->resize(800, 500);
        loader->show();
        (void)QTest::qWaitFor([&] { return loader->state() != MarkdownImageLoader::State::loading; }, 5000);
        return loader->state();
    }

    QTemporaryDir folder;
    UserDefaults defaults;
    ThemeManager theme;
    test::LoopbackHttpServer server;
    RemoteImagePolicy loopbackAllowed;
    std::unique_ptr<MarkdownImageLoader> loader;
};

TEST_F(ImageLoaderTest, AnImageLoadsWithEitherFramingAndIsFittedWithinSixHundredByFourHundred) {
    server.enqueue(QStringLiteral("GET"), QStringLiteral("/wide.png"),
                   test::ScriptedResponse::text(200, png({1200, 300}, Qt::red), "image/png"));
    EXPECT_EQ(load(server.url(QStringLiteral("/wide.png")), loopbackAllowed, QStringLiteral("wide")),
              MarkdownImageLoader::State::loaded);
    EXPECT_EQ(loader->imageSizeFor(800), QSize(600, 150));
    EXPECT_EQ(loader->imageSizeFor(300), QSize(300, 75));
    EXPECT_EQ(server.lastRequest()->header("Host"),
              QStringLiteral("127.0.0.1:%1").arg(server.port()).toLatin1());

    const QByteArray tall = png({100, 800}, Qt::blue);
    test::ScriptedResponse chunked;
    chunked.headers = {{"Content-Type", "image/png"}};
    chunked.chunks = {{tall.left(100)}, {tall.mid(100, 7)}, {tall.mid(107)}};
    chunked.framing = test::BodyFraming::chunked;
    server.enqueue(QStringLiteral("GET"), QStringLiteral("/tall.png"), chunked);
    EXPECT_EQ(load(server.url(QStringLiteral("/tall.png")), loopbackAllowed),
              MarkdownImageLoader::State::loaded);
    EXPECT_EQ(loader->imageSizeFor(800), QSize(50, 400));
}

TEST_F(ImageLoaderTest, PagesErrorsAndOversizedBodiesEndInTheFailedChip) {
    server.enqueue(QStringLiteral("GET"), QStringLiteral("/page"),
                   test::ScriptedResponse::text(200, "<html>not an image</html>", "text/html"));
    EXPECT_EQ(load(server.url(QStringLiteral("/page")), loopbackAllowed, QStringLiteral("diagram")),
              MarkdownImageLoader::State::failed);
    EXPECT_EQ(loader->statusText(), QStringLiteral("diagram"));

    server.enqueue(QStringLiteral("GET"), QStringLiteral("/missing.png"),
                   test::ScriptedResponse::text(404, png({4, 4}, Qt::red), "image/png"));
    EXPECT_EQ(load(server.url(QStringLiteral("/missing.png")), loopbackAllowed),
              MarkdownImageLoader::State::failed);

    server.enqueue(QStringLiteral("GET"), QStringLiteral("/huge.png"),
                   test::ScriptedResponse::text(200, QByteArray(100 * 1024, 'x'), "image/png"));
    EXPECT_EQ(load(server.url(QStringLiteral("/huge.png")), loopbackAllowed),
              MarkdownImageLoader::State::failed);
}

TEST_F(ImageLoaderTest, TheStandardPolicyRefusesANameThatResolvesInwardsAndRedirectsInwards) {
    QUrl byName = server.url(QStringLiteral("/a.png"));
    byName.setHost(QStringLiteral("localhost"));
    EXPECT_EQ(load(byName, RemoteImagePolicy::standard()), MarkdownImageLoader::State::failed);
    EXPECT_TRUE(server.requests().isEmpty()) << "the resolved address is checked before connecting";

    // A permitted first hop cannot lead to a refused one.
    RemoteImagePolicy firstHopOnly = loopbackAllowed;
    int hops = 0;
    firstHopOnly.allowsAddress = [&hops](const QHostAddress& address) {
        return address.isLoopback() && hops++ == 0;
    };
    server.enqueue(QStringLiteral("GET"), QStringLiteral("/moved"),
                   test::ScriptedResponse::text(302, "").withHeader("Location", "/b.png"));
    server.enqueue(QStringLiteral("GET"), QStringLiteral("/b.png"),
                   test::ScriptedResponse::text(200, png({4, 4}, Qt::red), "image/png"));
    EXPECT_EQ(load(server.url(QStringLiteral("/moved")), firstHopOnly), MarkdownImageLoader::State::failed);
    EXPECT_EQ(server.requests().size(), 1);
}

// A PNG that declares `width` × `height` pixels in its header and carries
// only a few bytes of picture after it.
QByteArray pngHeaderOnly(quint32 width, quint32 height) {
    QByteArray header = png({4, 4}, Qt::red);
    const auto putBigEndian = [&header](qsizetype at, quint32 value) {
        for (int i = 0; i < 4; ++i) {
            header[at + i] = char((value >> (24 - 8 * i)) & 0xFF);
        }
    };
    // The IHDR chunk follows the 8-byte signature and its own length and type;
    // its CRC covers the type and the 13 bytes of data.
    putBigEndian(16, width);
    putBigEndian(20, height);
    quint32 crc = 0xFFFFFFFFU;
    for (qsizetype at = 12; at < 12 + 4 + 13; ++at) {
        crc ^= quint8(header[at]);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320U & (0U - (crc & 1U)));
        }
    }
    putBigEndian(29, crc ^ 0xFFFFFFFFU);
    return header;
}

TEST_F(ImageLoaderTest, ARedirectOffTheWebASlowDripAndAGiantHeaderEndInTheFailedChip) {
    server.enqueue(QStringLiteral("GET"), QStringLiteral("/to-file"),
                   test::ScriptedResponse::text(302, "").withHeader("Location", "file:///etc/hostname"));
    EXPECT_EQ(load(server.url(QStringLiteral("/to-file")), loopbackAllowed),
              MarkdownImageLoader::State::failed);
    EXPECT_EQ(server.requests().size(), 1);

    // Bytes keep coming, too slowly: the time limit ends the fetch.
    RemoteImagePolicy impatient = loopbackAllowed;
    impatient.timeLimit = std::chrono::milliseconds(300);
    const QByteArray image = png({40, 40}, Qt::green);
    test::ScriptedResponse drip;
    drip.headers = {{"Content-Type", "image/png"}};
    for (qsizetype at = 0; at < image.size(); at += 16) {
        drip.chunks.append({image.mid(at, 16), std::chrono::milliseconds(100)});
    }
    server.enqueue(QStringLiteral("GET"), QStringLiteral("/drip.png"), drip);
    EXPECT_EQ(load(server.url(QStringLiteral("/drip.png")), impatient), MarkdownImageLoader::State::failed);

    // Refused from its header: no 10-gigapixel buffer is ever made.
    const QByteArray giant = pngHeaderOnly(50000, 50000);
    QByteArray giantBytes = giant;
    QBuffer giantDevice(&giantBytes);
    giantDevice.open(QIODevice::ReadOnly);
    EXPECT_EQ(QImageReader(&giantDevice).size(), QSize(50000, 50000));
    EXPECT_EQ(decodeImage(giant, RemoteImagePolicy::standard().maxPixelDimension, {600, 400}).error,
              QStringLiteral("image too large"));
    server.enqueue(QStringLiteral("GET"), QStringLiteral("/giant.png"),
                   test::ScriptedResponse::text(200, giant, "image/png"));
    EXPECT_EQ(load(server.url(QStringLiteral("/giant.png")), loopbackAllowed),
              MarkdownImageLoader::State::failed);
}

// The largest image the policy lets through, as a page would serve it; made once,
// it takes a while.
const QByteArray& largestPng() {
    static const QByteArray bytes = [] {
        const int side = RemoteImagePolicy::standard().maxPixelDimension;
        QImage big(side, side, QImage::Format_RGB32);
        big.fill(QColor(40, 120, 200));
        QByteArray encoded;
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        big.save(&buffer, "PNG");
        return encoded;
    }();
    return bytes;
}

// The GUI thread stays free while the image decodes: its events keep being
// served while a worker holds the decode, and the view shows the placeholder
// until the worker hands the image over.
TEST_F(ImageLoaderTest, ALargeImageDecodesWithoutBlockingTheGuiThread) {
    const QByteArray& bytes = largestPng();
    ASSERT_FALSE(bytes.isEmpty());
    loopbackAllowed.maxBytes = std::max<qint64>(loopbackAllowed.maxBytes, bytes.size());
    server.enqueue(QStringLiteral("GET"), QStringLiteral("/big.png"),
                   test::ScriptedResponse::text(200, bytes, "image/png"));

    loader = std::make_unique<MarkdownImageLoader>(theme, server.url(QStringLiteral("/big.png")), QString(),
                                                   loopbackAllowed);
    loader->resize(800, 500);
    loader->show();
    EXPECT_EQ(loader->state(), MarkdownImageLoader::State::loading)
        << "the placeholder stands until the image is decoded";

    int ticksDuringDecode = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (QThreadPool::globalInstance()->activeThreadCount() > 0 &&
            loader->state() == MarkdownImageLoader::State::loading)
            ++ticksDuringDecode;
    });
    tick.start(1);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return loader->state() != MarkdownImageLoader::State::loading; }, 30000));
    tick.stop();
    loader->repaint();

    EXPECT_EQ(loader->state(), MarkdownImageLoader::State::loaded);
    EXPECT_GT(ticksDuringDecode, 0) << "no GUI event was served while the image decoded";
    EXPECT_EQ(loader->imageSizeFor(800), QSize(400, 400));
    EXPECT_LE(std::max(loader->image().width(), loader->image().height()),
              2 * MarkdownImageLoader::kMaximumHeight)
        << "only what the frame can show is kept";
}

TEST_F(ImageLoaderTest, AViewGoneWhileItsImageDecodesDropsTheImage) {
    const QByteArray& bytes = largestPng();
    loopbackAllowed.maxBytes = std::max<qint64>(loopbackAllowed.maxBytes, bytes.size());
    server.enqueue(QStringLiteral("GET"), QStringLiteral("/p.png"),
                   test::ScriptedResponse::text(200, bytes, "image/png"));

    QWidget host;
    QPointer<MarkdownImageLoader> view = new MarkdownImageLoader(theme, server.url(QStringLiteral("/p.png")),
                                                                 QString(), loopbackAllowed, &host);
    int outcomes = 0;
    QObject::connect(view, &MarkdownImageLoader::stateChanged, [&] { ++outcomes; });
    host.show();
    // Gone once the bytes are in and the decode is under way on its worker.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QThreadPool::globalInstance()->activeThreadCount() > 0 || outcomes > 0; }, 10000));
    ASSERT_EQ(outcomes, 0) << "the decode ended before the test could remove the view";
    delete view.data();
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(outcomes, 0) << "the decoded image reached a view that was gone";
    EXPECT_TRUE(host.findChildren<QWidget*>().isEmpty());
}

// Renders an answer with a table and a code block in each appearance and keeps
// the pictures under the build folder for a look by eye.
TEST_F(BlockViewsTest, RendersAnAnswerWithATableAndACodeBlock) {
    const QString answer = QStringLiteral(
        "## Build times\n"
        "The **release** build is faster; see the `cmake` flags and [the guide](https://example.com/guide).\n"
        "\n"
        "| Target | Debug | Release |\n"
        "|---|---|---|\n"
        "| core | 41 s | 28 s |\n"
        "| ui | 63 s | 39 s |\n"
        "\n"
        "- [x] cache the precompiled headers\n"
        "- [ ] link with lld\n"
        "> Measured on two cores.\n"
        "\n"
        "```python\n"
        "def build(target: str, jobs: int = 2) -> bool:\n"
        "    # one target at a time\n"
        "    return run([\"cmake\", \"--build\", target, \"-j\", str(jobs)]) == 0\n"
        "```\n");
    const QString folderPath = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    ASSERT_TRUE(QDir().mkpath(folderPath));
    for (const AppTheme appearance : {AppTheme::dark, AppTheme::light}) {
        SCOPED_TRACE(rawValue(appearance).toStdString());
        theme.setTheme(appearance);
        QWidget window;
        window.setPalette(appearancePalette(theme.colorScheme(), QApplication::palette()));
        window.setAutoFillBackground(true);
        QPalette background = window.palette();
        background.setColor(QPalette::Window, theme.palette().bgDark().resolved(window.palette()));
        window.setPalette(background);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(24, 24, 24, 24);
        auto* view = new MarkdownTextView(answer, context, &window);
        column->addWidget(view);
        column->addStretch(1);
        window.resize(720, 760);
        window.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->renderedBlocks().size() == 7; }, 5000));
        // The blocks arrive after the first layout pass; let the column take their height.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return view->height() >= view->minimumSizeHint().height() && view->height() > 100; },
            5000));
        // Past the fade of the newly shown blocks.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const QList<QWidget*> parts = view->findChildren<QWidget*>();
                return std::ranges::none_of(parts, [](const QWidget* part) {
                    return test::isTransientEffect(part->graphicsEffect());
                });
            },
            5000));

        EXPECT_NE(view->findChild<QWidget*>(QStringLiteral("TableBlock")), nullptr);
        const auto* code = view->findChild<CodeBlockView*>();
        ASSERT_NE(code, nullptr);
        EXPECT_EQ(code->codeDocument().blockCount(), 3);

        const QImage image = window.grab().toImage();
        EXPECT_TRUE(
            image.save(folderPath + QStringLiteral("/markdown_answer_%1.png").arg(rawValue(appearance))));
        const QPoint inCode = code->mapTo(&window, QPoint(code->width() / 2, code->height() - 6));
        EXPECT_EQ(
            QColor(image.pixel(inCode)).rgb(),
            CodeSurface::background(appearance == AppTheme::dark ? ColorScheme::dark : ColorScheme::light)
                .rgb());
    }
}

// A column is exactly as tall as its items and its margins, nested or not: a
// column that asked for less would cut off its last item's bottom edge, and
// the next block would be drawn over it.
TEST(BlockStackLayoutTest, AColumnAsksForTheHeightOfItsItemsAndMargins) {
    const auto fixed = [](QWidget* parent, int height) {
        auto* widget = new QWidget(parent);
        widget->setFixedHeight(height);
        return widget;
    };
    QWidget outer;
    auto* outerColumn = new BlockStackLayout(&outer);
    auto* inner = new QWidget(&outer);
    auto* innerColumn = new BlockStackLayout(inner);
    innerColumn->setContentsMargins(0, 5, 0, 0);
    innerColumn->addWidget(fixed(inner, 10));
    innerColumn->addWidget(fixed(inner, 20));
    outerColumn->addWidget(inner);
    outerColumn->addWidget(fixed(&outer, 7));
    EXPECT_EQ(innerColumn->sizeHint().height(), 35);
    EXPECT_EQ(innerColumn->minimumSize().height(), 35);
    EXPECT_EQ(outerColumn->sizeHint().height(), 42);

    QWidget empty;
    EXPECT_EQ((new BlockStackLayout(&empty))->sizeHint(), QSize(0, 0));
}

// Each block is drawn whole in its own band of the answer, its gap above it
// and nothing of the next block over its bottom edge; a table's frame is
// closed at the bottom as it is at the sides.
TEST_F(BlockViewsTest, EachBlockIsDrawnWholeBelowTheGapAboveIt) {
    const QString table = QStringLiteral("| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |");
    for (const QString& answer :
         {table + QStringLiteral("\n\n> quoted"), QStringLiteral("- [ ] open\n- [x] done\n\n> quoted"),
          QStringLiteral("- [ ] open\n> quoted"), QStringLiteral("one\n\ntwo\n\n") + table}) {
        SCOPED_TRACE(answer.toStdString());
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        auto* view = new MarkdownTextView(answer, context, &window);
        column->addWidget(view);
        column->addStretch(1);
        window.resize(500, 400);
        window.show();
        const MarkdownBlocks blocks = MarkdownBlockParser::parseBlocks(answer);
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->renderedBlocks().size() == blocks.size(); }, 5000));
        const auto bandOf = [&](qsizetype i) {
            QWidget* block = view->blockView(i);
            return QRect(block->mapTo(view, QPoint(0, 0)), block->size());
        };
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return view->height() >= bandOf(blocks.size() - 1).bottom() + 1; }, 5000));
        for (qsizetype i = 1; i < blocks.size(); ++i) {
            EXPECT_EQ(bandOf(i).top() - bandOf(i - 1).bottom() - 1, topSpacing(blocks[i], &blocks[i - 1]))
                << "above block " << i;
        }
        for (qsizetype i = 0; i < blocks.size(); ++i) {
            QWidget* block = view->blockView(i);
            EXPECT_EQ(block->height(), block->sizeHint().height()) << "block " << i;
            EXPECT_TRUE(block->parentWidget()->rect().contains(block->geometry())) << "block " << i;
        }

        if (auto* frame = view->findChild<QWidget*>(QStringLiteral("TableBlock"))) {
            const QImage image = window.grab().toImage();
            const QPoint origin = frame->mapTo(&window, QPoint(0, 0));
            const QPoint bottom = origin + QPoint(frame->width() / 2, frame->height() - 1);
            const QPoint side = origin + QPoint(0, frame->height() - 8);
            EXPECT_EQ(image.pixel(bottom), image.pixel(side));
        }
    }
}

} // namespace
} // namespace tolva

#include "markdown_block_views_test.moc"
