#include "ui/chat/markdown_block_views.h"

#include "ui/chat/block_stack_layout.h"
#include "ui/chat/block_text_view.h"
#include "ui/chat/code_block_view.h"
#include "ui/chat/inline_markdown.h"
#include "ui/chat/kept_text_label.h"
#include "ui/chat/streaming_code_block_view.h"
#include "ui/kit/color.h"
#include "ui/kit/plain_backdrop.h"
#include "ui/kit/rounded_panel_drawing.h"
#include "ui/kit/spring_animation.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"

#include <QAbstractButton>
#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QVBoxLayout>
#include <cmath>
#include <optional>
#include <utility>

namespace tolva {

namespace {

UserDefaults& settings(const BlockViewContext& context) {
    return context.codeServices.defaults ? *context.codeServices.defaults : UserDefaults::standard();
}

QFont systemFont(double size, QFont::Weight weight) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    font.setWeight(weight);
    return font;
}

QFont bodyFont(const ThemeManager& theme) {
    return systemFont(bodyTextSize(theme.contentSize()), QFont::Normal);
}

void setForeground(QWidget& widget, const QColor& color) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget.setPalette(palette);
}

// How one block's text is written: the inline runs of the text over a base
// format, with the block's line spacing.
struct TextStyle {
    QFont font;
    QColor color;
    double lineSpacing = 0;
    bool italic = false;
    bool struckOut = false;

    bool operator==(const TextStyle&) const = default;
};

// The runs still to be written when `runs` only extends `written`: every
// written run unchanged but the last, which only grew at its end, and runs
// after it. Empty when anything written would change.
std::optional<AttributedString> appendedRuns(const AttributedString& written, const AttributedString& runs) {
    const qsizetype last = written.size() - 1;
    if (last < 0 || runs.size() < written.size()) {
        return std::nullopt;
    }
    for (qsizetype i = 0; i < last; ++i) {
        if (!(runs[i] == written[i])) {
            return std::nullopt;
        }
    }
    const InlineRun& grown = runs[last];
    const InlineRun& before = written[last];
    if (grown.styles != before.styles || grown.url != before.url || !grown.text.startsWith(before.text)) {
        return std::nullopt;
    }
    AttributedString rest;
    if (grown.text.size() > before.text.size()) {
        rest.append(InlineRun{
            .text = grown.text.sliced(before.text.size()), .styles = grown.styles, .url = grown.url});
    }
    rest.append(runs.sliced(written.size()));
    return rest;
}

// A read-only, selectable text that is exactly as tall as its wrapped lines.
// The document is filled through a cursor with the inline runs, so model text
// is never read as markup; only web and mail links react to a click.
class StyledTextView : public BlockTextView {
public:
    explicit StyledTextView(QWidget* parent) : BlockTextView(parent) {
        setObjectName(QStringLiteral("BlockText"));
        connect(this, &BlockTextView::linkActivated, this,
                [](const QUrl& url) { InlineMarkdown::openLink(url); });
    }

    void setOnPlainBase(bool onPlainBase) {
        if (onPlainBase) {
            lieOnPlainBase(*this);
        }
    }

    // A text that only grows at its end, as the last paragraph of a streaming
    // answer does, is appended to the document written before in the same
    // style; writing it anew would lay out and format all of it again.
    void setStyledText(const QString& text, const TextStyle& style, const ThemePalette& palette) {
        AttributedString runs = InlineMarkdown::buildAttributedString(text);
        const bool sameStyle = written_ && written_->style == style && written_->palette == palette &&
                               written_->appearance == this->palette();
        const std::optional<AttributedString> rest =
            sameStyle ? appendedRuns(written_->runs, runs) : std::nullopt;
        if (rest && rest->isEmpty()) {
            return;
        }
        // Left to itself the layout reports the document's size and has the
        // whole paragraph repainted after every step (a clear leaves it one
        // empty line high for a moment). It is kept quiet; the view reports
        // its size once and repaints from the line the old text ended on, the
        // lines above it being as they were when text was only appended.
        const int changedFrom = rest ? lineTop(document()->characterCount() - 1) : 0;
        {
            const QSignalBlocker quiet(document()->documentLayout());
            if (rest) {
                append(*rest, style, palette);
            } else {
                write(runs, style, palette);
            }
        }
        if (rest) {
            written_->runs = std::move(runs);
        } else {
            written_ = Written{
                .runs = std::move(runs), .style = style, .palette = palette, .appearance = this->palette()};
        }
        documentEdited();
        repaintFrom(changedFrom);
    }

private:
    // What the document holds, and in which style it was written.
    struct Written {
        AttributedString runs;
        TextStyle style;
        ThemePalette palette;
        QPalette appearance;
    };

