#include "ui/chat/streaming_code_block_view.h"

#include "os/user_defaults.h"
#include "ui/chat/code_block_view.h"
#include "ui/chat/kept_text_label.h"
#include "ui/chat/streaming_cursor_view.h"
#include "ui/kit/plain_backdrop.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace tolva {

void StreamingLineTokens::refresh(const QString& code) {
    code_ = code;
    splitFrom(0);
    tokens_.clear();
    tokens_.reserve(starts_.size());
    for (qsizetype i = 0; i < lineCount(); ++i) {
        tokens_.push_back(tokenize_(line(i)));
    }
}

void StreamingLineTokens::update(const QString& code) {
    const auto cached = static_cast<qsizetype>(tokens_.size());
    const qsizetype lastStart = starts_.empty() ? 0 : starts_.back();
    // Everything before the old last line must stand as it was.
    if (cached == 0 || cached != lineCount() || code.size() < lastStart ||
        !QStringView(code).startsWith(QStringView(code_).first(lastStart))) {
        refresh(code);
        return;
    }
    code_ = code;
    splitFrom(cached - 1);
    tokens_[static_cast<std::size_t>(cached - 1)] = tokenize_(line(cached - 1));
    for (qsizetype i = cached; i < lineCount(); ++i) {
        tokens_.push_back(tokenize_(line(i)));
    }
}

QStringView StreamingLineTokens::line(qsizetype index) const {
    const auto at = static_cast<std::size_t>(index);
    const qsizetype start = starts_[at];
    const qsizetype end = at + 1 < starts_.size() ? starts_[at + 1] - 1 : code_.size();
    return QStringView(code_).sliced(start, end - start);
}

void StreamingLineTokens::splitFrom(qsizetype first) {
    const qsizetype from = first > 0 ? starts_[static_cast<std::size_t>(first)] : 0;
    starts_.resize(static_cast<std::size_t>(first));
    starts_.push_back(from);
    const QChar* text = code_.constData();
    for (qsizetype i = from; i < code_.size(); ++i) {
        if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r')) {
            starts_.push_back(i + 1);
        }
    }
}

// The gutter, its rule and the coloured rows, every row 18 points high; the
// cursor sits after the last row while the block streams. Each row is shaped
// once, when its line first shows or its tokens change: while the block grows,
// an update re-shapes only its last line and the new ones, and repaints only
// the rows that changed when the window has not moved.
class StreamingCodeRows final : public QWidget {
public:
    static constexpr double kGutterLeft = 10;
    static constexpr double kGutterRight = 8;
    static constexpr double kCodeLeft = 10;
    static constexpr double kCodeRight = 14;

    StreamingCodeRows(ThemeManager& theme, Clock& clock, QWidget* parent)
        : QWidget(parent), cursor_(new StreamingCursorView(theme, 14, 1.5, clock, this)) {
        setAttribute(Qt::WA_OpaquePaintEvent, false);
    }

    struct Content {
        QStringList lines;
        std::vector<StreamingLineTokens::Tokens> rows;
        int firstNumber = 1;
        bool showCursor = false;
    };

    void setStyle(const QFont& gutter, const QFont& code, const QColor& grey, const QColor& rule,
                  ColorScheme scheme) {
        gutterFont_ = gutter;
        codeFont_ = code;
        grey_ = grey;
        rule_ = rule;
        scheme_ = scheme;
        // New fonts and colours: every row is shaped again.
        shaped_.clear();
        relayout();
    }

    void setContent(Content content) {
        content_ = std::move(content);
        relayout();
    }

    StreamingCursorView& cursor() const { return *cursor_; }

    // The width the rows are shown in. They span at least that, so that a
    // row growing within it changes no geometry and repaints only the rows.
    void setRoom(int width) {
        room_ = width;
        resize(std::max(keptWidth_, room_), height());
    }
    // The widest the rows have been: a long row folded away above keeps its
    // room, and the sideways bar that it brought.
    int keptWidth() const { return keptWidth_; }

    QSize sizeHint() const override { return size_; }
    QSize minimumSizeHint() const override { return size_; }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        const QRect dirty = event->rect();
        painter.setFont(gutterFont_);
        painter.setPen(grey_);
        for (qsizetype i = 0; i < content_.lines.size(); ++i) {
            const QRectF row(0, top(i), gutterWidth_ - kGutterRight, StreamingCodeBlockView::kRowHeight);
            if (!row.intersects(dirty)) {
                continue;
            }
            if (std::cmp_less(i, shaped_.size())) {
                shaped_[static_cast<std::size_t>(i)].numberText.draw(painter, row,
                                                                     Qt::AlignRight | Qt::AlignVCenter);
            } else {
                painter.drawText(row, Qt::AlignRight | Qt::AlignVCenter,
                                 QString::number(content_.firstNumber + static_cast<int>(i)));
            }
        }
        painter.fillRect(QRectF(gutterWidth_, 6, 1, std::max(0.0, height() - 12.0)), rule_);
        for (std::size_t i = 0; i < shaped_.size(); ++i) {
            const double rowTop = top(static_cast<qsizetype>(i));
            if (rowTop > dirty.bottom() + 1 || rowTop + StreamingCodeBlockView::kRowHeight < dirty.top()) {
                continue;
            }
            const QTextLayout& layout = *shaped_[i].layout;
            const double lineHeight = layout.lineCount() > 0 ? layout.lineAt(0).height() : 0;
            layout.draw(&painter,
                        QPointF(codeLeft(), rowTop + (StreamingCodeBlockView::kRowHeight - lineHeight) / 2));
        }
    }