    // Each as one edit: the document is laid out once at its end, and neither
    // a move nor a run on the way lays out its line for where the cursor is.
    void append(const AttributedString& rest, const TextStyle& style, const ThemePalette& palette) {
        QTextCursor end(document());
        end.beginEditBlock();
        end.movePosition(QTextCursor::End);
        InlineMarkdown::insertRuns(end, rest, palette, baseFormat(style), this->palette());
        end.endEditBlock();
    }

    void write(const AttributedString& runs, const TextStyle& style, const ThemePalette& palette) {
        QTextDocument* doc = document();
        // A view's first text goes into the document as it was made: clearing
        // it would build its structure anew, for each of the hundreds of
        // texts an answer makes.
        if (written_) {
            doc->clear();
        }
        keepShapedText(*doc);
        doc->setDefaultFont(style.font);
        QTextCursor cursor(doc);
        cursor.beginEditBlock();
        QTextBlockFormat block;
        if (style.lineSpacing > 0) {
            block.setLineHeight(style.lineSpacing, QTextBlockFormat::LineDistanceHeight);
        }
        cursor.setBlockFormat(block);
        InlineMarkdown::insertRuns(cursor, runs, palette, baseFormat(style), this->palette());
        cursor.endEditBlock();
    }

    static QTextCharFormat baseFormat(const TextStyle& style) {
        QTextCharFormat base;
        base.setFont(style.font, QTextCharFormat::FontPropertiesAll);
        base.setForeground(style.color);
        if (style.italic) {
            base.setFontItalic(true);
        }
        if (style.struckOut) {
            base.setFontStrikeOut(true);
        }
        return base;
    }

    // The top of the line holding document position `position`.
    int lineTop(int position) const {
        fitWidth();
        const QTextBlock block = document()->findBlock(position);
        const QTextLayout* layout = block.layout();
        const QTextLine line =
            layout ? layout->lineForTextPosition(position - block.position()) : QTextLine();
        if (!line.isValid()) {
            return 0;
        }
        const QRectF box = document()->documentLayout()->blockBoundingRect(block);
        return std::max(0, static_cast<int>(std::floor(box.top() + line.y())));
    }

    std::optional<Written> written_;
};

// A thin filled rectangle: a divider, a quote bar.
class Strip final : public QWidget {
public:
    Strip(QWidget* parent, int thickness, Qt::Orientation orientation) : QWidget(parent) {
        if (orientation == Qt::Horizontal) {
            setFixedHeight(thickness);
            setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        } else {
            setFixedWidth(thickness);
            setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        }
    }
    void setColor(const QColor& color, double radius = 0) {
        color_ = color;
        radius_ = radius;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), radius_, radius_);
        painter.fillPath(path, color_);
    }

private:
    QColor color_;
    double radius_ = 0;
};

// What updateBlockView asks of the views made here that draw a block of
// their own kind.
class BlockDisplay {
public:
    virtual ~BlockDisplay() = default;
    // False when `block` is of a kind this view does not draw.
    virtual bool display(const MarkdownBlock& block) = 0;
};

// The common part of the text-bearing block views: the block they show and
// a redraw whenever the theme changes. `Widget` is what the view is: a plain
// widget holding the parts of the block, or for a block that is one text the
// text itself, one widget and one layout level less in an answer made mostly
// of such blocks.
template<typename Widget> class BlockViewOf : public Widget, public BlockDisplay {
public:
    BlockViewOf(const BlockViewContext& context, MarkdownBlock block, QWidget* parent)
        : Widget(parent), context_(context), block_(std::move(block)) {
        QObject::connect(context_.theme, &ThemeManager::changed, this, [this] { restyle(); });
        // Its stack gives it the whole width of the column it is made in. A
        // text laid out at a new widget's default width wraps into more lines
        // and is shown that tall until the next layout pass shrinks it, which
        // moves and repaints everything below it.
        if (parent) {
            Widget::resize(parent->width(), Widget::height());
        }
    }

    bool display(const MarkdownBlock& block) override {
        if (block.kind() != block_.kind()) {
            return false;
        }
        if (!(block == block_)) {
            block_ = block;
            render();
        }
        return true;
    }

protected:
    // Draws the block; called again whenever it changes.
    virtual void render() = 0;
    // Draws the block anew in changed colours or fonts; a view that keeps
    // parts of an earlier render forgets them here.
    virtual void restyle() { render(); }

    // The adaptive themes resolve their colours against the window's palette,
    // which a view only learns when it is placed in one.
    void changeEvent(QEvent* event) override {
        Widget::changeEvent(event);
        if (event->type() == QEvent::PaletteChange && !rendering_) {
            rendering_ = true;
            restyle();
            rendering_ = false;
        }
    }

    const ThemeManager& theme() const { return *context_.theme; }
    ThemePalette palette() const { return context_.theme->palette(); }
    QColor color(const ThemeColor& token) const { return token.resolved(QWidget::palette()); }
    LineSpacing spacing() const { return LineSpacing::read(settings(context_)); }
    template<typename T> const T& value() const { return *block_.get<T>(); }

    BlockViewContext context_;
    MarkdownBlock block_;

private:
    bool rendering_ = false;
};

using BlockView = BlockViewOf<QWidget>;

// A block that is one run of styled text, the view being the text.
class TextBlockView : public BlockViewOf<StyledTextView> {
protected:
    TextBlockView(const BlockViewContext& context, const MarkdownBlock& block, const QString& name,
                  QWidget* parent)
        : BlockViewOf(context, block, parent) {
        setObjectName(name);
        setOnPlainBase(context.onPlainBase);
    }

    void write(const QString& text, const TextStyle& style) { setStyledText(text, style, palette()); }
};

class ParagraphView final : public TextBlockView {
public:
    ParagraphView(const BlockViewContext& context, const MarkdownBlock& block, QWidget* parent)
        : TextBlockView(context, block, QStringLiteral("ParagraphBlock"), parent) {
        render();
    }

protected:
    void render() override {
        write(value<MarkdownBlock::Paragraph>().text, {.font = bodyFont(theme()),
                                                       .color = color(palette().textPrimary()),
                                                       .lineSpacing = spacing().paragraph});
    }
};

class HeadingView final : public TextBlockView {
public:
    HeadingView(const BlockViewContext& context, const MarkdownBlock& block, QWidget* parent)
        : TextBlockView(context, block, QStringLiteral("HeadingBlock"), parent) {
        render();
    }

protected:
    void render() override {
        const auto& header = value<MarkdownBlock::Header>();
        write(header.text, {.font = headerFont(header.level), .color = color(palette().textPrimary())});
    }
};

constexpr int kIndentStep = 20;
// Between an item's marker and its text.
constexpr int kMarkerGap = 6;
// A quote's bar and the room after it.
constexpr int kQuoteBarWidth = 3;
constexpr int kQuoteBarGap = 12;

// The lead text of an item or quote over the blocks written inside it. The
// text is left out while the container opens with another block.
class ContainerBody final : public QWidget, private BlockViewStack::Placement {
public:
    ContainerBody(QWidget* parent, const BlockViewContext& context)
        : QWidget(parent), column_(new BlockStackLayout(this)), text_(new StyledTextView(this)),
          children_(*this, context) {
        text_->setOnPlainBase(context.onPlainBase);
        column_->addWidget(text_);
    }

    // Writes the lead text unless it is the one written last: an item whose
    // nested code streams changes below its text, not in it.
    void setLead(const QString& text, const TextStyle& style, const ThemePalette& palette) {
        if (writtenLead_ != text) {
            text_->setStyledText(text, style, palette);
            writtenLead_ = text;
        }
    }
    // The next lead is written whatever it is, as after a change of theme.
    void forgetLead() { writtenLead_.reset(); }

    // Takes the width its container will give it before its lead is first
    // written, so that the lead is laid out once, at that width (see
    // BlockViewOf).
    void takeWidth(int width) {
        resize(width, height());
        text_->resize(width, text_->height());
    }

    void display(bool hasLead, const MarkdownChildren& children) {
        text_->setVisible(hasLead);
        static const MarkdownBlock lead = MarkdownBlock::Paragraph{};
        children_.show(children.blocks(), 0, hasLead ? &lead : nullptr);
    }

private:
    QWidget& viewParent(qsizetype) override { return *this; }
    void append(QWidget* view) override { column_->addWidget(view); }
    void replace(QWidget* old, QWidget* view, qsizetype) override {
        delete column_->replaceAt(column_->indexOf(old), view);
        delete old;
    }
    void removeLast(QWidget* view) override { delete view; }
    void setGapAbove(QWidget* view, qsizetype, int gap) override {
        column_->setGapAbove(column_->indexOf(view), gap);
    }

    BlockStackLayout* column_;
    StyledTextView* text_;
    BlockViewStack children_;
    std::optional<QString> writtenLead_;
};

// What the blocks inside a quote are drawn with: the quote is a backdrop of
// its own.
BlockViewContext insideQuote(BlockViewContext context) {
    context.onPlainBase = false;
    return context;
}