private:
    // One row of code as drawn: its tokens in their colours, shaped.
    struct ShapedRow {
        int number = 0;
        // The number as the gutter shows it, in its font as the painter holds it.
        KeptTextLine numberText;
        StreamingLineTokens::Tokens tokens;
        std::unique_ptr<QTextLayout> layout;
        double width = 0;
    };

    static double top(qsizetype row) {
        return StreamingCodeBlockView::kCodePadding +
               static_cast<double>(row) * StreamingCodeBlockView::kRowHeight;
    }
    double codeLeft() const { return gutterWidth_ + 1 + kCodeLeft; }

    ShapedRow shape(int number, const StreamingLineTokens::Tokens& tokens) {
        QString text;
        QList<QTextLayout::FormatRange> formats;
        for (const SyntaxHighlighter::Token& token : tokens) {
            const QString part = CodeSurface::rowText(token.text);
            QTextLayout::FormatRange range{.start = static_cast<int>(text.size()),
                                           .length = static_cast<int>(part.size()),
                                           .format = {}};
            range.format.setForeground(SyntaxHighlighter::color(token.kind, scheme_));
            formats.append(range);
            text += part;
        }
        auto layout = std::make_unique<QTextLayout>(text, codeFont_);
        QTextOption option;
        option.setWrapMode(QTextOption::NoWrap);
        layout->setTextOption(option);
        layout->setFormats(formats);
        layout->setCacheEnabled(true);
        layout->beginLayout();
        QTextLine line = layout->createLine();
        if (line.isValid()) {
            line.setPosition(QPointF(0, 0));
        }
        // A line has its width only once laid out, which the end of the layout does.
        layout->endLayout();
        const double width = line.isValid() ? line.horizontalAdvance() : 0;
        return {.number = number,
                .numberText = KeptTextLine(QString::number(number), gutterFont_.resolve(font()), this),
                .tokens = tokens,
                .layout = std::move(layout),
                .width = width};
    }

    // Shapes the rows of the content, keeping every row whose line and tokens
    // are as they were; gives the first row that changed, or -1.
    qsizetype reshape() {
        std::vector<ShapedRow> previous = std::move(shaped_);
        const int previousFirst = previous.empty() ? 0 : previous.front().number;
        shaped_.clear();
        shaped_.reserve(content_.rows.size());
        qsizetype firstChanged = -1;
        for (std::size_t i = 0; i < content_.rows.size(); ++i) {
            const int number = content_.firstNumber + static_cast<int>(i);
            const auto at = static_cast<qsizetype>(number) - previousFirst;
            if (at >= 0 && std::cmp_less(at, previous.size()) &&
                previous[static_cast<std::size_t>(at)].tokens == content_.rows[i]) {
                shaped_.push_back(std::move(previous[static_cast<std::size_t>(at)]));
                if (at != static_cast<qsizetype>(i) && firstChanged < 0) {
                    firstChanged = static_cast<qsizetype>(i);
                }
                continue;
            }
            shaped_.push_back(shape(number, content_.rows[i]));
            if (firstChanged < 0) {
                firstChanged = static_cast<qsizetype>(i);
            }
        }
        if (firstChanged < 0 && previous.size() != shaped_.size()) {
            firstChanged = static_cast<qsizetype>(std::min(previous.size(), shaped_.size()));
        }
        return firstChanged;
    }

    void relayout() {
        const double oldGutter = gutterWidth_;
        const QSize oldSize = size_;
        const int oldFirst = drawnFirstNumber_;
        const qsizetype firstChanged = reshape();
        drawnFirstNumber_ = content_.firstNumber;
        const int last = content_.firstNumber + static_cast<int>(content_.lines.size()) - 1;
        gutterWidth_ = kGutterLeft +
                       QFontMetricsF(gutterFont_).horizontalAdvance(QString::number(std::max(last, 1))) +
                       kGutterRight;
        double widest = 0;
        for (const ShapedRow& row : shaped_) {
            widest = std::max(widest, row.width);
        }
        const auto rows = std::max(content_.lines.size(), static_cast<qsizetype>(shaped_.size()));
        const double contentHeight = 2 * StreamingCodeBlockView::kCodePadding +
                                     static_cast<double>(rows) * StreamingCodeBlockView::kRowHeight;
        size_ = QSize(static_cast<int>(std::ceil(codeLeft() + widest + 1 + 1.5 + kCodeRight)),
                      static_cast<int>(std::ceil(contentHeight)));
        cursor_->setVisible(content_.showCursor && !shaped_.empty());
        if (!shaped_.empty()) {
            const auto lastRow = static_cast<qsizetype>(shaped_.size() - 1);
            const QSize hint = cursor_->sizeHint();
            cursor_->setGeometry(
                static_cast<int>(codeLeft() + shaped_.back().width + 1),
                static_cast<int>(top(lastRow) + (StreamingCodeBlockView::kRowHeight - hint.height()) / 2),
                hint.width(), hint.height());
        }
        keptWidth_ = std::max(keptWidth_, size_.width());
        resize(std::max(keptWidth_, room_), size_.height());
        if (size_ != oldSize) {
            updateGeometry();
        }
        // The same window and gutter: only the rows from the first changed one
        // need painting again, however wide the longest row now is.
        if (size_.height() == oldSize.height() && gutterWidth_ == oldGutter &&
            content_.firstNumber == oldFirst) {
            if (firstChanged >= 0) {
                const int from = static_cast<int>(std::floor(top(firstChanged)));
                update(QRect(0, from, width(), height() - from));
            }
        } else {
            update();
        }
    }

    StreamingCursorView* cursor_;
    Content content_;
    std::vector<ShapedRow> shaped_;
    int drawnFirstNumber_ = 0;
    QFont gutterFont_;
    QFont codeFont_;
    QColor grey_;
    QColor rule_;
    ColorScheme scheme_ = ColorScheme::dark;
    double gutterWidth_ = 0;
    QSize size_;
    int keptWidth_ = 0;
    int room_ = 0;
};

// The code column's scroll area: as tall as the rows it shows, up to the cap,
// and at a width too narrow for them the sideways scroll bar besides. Its
// height follows the width it is given, so that the block is laid out at its
// final height the first time, not at a default width and again.
class StreamingCodeScroll final : public QScrollArea {
public:
    explicit StreamingCodeScroll(QWidget* parent) : QScrollArea(parent) {
        // At least its rows, and the bar's room besides when the width asks.
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Minimum);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    // The rows changed, and `rowsHeight` is their room now. Most changes
    // only lengthen the last row: the block's layout is asked again only when
    // they change the height it has.
    void fit(int rowsHeight) {
        rowsHeight_ = rowsHeight;
        setVerticalScrollBarPolicy(
            CodeSurface::verticalBarPolicy(widget() ? widget()->height() : 0, rowsHeight_));
        const std::pair fitted{rowsHeight_, heightForWidth(width())};
        if (fitted != fitted_ || !isVisible()) {
            fitted_ = fitted;
            updateGeometry();
        }
    }