// What the blocks inside an item are drawn with: their items indent only past
// this one's level.
BlockViewContext insideItem(BlockViewContext context, int indent) {
    context.enclosingItemLevel = std::max(context.enclosingItemLevel, indent + 1);
    return context;
}

// A marker column beside the item's text and the blocks under it, both
// aligned to the top so that the marker stays by the first line when the text
// wraps.
class ItemView : public BlockView {
public:
    ItemView(const BlockViewContext& context, const MarkdownBlock& block, int indent, QWidget* parent)
        : BlockView(context, block, parent), marker_(new KeptTextLabel(this)),
          body_(new ContainerBody(this, insideItem(context, indent))), row_(new QHBoxLayout(this)) {
        row_->setSpacing(kMarkerGap);
        row_->addWidget(marker_, 0, Qt::AlignTop);
        row_->addWidget(body_, 1, Qt::AlignTop);
    }

protected:
    void restyle() override {
        body_->forgetLead();
        render();
    }

    void place(int indent, int markerWidth, Qt::Alignment markerAlignment) {
        const int left = std::max(0, indent - context_.enclosingItemLevel) * kIndentStep;
        row_->setContentsMargins(left, 0, 0, 0);
        marker_->setFixedWidth(markerWidth);
        marker_->setAlignment(markerAlignment | Qt::AlignTop);
        // Only before the row first lays the body out; after that the row
        // gives it its width.
        if (!testAttribute(Qt::WA_WState_Visible)) {
            body_->takeWidth(std::max(0, width() - left - markerWidth - kMarkerGap));
        }
    }

    QLabel* marker_;
    ContainerBody* body_;
    QHBoxLayout* row_;
};

class ListItemView final : public ItemView {
public:
    ListItemView(const BlockViewContext& context, const MarkdownBlock& block, QWidget* parent)
        : ItemView(context, block, block.get<MarkdownBlock::ListItem>()->indent, parent) {
        setObjectName(QStringLiteral("ListItemBlock"));
        render();
    }

protected:
    void render() override {
        const auto& item = value<MarkdownBlock::ListItem>();
        place(item.indent, item.ordered ? 20 : 12, item.ordered ? Qt::AlignRight : Qt::AlignHCenter);
        marker_->setText(item.ordered ? QString::number(item.number) + u'.' : QStringLiteral("\u2022"));
        marker_->setFont(bodyFont(theme()));
        setForeground(*marker_, color(palette().effectiveAccentLightVariant()));
        body_->setLead(item.content,
                       {.font = bodyFont(theme()),
                        .color = color(palette().textPrimary()),
                        .lineSpacing = spacing().item},
                       palette());
        body_->display(!item.content.isEmpty() || item.children.isEmpty(), item.children);
    }
};

class TaskItemView final : public ItemView {
public:
    TaskItemView(const BlockViewContext& context, const MarkdownBlock& block, QWidget* parent)
        : ItemView(context, block, block.get<MarkdownBlock::TaskListItem>()->indent, parent) {
        setObjectName(QStringLiteral("TaskItemBlock"));
        render();
    }

protected:
    void render() override {
        const auto& item = value<MarkdownBlock::TaskListItem>();
        place(item.indent, 18, Qt::AlignHCenter);
        marker_->setText(item.checked ? QStringLiteral("\u2611") : QStringLiteral("\u2610"));
        marker_->setAccessibleName(item.checked ? QStringLiteral("Done") : QStringLiteral("Not done"));
        marker_->setFont(systemFont(14, QFont::Medium));
        setForeground(*marker_, item.checked ? Color::accentGreen().resolved(QWidget::palette())
                                             : color(palette().textMuted()));
        body_->setLead(item.content,
                       {.font = bodyFont(theme()),
                        .color = color(item.checked ? palette().textSecondary() : palette().textPrimary()),
                        .lineSpacing = spacing().item,
                        .struckOut = item.checked},
                       palette());
        body_->display(!item.content.isEmpty() || item.children.isEmpty(), item.children);
    }
};