    int heightForWidth(int width) const override {
        return CodeSurface::areaHeight(*this, width, {rows().keptWidth(), rows().height()}, rowsHeight_);
    }

    // Without the sideways bar: what holds the block must not keep the room
    // of a bar that its width may never bring. As wide as the rows' text,
    // however wide the room they are stretched to.
    QSize sizeHint() const override {
        // Qt's own bound for what a scroll area asks.
        const int most = 36 * fontMetrics().height();
        return {std::min(most, (2 * frameWidth()) + rows().keptWidth()), rowsHeight_};
    }
    QSize minimumSizeHint() const override { return {QScrollArea::minimumSizeHint().width(), rowsHeight_}; }

protected:
    bool viewportEvent(QEvent* event) override {
        if (event->type() == QEvent::Resize && widget()) {
            rows().setRoom(viewport()->width());
        }
        return QScrollArea::viewportEvent(event);
    }

private:
    // Set as soon as the block is built, before any layout asks.
    StreamingCodeRows& rows() const { return *static_cast<StreamingCodeRows*>(widget()); }

    int rowsHeight_ = 0;
    std::pair<int, int> fitted_{-1, -1};
};

namespace {

void setForeground(QWidget& widget, const QColor& color) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, color);
    widget.setPalette(palette);
}

StreamingLineTokens::Tokenizer highlighterOf(const QString& language) {
    return
        [highlighter = SyntaxHighlighter(language)](QStringView line) { return highlighter.highlight(line); };
}

QFont monospaced(QFont font) {
    font.setFamilies(Typography::codeSmall().families());
    return font;
}

} // namespace

StreamingCodeBlockView::StreamingCodeBlockView(ThemeManager& theme, QString language, QString code,
                                               Options options, QWidget* parent)
    : QFrame(parent), theme_(theme), language_(std::move(language)), code_(std::move(code)),
      isStreaming_(options.isStreaming),
      defaults_(options.defaults ? *options.defaults : UserDefaults::standard()),
      clock_(options.clock ? *options.clock : Clock::system()),
      tokenizerFor_(options.tokenizerFor ? std::move(options.tokenizerFor) : highlighterOf),
      tokens_(tokenizerFor_(language_)) {
    setObjectName(QStringLiteral("StreamingCodeBlockView"));
    // As tall as its width asks, which past its size hint is the room of the
    // sideways bar when a row does not fit.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    build();
    backPlainParts();
    tokens_.refresh(code_);
    applyTheme();
    connect(&theme_, &ThemeManager::changed, this, [this] { applyTheme(); });
}

StreamingCodeBlockView::~StreamingCodeBlockView() = default;

void StreamingCodeBlockView::build() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    header_ = new QWidget(this);
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(14, 9, 14, 9);
    row->setSpacing(0);
    auto* badge = new QHBoxLayout;
    badge->setSpacing(6);
    icon_ = new KeptTextLabel(header_);
    label_ = new KeptTextLabel(header_);
    label_->setObjectName(QStringLiteral("StreamingCodeLanguage"));
    badge->addWidget(icon_);
    badge->addWidget(label_);
    row->addLayout(badge);
    row->addStretch(1);
    auto* live = new QHBoxLayout;
    live->setSpacing(4);
    headerCursor_ = new StreamingCursorView(theme_, 12, 1.5, clock_, header_);
    count_ = new KeptTextLabel(header_);
    count_->setObjectName(QStringLiteral("StreamingCodeLineCount"));
    live->addWidget(headerCursor_);
    live->addWidget(count_);
    row->addLayout(live);
    column->addWidget(header_);

    divider_ = new QFrame(this);
    divider_->setFixedHeight(1);
    column->addWidget(divider_);

    foldRow_ = new QWidget(this);
    auto* foldLine = new QHBoxLayout(foldRow_);
    foldLine->setContentsMargins(0, 4, 0, 4);
    fold_ = new KeptTextLabel(foldRow_);
    fold_->setObjectName(QStringLiteral("StreamingCodeFold"));
    foldLine->addStretch(1);
    foldLine->addWidget(fold_);
    foldLine->addStretch(1);
    column->addWidget(foldRow_);

    scroll_ = new StreamingCodeScroll(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setWidgetResizable(false);
    scroll_->viewport()->setAutoFillBackground(false);
    rows_ = new StreamingCodeRows(theme_, clock_, scroll_);
    scroll_->setWidget(rows_);
    // The scroll area fills what it scrolls with the window's colour; the rows
    // lie on the block's own background.
    rows_->setAutoFillBackground(false);
    column->addWidget(scroll_);
}

void StreamingCodeBlockView::backPlainParts() {
    const auto onFill = [this](const QWidget& part) {
        return [this, &part] { return plainBehind(part, CodeSurface::background(scheme())); };
    };
    const auto onHeader = [this](const QWidget& part) {
        return [this, &part] { return plainBehind(part, CodeSurface::headerBackground(scheme())); };
    };
    // The rows span the block's width: the scroll area's viewport is cut to
    // the plain fill, and until it is they stay see-through.
    const auto rowsFill = [this] {
        return scroll_->viewport()->mask().isEmpty() ? QColor() : CodeSurface::background(scheme());
    };
    new PlainBackdrop(*rows_, rowsFill);
    new PlainBackdrop(rows_->cursor(), rowsFill);
    new PlainBackdrop(*fold_, onFill(*fold_));
    new PlainBackdrop(*headerCursor_, onHeader(*headerCursor_));
    new PlainBackdrop(*count_, onHeader(*count_));
    scroll_->installEventFilter(this);
    scroll_->viewport()->installEventFilter(this);
}

RoundedPanelDrawing StreamingCodeBlockView::panel() const {
    const ColorScheme colors = scheme();
    const ThemeColor border = isStreaming_ ? theme_.palette().effectiveAccent().opacity(0.3F)
                                           : theme_.palette().borderCrisp().opacity(0.4F);
    return {.outline = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75),
            .radius = 12,
            .border = QPen(border.resolved(palette()), isStreaming_ ? 1.5 : 1),
            .fills = {{QRectF(rect()), CodeSurface::background(colors)},
                      {QRectF(header_->geometry()), CodeSurface::headerBackground(colors)},
                      {QRectF(divider_->geometry()),
                       theme_.palette().effectiveAccent().opacity(0.15F).resolved(palette())}}};
}

void StreamingCodeBlockView::clipCodeToPanel() {
    plainInside_ = panel().plainInside();
    QWidget& viewport = *scroll_->viewport();
    const QRect at(viewport.mapTo(this, QPoint()), viewport.size());
    const QRegion inside = (plainInside_ & at).translated(-at.topLeft());
    // An empty mask is none at all: the rows would reach the border.
    if (inside.isEmpty()) {
        viewport.clearMask();
    } else if (inside != viewport.mask()) {
        viewport.setMask(inside);
    }
}

QColor StreamingCodeBlockView::plainBehind(const QWidget& widget, const QColor& fill) const {
    const QRect at(widget.mapTo(this, QPoint()), widget.size());
    return !at.isEmpty() && (QRegion(at) - plainInside_).isEmpty() ? fill : QColor();
}

void StreamingCodeBlockView::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    clipCodeToPanel();
}

bool StreamingCodeBlockView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize) {
        clipCodeToPanel();
    }
    return QFrame::eventFilter(watched, event);
}

ColorScheme StreamingCodeBlockView::scheme() const {
    return codeColorScheme(theme_, palette());
}

void StreamingCodeBlockView::applyTheme() {
    if (applyingTheme_) {
        return;
    }
    applyingTheme_ = true;
    const ColorScheme colors = scheme();
    const AppContentSize size = theme_.contentSize();
    const QColor violet = CodeSurface::violet(colors);
    const QColor grey = CodeSurface::grey(colors);
    QFont iconFont = Typography::codeSmall();
    iconFont.setPointSizeF(10);
    iconFont.setWeight(QFont::DemiBold);
    icon_->setFont(iconFont);
    setForeground(*icon_, violet);
    label_->setFont(monospaced(Typography::captionSmallSemibold()));
    setForeground(*label_, violet);
    showLanguage();
    count_->setFont(monospaced(Typography::captionSmallMedium()));
    setForeground(*count_, theme_.palette().textMuted().resolved(palette()));
    fold_->setFont(Typography::codeMicro());
    setForeground(*fold_, grey);
    QColor rule = violet;
    rule.setAlphaF(violet.alphaF() * 0.15F);
    rows_->setStyle(Typography::resolveCodeFont(CodeSurface::gutterFontSize(size), defaults_),
                    Typography::resolveCodeFont(CodeSurface::codeFontSize(size), defaults_), grey, rule,
                    colors);
    applyingTheme_ = false;
    showCode();
    // The frame's colours; growth of the code repaints only what it moves.
    update();
}