class QuoteView final : public BlockView {
public:
    QuoteView(const BlockViewContext& context, const MarkdownBlock& block, QWidget* parent)
        : BlockView(context, block, parent), bar_(new Strip(this, kQuoteBarWidth, Qt::Vertical)),
          body_(new ContainerBody(this, insideQuote(context))) {
        setObjectName(QStringLiteral("QuoteBlock"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        row->addWidget(bar_);
        row->addSpacing(kQuoteBarGap);
        row->addWidget(body_, 1, Qt::AlignTop);
        body_->takeWidth(std::max(0, width() - kQuoteBarWidth - kQuoteBarGap));
        render();
    }

protected:
    void render() override {
        const auto& quote = value<MarkdownBlock::Blockquote>();
        bar_->setColor(color(palette().effectiveAccent().opacity(0.4F)), 2);
        body_->setLead(quote.text,
                       {.font = bodyFont(theme()),
                        .color = color(palette().textSecondary()),
                        .lineSpacing = spacing().item,
                        .italic = true},
                       palette());
        body_->display(!quote.text.isEmpty() || quote.children.isEmpty(), quote.children);
    }

    void restyle() override {
        body_->forgetLead();
        render();
    }

private:
    Strip* bar_;
    ContainerBody* body_;
};

// Each row lays its own cells out over the full width, so a row with fewer cells
// than the header spreads them rather than leaving columns empty. A table that
// grows while it streams keeps the rows it has drawn: only changed cells are
// written again and new rows added.
class TableView final : public BlockView {
public:
    TableView(const BlockViewContext& context, const MarkdownBlock& block, QWidget* parent)
        : BlockView(context, block, parent), column_(new BlockStackLayout(this)) {
        setObjectName(QStringLiteral("TableBlock"));
        render();
    }

protected:
    void render() override {
        const auto& table = value<MarkdownBlock::Table>();
        const qsizetype rowCount = table.rows.size() + 1;
        while (static_cast<qsizetype>(rows_.size()) > rowCount) {
            removeLastRow();
        }
        for (qsizetype i = 0; i < rowCount; ++i) {
            const QStringList& cells = i == 0 ? table.headers : table.rows[i - 1];
            if (i < static_cast<qsizetype>(rows_.size()) && rows_[i].cells.size() == cells.size()) {
                fill(rows_[i], cells, i == 0);
                continue;
            }
            while (static_cast<qsizetype>(rows_.size()) > i) {
                removeLastRow();
            }
            addRow(cells, i == 0);
        }
    }

    // The panel is drawn again here, for its colours; a table that streams
    // repaints itself where it grows (a new row or a taller one resizes it) and
    // where a cell's text changed.
    void restyle() override {
        while (!rows_.empty()) {
            removeLastRow();
        }
        render();
        update();
    }

    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        RoundedPanelDrawing panel{.outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5),
                                  .radius = 4,
                                  .border = QPen(color(palette().borderCrisp()), 1),
                                  .fills = {}};
        if (!rows_.empty()) {
            panel.fills.append({QRectF(rows_.front().widget->geometry()), color(palette().bgElevated())});
        }
        panel.paint(painter, event->rect());
    }

private:
    static constexpr int kCellPadding = 8;

    struct Row {
        QWidget* widget;
        QList<StyledTextView*> cells;
        QStringList texts;
        // Above the row; none above the header.
        QWidget* divider;
    };

    void write(StyledTextView& cell, const QString& text, bool header) {
        cell.setStyledText(text.trimmed(),
                           {.font = header ? Typography::captionSmallSemibold() : Typography::captionSmall(),
                            .color = color(palette().textPrimary())},
                           palette());
    }

    void fill(Row& row, const QStringList& cells, bool header) {
        for (qsizetype c = 0; c < cells.size(); ++c) {
            if (row.texts[c] != cells[c]) {
                row.texts[c] = cells[c];
                write(*row.cells[c], cells[c], header);
            }
        }
    }

    void addRow(const QStringList& cells, bool header) {
        Row row{.widget = new QWidget(this), .cells = {}, .texts = cells, .divider = nullptr};
        if (!header) {
            auto* divider = new Strip(this, 1, Qt::Horizontal);
            divider->setColor(color(palette().borderSubtle()));
            column_->addWidget(divider);
            row.divider = divider;
        }
        row.widget->setObjectName(QStringLiteral("TableRow"));
        // The cells share the row's width evenly; each text is first laid out
        // at its share (see BlockViewOf).
        row.widget->resize(width(), row.widget->height());
        const int cellWidth = cells.isEmpty() ? 0 : width() / static_cast<int>(cells.size());
        auto* layout = new QHBoxLayout(row.widget);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        const int verticalPadding = header ? 6 : 4;
        for (qsizetype c = 0; c < cells.size(); ++c) {
            auto* holder = new QWidget(row.widget);
            auto* padding = new QVBoxLayout(holder);
            padding->setContentsMargins(kCellPadding, verticalPadding, kCellPadding, verticalPadding);
            auto* text = new StyledTextView(holder);
            holder->resize(cellWidth, holder->height());
            text->resize(std::max(0, cellWidth - 2 * kCellPadding), text->height());
            write(*text, cells[c], header);
            padding->addWidget(text);
            layout->addWidget(holder, 1, Qt::AlignTop);
            row.cells.append(text);
        }
        column_->addWidget(row.widget);
        rows_.push_back(std::move(row));
    }

    void removeLastRow() {
        delete rows_.back().divider;
        delete rows_.back().widget;
        rows_.pop_back();
    }

    BlockStackLayout* column_;
    std::vector<Row> rows_;
};

// The clickable summary line; its labels let the clicks through to it.
class SummaryButton final : public QAbstractButton {
public:
    explicit SummaryButton(QWidget* parent)
        : QAbstractButton(parent), chevron_(new KeptTextLabel(this)), summary_(new KeptTextLabel(this)) {
        setObjectName(QStringLiteral("SectionSummary"));
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 8, 12, 8);
        row->setSpacing(6);
        chevron_->setFixedWidth(14);
        chevron_->setAlignment(Qt::AlignCenter);
        for (QLabel* label : {chevron_, summary_}) {
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        summary_->setWordWrap(true);
        row->addWidget(chevron_);
        row->addWidget(summary_, 1);
    }

    QLabel* chevron() const { return chevron_; }
    QLabel* summary() const { return summary_; }

    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }

protected:
    void paintEvent(QPaintEvent*) override {}

private:
    QLabel* chevron_;
    QLabel* summary_;
};

class CollapsibleSectionView final : public BlockView {
public:
    CollapsibleSectionView(const BlockViewContext& context, const MarkdownBlock& block, QWidget* parent)
        : BlockView(context, block, parent), button_(new SummaryButton(this)), column_(new QVBoxLayout(this)),
          expanded_(value<MarkdownBlock::CollapsibleSection>().isOpen) {
        setObjectName(QStringLiteral("CollapsibleSection"));
        column_->setContentsMargins(0, 0, 0, 0);
        column_->setSpacing(0);
        column_->addWidget(button_);
        connect(button_, &QAbstractButton::clicked, this, [this] {
            // The section opens at once; the spring that eases it on other
            // platforms is too short to matter next to a relayout.
            expanded_ = !expanded_;
            rebuildContent();
            render();
        });
        rebuildContent();
        render();
    }

protected:
    void render() override {
        const auto& section = value<MarkdownBlock::CollapsibleSection>();
        QFont chevronFont = systemFont(10, QFont::DemiBold);
        button_->chevron()->setFont(chevronFont);
        button_->chevron()->setText(expanded_ ? QStringLiteral("\u2304") : QStringLiteral("\u203A"));
        setForeground(*button_->chevron(), color(palette().effectiveAccent()));
        button_->summary()->setFont(Typography::bodySmallSemibold());
        button_->summary()->setText(section.summary);
        setForeground(*button_->summary(), color(palette().textPrimary()));
        button_->setAccessibleName((expanded_ ? QStringLiteral("Collapse ") : QStringLiteral("Expand ")) +
                                   section.summary);
        if (content_ && renderedContent_ != section.content) {
            rebuildContent();
        }
        update();
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.fillPath(shape, color(palette().bgCard().opacity(0.5F)));
        painter.setPen(QPen(color(palette().borderCrisp().opacity(0.3F)), 1));
        painter.drawPath(shape);
    }

private:
    // The inner markdown exists only while the section is open, and is made
    // anew from the content each time it opens.
    void rebuildContent() {
        delete std::exchange(divider_, nullptr);
        delete std::exchange(content_, nullptr);
        renderedContent_.clear();
        if (!expanded_) {
            return;
        }
        const QString& markdown = value<MarkdownBlock::CollapsibleSection>().content;
        auto* dividerRow = new QWidget(this);
        auto* dividerLayout = new QHBoxLayout(dividerRow);
        dividerLayout->setContentsMargins(8, 0, 8, 0);
        auto* divider = new Strip(dividerRow, 1, Qt::Horizontal);
        divider->setColor(color(palette().borderSubtle()));
        dividerLayout->addWidget(divider);
        column_->addWidget(dividerRow);
        divider_ = dividerRow;

        content_ = new QWidget(this);
        content_->setObjectName(QStringLiteral("SectionContent"));
        auto* padding = new QVBoxLayout(content_);
        padding->setContentsMargins(12, 8, 12, 8);
        if (context_.nestedMarkdownView) {
            std::unique_ptr<QWidget> nested = context_.nestedMarkdownView(markdown);
            padding->addWidget(nested.release());
        } else {
            QLabel* fallback = new KeptTextLabel(content_);
            fallback->setWordWrap(true);
            fallback->setText(markdown);
            fallback->setFont(bodyFont(theme()));
            setForeground(*fallback, color(palette().textPrimary()));
            padding->addWidget(fallback);
        }
        column_->addWidget(content_);
        renderedContent_ = markdown;
    }