void StreamingCodeBlockView::setLanguage(const QString& language) {
    if (language == language_) {
        return;
    }
    language_ = language;
    tokens_ = StreamingLineTokens(tokenizerFor_(language_));
    tokens_.refresh(code_);
    showLanguage();
    // Every row's colours may differ.
    showCode();
}

// The language stays while the code grows: its icon and elided name change
// only with it and with the fonts.
void StreamingCodeBlockView::showLanguage() {
    icon_->setText(CodeSurface::iconGlyph(iconKey()));
    label_->setText(QFontMetrics(label_->font()).elidedText(labelText(), Qt::ElideRight, 240));
}

void StreamingCodeBlockView::setCode(const QString& code) {
    if (code == code_) {
        return;
    }
    code_ = code;
    tokens_.update(code_);
    showCode();
}

QStringList StreamingCodeBlockView::visibleLines() const {
    QStringList shown;
    const qsizetype count = lineCount();
    for (qsizetype i = isStreaming_ ? std::max<qsizetype>(0, count - kVisibleLines) : 0; i < count; ++i) {
        shown.append(tokens_.line(i).toString());
    }
    return shown;
}

std::vector<StreamingLineTokens::Tokens> StreamingCodeBlockView::visibleTokens() const {
    const auto& all = tokens_.tokens();
    if (isStreaming_ && all.size() > kVisibleLines) {
        return {all.end() - kVisibleLines, all.end()};
    }
    return all;
}

int StreamingCodeBlockView::firstLineNumber() const {
    return isStreaming_ && lineCount() > kVisibleLines ? lineCount() - (kVisibleLines - 1) : 1;
}

QString StreamingCodeBlockView::foldText() const {
    if (!isStreaming_ || lineCount() <= kVisibleLines) {
        return {};
    }
    return QString::number(lineCount() - kVisibleLines) + QStringLiteral(" lines above");
}

QString StreamingCodeBlockView::lineCountText() const {
    return isStreaming_ ? QString::number(lineCount()) + QStringLiteral(" lines") : QString();
}

QString StreamingCodeBlockView::labelText() const {
    return CodeBlockView::labelText(language_);
}

QString StreamingCodeBlockView::iconKey() const {
    return CodeBlockView::languageIcon(language_);
}

int StreamingCodeBlockView::codeAreaHeight() const {
    const double rows = static_cast<double>(visibleLines().size());
    return static_cast<int>(
        std::ceil(std::min(CodeSurface::kMaximumCodeHeight, kRowHeight * rows + 2 * kCodePadding)));
}

int StreamingCodeBlockView::cursorRow() const {
    return isStreaming_ ? static_cast<int>(visibleTokens().size()) - 1 : -1;
}

void StreamingCodeBlockView::showCode() {
    headerCursor_->setVisible(isStreaming_);
    count_->setVisible(isStreaming_);
    count_->setText(lineCountText());
    const QString fold = foldText();
    foldRow_->setVisible(!fold.isEmpty());
    fold_->setText(QStringLiteral("\u22EF  ") + fold);
    rows_->setContent({.lines = visibleLines(),
                       .rows = visibleTokens(),
                       .firstNumber = firstLineNumber(),
                       .showCursor = isStreaming_});
    scroll_->fit(codeAreaHeight());
}

void StreamingCodeBlockView::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    tokens_.refresh(code_);
    showCode();
}

void StreamingCodeBlockView::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        applyTheme();
    }
}

void StreamingCodeBlockView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    panel().paint(painter, event->rect());
}

} // namespace tolva

#include "moc_streaming_code_block_view.cpp"