    SummaryButton* button_;
    QVBoxLayout* column_;
    bool expanded_;
    QWidget* divider_ = nullptr;
    QWidget* content_ = nullptr;
    QString renderedContent_;
};

// A reference that reads as an address gets the loader, which itself refuses
// anything but public web addresses; anything else shows as its markdown.
bool parsesAsUrl(const QString& text) {
    return !text.isEmpty() && QUrl(text, QUrl::StrictMode).isValid();
}

class ImageBlockView final : public BlockView {
public:
    ImageBlockView(const BlockViewContext& context, const MarkdownBlock& block, QWidget* parent)
        : BlockView(context, block, parent), column_(new QVBoxLayout(this)) {
        setObjectName(QStringLiteral("ImageBlock"));
        column_->setContentsMargins(0, 0, 0, 0);
        render();
    }

protected:
    void render() override {
        const auto& image = value<MarkdownBlock::Image>();
        if (loader_ && loader_->url() == QUrl(image.url, QUrl::StrictMode) && loader_->alt() == image.alt) {
            return;
        }
        delete std::exchange(loader_, nullptr);
        delete std::exchange(fallback_, nullptr);
        if (parsesAsUrl(image.url)) {
            loader_ = new MarkdownImageLoader(
                *context_.theme, QUrl(image.url, QUrl::StrictMode), image.alt,
                context_.imagePolicy ? *context_.imagePolicy : RemoteImagePolicy::standard(), this);
            column_->addWidget(loader_, 0, Qt::AlignLeft);
            return;
        }
        fallback_ = new KeptTextLabel(this);
        fallback_->setObjectName(QStringLiteral("ImageFallback"));
        fallback_->setWordWrap(true);
        fallback_->setText(u'[' + image.alt + QStringLiteral("](") + image.url + u')');
        fallback_->setFont(Typography::captionSmall());
        setForeground(*fallback_, color(palette().textMuted()));
        column_->addWidget(fallback_);
    }

private:
    QVBoxLayout* column_;
    MarkdownImageLoader* loader_ = nullptr;
    QLabel* fallback_ = nullptr;
};

class RuleView final : public BlockView {
public:
    RuleView(const BlockViewContext& context, const MarkdownBlock& block, QWidget* parent)
        : BlockView(context, block, parent) {
        setObjectName(QStringLiteral("RuleBlock"));
        setFixedHeight(9);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void render() override { update(); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRect(0, 4, width(), 1), color(palette().borderSubtle()));
    }
};

std::unique_ptr<QWidget> codeView(const BlockViewContext& context, const QString& language,
                                  const QString& code, QWidget* parent) {
    return std::make_unique<CodeBlockView>(*context.theme,
                                           CodeBlockView::Source{.language = language, .code = code},
                                           context.codeServices, parent);
}

} // namespace

BlockViewStack::BlockViewStack(Placement& placement, BlockViewContext context)
    : placement_(placement), context_(std::move(context)) {}

QWidget* BlockViewStack::view(qsizetype index) const {
    return index >= 0 && index < static_cast<qsizetype>(entries_.size()) ? entries_[index].view : nullptr;
}

void BlockViewStack::show(const MarkdownBlocks& blocks, qsizetype keptCount, const MarkdownBlock* above) {
    const qsizetype newCount = blocks.size();
    if (keptCount > 0 && !entries_.empty()) {
        setGapAbove(entries_.front(), 0, above);
    }
    for (qsizetype i = std::min(keptCount, newCount); i < newCount; ++i) {
        const MarkdownBlock* previous = i > 0 ? &blocks[i - 1] : above;
        if (i < static_cast<qsizetype>(entries_.size())) {
            Entry& entry = entries_[i];
            if (!(entry.block == blocks[i])) {
                if (updateBlockView(*entry.view, blocks[i])) {
                    entry.block = blocks[i];
                } else {
                    Entry replacement{
                        .view = makeBlockView(blocks[i], context_, &placement_.viewParent(i)).release(),
                        .block = blocks[i]};
                    placement_.replace(entry.view, replacement.view, i);
                    entry = std::move(replacement);
                }
            }
            setGapAbove(entry, i, previous);
        } else {
            Entry& added = entries_.emplace_back(
                Entry{.view = makeBlockView(blocks[i], context_, &placement_.viewParent(i)).release(),
                      .block = blocks[i]});
            placement_.append(added.view);
            setGapAbove(added, i, previous);
        }
    }
    if (static_cast<qsizetype>(entries_.size()) > newCount) {
        std::vector<QWidget*> gone;
        gone.reserve(entries_.size() - static_cast<std::size_t>(newCount));
        for (auto entry = entries_.begin() + newCount; entry != entries_.end(); ++entry) {
            gone.push_back(entry->view);
        }
        placement_.removeFrom(newCount, gone);
        entries_.erase(entries_.begin() + newCount, entries_.end());
    }
}

void BlockViewStack::setGapAbove(Entry& entry, qsizetype index, const MarkdownBlock* previous) {
    const int gap = topSpacing(entry.block, previous);
    if (entry.gap != gap) {
        placement_.setGapAbove(entry.view, index, gap);
        entry.gap = gap;
    }
}

void lieOnPlainBase(QWidget& widget) {
    new PlainBackdrop(
        widget, [&widget] { return PlainBackdrop::plainColour(widget.palette().brush(QPalette::Base)); });
}

double bodyTextSize(AppContentSize size) {
    return 14 * textScale(size);
}

QFont headerFont(int level) {
    switch (level) {
    case 1:
        return Typography::heading1();
    case 2:
        return Typography::heading2();
    case 3:
        return Typography::heading3();
    case 4:
        return systemFont(15, QFont::DemiBold);
    case 5:
        return systemFont(14, QFont::DemiBold);
    case 6:
        return systemFont(13, QFont::Medium);
    default:
        return Typography::bodyLarge();
    }
}

int topSpacing(const MarkdownBlock& block, const MarkdownBlock* previous) {
    if (!previous) {
        return 0;
    }
    using Kind = MarkdownBlock::Kind;
    switch (block.kind()) {
    case Kind::paragraph:
    case Kind::blockquote:
    case Kind::collapsibleSection:
        return 12;
    case Kind::header:
        switch (block.get<MarkdownBlock::Header>()->level) {
        case 1:
            return 24;
        case 2:
            return 20;
        case 3:
            return 16;
        default:
            return 14;
        }
    case Kind::listItem:
    case Kind::taskListItem:
        return 4;
    case Kind::codeBlock:
    case Kind::streamingCodeBlock:
    case Kind::table:
    case Kind::image:
    case Kind::horizontalRule:
        return 16;
    }
    return 0;
}

std::unique_ptr<QWidget> makeBlockView(const MarkdownBlock& block, const BlockViewContext& context,
                                       QWidget* parent) {
    Q_ASSERT(context.theme);
    using Kind = MarkdownBlock::Kind;
    switch (block.kind()) {
    case Kind::codeBlock: {
        const auto* code = block.get<MarkdownBlock::CodeBlock>();
        return codeView(context, code->language, code->code, parent);
    }
    case Kind::streamingCodeBlock: {
        const auto* code = block.get<MarkdownBlock::StreamingCodeBlock>();
        return std::make_unique<StreamingCodeBlockView>(
            *context.theme, code->language, code->code,
            StreamingCodeBlockView::Options{.clock = context.codeServices.clock,
                                            .defaults = context.codeServices.defaults},
            parent);
    }
    case Kind::paragraph:
        return std::make_unique<ParagraphView>(context, block, parent);
    case Kind::header:
        return std::make_unique<HeadingView>(context, block, parent);
    case Kind::listItem:
        return std::make_unique<ListItemView>(context, block, parent);
    case Kind::taskListItem:
        return std::make_unique<TaskItemView>(context, block, parent);
    case Kind::blockquote:
        return std::make_unique<QuoteView>(context, block, parent);
    case Kind::table:
        return std::make_unique<TableView>(context, block, parent);
    case Kind::collapsibleSection:
        return std::make_unique<CollapsibleSectionView>(context, block, parent);
    case Kind::image:
        return std::make_unique<ImageBlockView>(context, block, parent);
    case Kind::horizontalRule:
        return std::make_unique<RuleView>(context, block, parent);
    }
    return nullptr;
}

bool updateBlockView(QWidget& view, const MarkdownBlock& block) {
    if (auto* code = dynamic_cast<CodeBlockView*>(&view)) {
        if (const auto* finished = block.get<MarkdownBlock::CodeBlock>()) {
            code->setContent(finished->language, finished->code);
            return true;
        }
        return false;
    }
    // The closing fence swaps in the finished block.
    if (auto* streaming = dynamic_cast<StreamingCodeBlockView*>(&view)) {
        const auto* open = block.get<MarkdownBlock::StreamingCodeBlock>();
        if (!open) {
            return false;
        }
        streaming->setLanguage(open->language);
        streaming->setCode(open->code);
        return true;
    }
    if (auto* other = dynamic_cast<BlockDisplay*>(&view)) {
        return other->display(block);
    }
    return false;
}

} // namespace tolva
