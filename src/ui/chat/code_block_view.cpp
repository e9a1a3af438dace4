/*
 * Shows one code block as a rounded panel with a header, a code column with line numbers and, when
 * needed, a run panel and an apply bar. Presses reach the view's CodeBlockActions, a run by way of
 * a confirmation dialog, and its signals come back to showCopyState(), showRunState() and
 * showApplyState(), which redraw from what the actions then report. applyTheme() sets fonts and
 * colours and ends in refreshCode(), which refills the text area at the row height read from the
 * settings. The text area has a transparent base, as the panel behind it is drawn in paintEvent().
 */
#include "ui/chat/code_block_view.h"

#include "ui/chat/block_text_view.h"
#include "ui/chat/code_run_confirmation.h"
#include "ui/chat/kept_text_label.h"
#include "ui/chat/message_row_style.h"
#include "ui/chat/syntax_highlighter.h"
#include "ui/kit/color.h"
#include "ui/kit/rounded_panel_drawing.h"
#include "ui/kit/scale_button_style.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"

#include <QAbstractScrollArea>
#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cmath>

namespace tolva {

// Zero keeps the struct's own defaults. Other values are held between 0 and 10, and the row height
// is 14 plus the held value: 6 gives paragraph 6, item 4.02 and rows of 20; 25 is cut to 10 and
// gives 10, 6.7 and 24; -3 gives 0, 0 and 14.
LineSpacing LineSpacing::fromValue(double value) {
    LineSpacing spacing;
    if (value == 0) {
        return spacing;
    }
    spacing.paragraph = std::clamp(value, 0.0, 10.0);
    spacing.item = value < 0 ? 0 : std::min(value, 10.0) * 0.67;
    spacing.codeRowHeight = value < 0 ? 14 : 14 + std::min(value, 10.0);
    return spacing;
}

// A number wins over a word under the same key. "tight" counts as 1 and so gives rows of 15,
// "relaxed" as 6 with rows of 20; a missing or unknown word counts as 0 and leaves the defaults.
LineSpacing LineSpacing::read(const UserDefaults& defaults) {
    static const QString key = QStringLiteral("LineSpacing");
    if (const std::optional<double> number = defaults.number(key)) {
        return fromValue(*number);
    }
    const QString word = defaults.string(key).value_or(QString());
    if (word == u"tight") {
        return fromValue(1);
    }
    if (word == u"relaxed") {
        return fromValue(6);
    }
    return fromValue(0);
}

ColorScheme codeColorScheme(const ThemeManager& theme, const QPalette& windowPalette) {
    if (const std::optional<ColorScheme> scheme = theme.colorScheme()) {
        return *scheme;
    }
    return windowPalette.color(QPalette::Window).lightnessF() < 0.5 ? ColorScheme::dark : ColorScheme::light;
}

namespace CodeSurface {

QColor background(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? QColor::fromRgbF(0.078F, 0.078F, 0.098F)
                                       : QColor::fromRgbF(0.96F, 0.96F, 0.98F);
}

QColor headerBackground(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? QColor::fromRgbF(0.102F, 0.102F, 0.129F)
                                       : QColor::fromRgbF(0.92F, 0.92F, 0.95F);
}

QColor grey(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? QColor::fromRgbF(0.4F, 0.4F, 0.5F)
                                       : QColor::fromRgbF(0.6F, 0.6F, 0.7F);
}

QColor violet(ColorScheme scheme) {
    return QColor::fromRgbF(0.561F, 0.337F, 1.0F, scheme == ColorScheme::dark ? 0.85F : 1.0F);
}

double gutterFontSize(AppContentSize size) {
    return 12 * textScale(size);
}

double codeFontSize(AppContentSize size) {
    return 13 * textScale(size);
}

// Characters that QTextCursor would turn into a new block or line; in the code
// view they would shift the rows against the gutter's numbers.
QString rowText(const QString& line) {
    QString text = line;
    for (QChar& c : text) {
        if (c == u'\r' || c == u'\n' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
            c = u' ';
        }
    }
    return text;
}

int areaHeight(const QAbstractScrollArea& area, int width, QSize content, int rowsHeight, int leftMargin) {
    int room = width - 2 * area.frameWidth() - leftMargin;
    if (content.height() > rowsHeight && area.verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff) {
        room -= area.verticalScrollBar()->sizeHint().width();
    }
    const bool sideways =
        content.width() > room && area.horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
    return rowsHeight + (sideways ? area.horizontalScrollBar()->sizeHint().height() : 0);
}

// Switched off outright when everything fits, so that the few pixels taken by a sideways bar
// cannot bring a vertical one. areaHeight() reads the same policy.
Qt::ScrollBarPolicy verticalBarPolicy(double content, double room) {
    return content > room ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
}

// Second half of the lookup that languageIcon() begins: "rust" gives the key "gearshape" there and
// the gear sign here. A new key in that table needs a row here too, or it falls back to "</>".
QString iconGlyph(const QString& key) {
    static const std::array<std::pair<QStringView, QStringView>, 11> glyphs{{
        {u"swift", u"\u2726"},
        {u"curlybraces", u"{}"},
        {u"paintbrush", u"\u270E"},
        {u"doc.text", u"\u2261"},
        {u"terminal", u">_"},
        {u"gearshape", u"\u2699"},
        {u"cylinder", u"\u2263"},
        {u"text.alignleft", u"\u00B6"},
        {u"diamond", u"\u25C6"},
        {u"cup.and.saucer", u"\u2615"},
        {u"chevron.left.forwardslash.chevron.right", u"</>"},
    }};
    for (const auto& [name, glyph] : glyphs) {
        if (name == key) {
            return glyph.toString();
        }
    }
    return QStringLiteral("</>");
}

} // namespace CodeSurface

namespace {

QColor resolvedToken(const ThemeColor& color, const QWidget& widget) {
    return color.resolved(widget.palette());
}

void setForeground(QWidget& widget, const QColor& color) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    palette.setColor(QPalette::Text, color);
    widget.setPalette(palette);
}

QLabel* plainText(const QString& text, QWidget* parent) {
    auto* label = new KeptTextLabel(parent);
    label->setText(text);
    return label;
}

// The applied or rejected state of the apply bar: a mark, its word and, for
// an applied change, the Undo button after them.
struct ApplyOutcome {
    QWidget* group;
    // Given back so that the caller can add a button after the text; buildApplyBar() does so with
    // Undo.
    QHBoxLayout* row;
    QLabel* mark;
    QLabel* text;
};

ApplyOutcome applyOutcome(const QString& mark, const QString& text, QWidget* parent) {
    auto* group = new QWidget(parent);
    auto* row = new QHBoxLayout(group);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    QLabel* markLabel = plainText(mark, group);
    QLabel* textLabel = plainText(text, group);
    textLabel->setFont(Typography::captionSmallSemibold());
    row->addWidget(markLabel);
    row->addWidget(textLabel);
    return {group, row, markLabel, textLabel};
}

QToolButton* textButton(const QString& text, const QString& accessibleName, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setAccessibleName(accessibleName);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Reached with the Tab key, while a click does not take the keyboard focus, so the code area
    // keeps the focus it had.
    button->setFocusPolicy(Qt::TabFocus);
    return button;
}

} // namespace

// The numbers beside the code, one per row, and the thin rule after them. It
// follows the code's vertical scrolling and stays put when it scrolls sideways.
class CodeGutter final : public QWidget {
public:
    static constexpr int kLeftPadding = 10;
    static constexpr int kRightPadding = 8;
    static constexpr int kRuleInset = 6;

    CodeGutter(QTextEdit& area) : QWidget(&area), area_(area) {
        // Presses and wheel turns over the numbers fall through to the text area beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    void setStyle(const QFont& font, const QColor& numbers, const QColor& rule) {
        setFont(font);
        shapedNumbers_.clear();
        numbers_ = numbers;
        rule_ = rule;
        update();
    }

    int preferredWidth() const {
        // Measured with nines, one for each digit of the highest number: 120 rows take the width
        // of "999" plus 10, 8 and the rule's single pixel. The width therefore jumps at 10, 100
        // and 1000 rows, and the text area has to set its margins again.
        const int count = std::max(1, area_.document()->blockCount());
        const int digits = static_cast<int>(QString::number(count).size());
        return kLeftPadding + QFontMetrics(font()).horizontalAdvance(QString(digits, u'9')) + kRightPadding +
               1;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(numbers_);
        const QTextDocument* document = area_.document();
        const QAbstractTextDocumentLayout* layout = document->documentLayout();
        // The layout's rectangles are in document coordinates. Taking off the scroll offset gives
        // viewport coordinates, which are the gutter's own too, as layoutGutter() gives it the
        // viewport's top and height.
        const int offset = area_.verticalScrollBar()->value();
        QTextBlock block = firstVisibleBlock(*document, offset);
        for (int number = block.blockNumber() + 1; block.isValid(); block = block.next(), ++number) {
            const QRectF row = layout->blockBoundingRect(block).translated(0, -offset);
            if (row.bottom() < 0) {
                continue;
            }
            // Blocks come in order from top to bottom, so the ones after this are out of sight as
            // well.
            if (row.top() > height()) {
                break;
            }
            numberText(number).draw(painter, QRectF(0, row.top(), width() - kRightPadding - 1, row.height()),
                                    Qt::AlignRight | Qt::AlignVCenter);
        }
        painter.fillRect(QRectF(width() - 1, kRuleInset, 1, std::max(0, height() - 2 * kRuleInset)), rule_);
    }

    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::FontChange) {
            shapedNumbers_.clear();
        }
        QWidget::changeEvent(event);
    }

private:
    // Shaped once per font, as the gutter repaints with every scroll step.
    const KeptTextLine& numberText(int number) {
        // Row numbers start at 1 and indices at 0. The list grows to the highest number painted so
        // far, with empty entries for rows not yet seen. The reference returned below holds until
        // the list grows or is cleared, so the caller uses it at once.
        const auto index = static_cast<std::size_t>(number - 1);
        if (shapedNumbers_.size() <= index) {
            shapedNumbers_.resize(index + 1);
        }
        std::optional<KeptTextLine>& shaped = shapedNumbers_[index];
        const QString text = QString::number(number);
        if (!shaped || !shaped->matches(text, font(), *this)) {
            shaped.emplace(text, font(), this);
        }
        return *shaped;
    }

    // Every row is one fixed height, so the row at the top of the viewport is
    // found by arithmetic rather than by visiting every row above it, which
    // for a long block made each paint near its end cost the whole block.
    static QTextBlock firstVisibleBlock(const QTextDocument& document, int offset) {
        const QAbstractTextDocumentLayout* layout = document.documentLayout();
        const QRectF first = layout->blockBoundingRect(document.begin());
        // At or above the first row there is nothing to skip, and a height of zero must not reach
        // the division below.
        if (first.height() <= 0 || offset <= first.top()) {
            return document.begin();
        }
        // With the first row at 10 and rows of 17, an offset of 180 gives (180 - 10) / 17 = 10:
        // the block with index 10, whose top is exactly 180 and whose number is 11.
        const int estimate = static_cast<int>((offset - first.top()) / first.height());
        // Held to the last block, as an offset past the rows would name one that does not exist
        // and findBlockByNumber() would give an invalid block.
        QTextBlock block = document.findBlockByNumber(std::min(estimate, document.blockCount() - 1));
        // A row taller than the first would put the estimate past the top.
        while (block.previous().isValid() && layout->blockBoundingRect(block).top() > offset) {
            block = block.previous();
        }
        return block;
    }

    QTextEdit& area_;
    QColor numbers_;
    QColor rule_;
    std::vector<std::optional<KeptTextLine>> shapedNumbers_;
};

// The scrolling code column: a read-only, selectable document of one block per
// line, every block exactly one row high.
class CodeTextArea final : public QTextEdit {
public:
    static constexpr int kPadding = 10;

    explicit CodeTextArea(QWidget* parent) : QTextEdit(parent), gutter_(new CodeGutter(*this)) {
        setReadOnly(true);
        setAcceptRichText(false);
        setUndoRedoEnabled(false);
        setLineWrapMode(QTextEdit::NoWrap);
        setFrameShape(QFrame::NoFrame);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // Its height follows the width it is given (a line too long for it
        // brings the sideways bar), so that the block is laid out at its
        // final height the first time, not at a default width and again. At
        // least its rows, and the bar's room besides when the width asks.
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Minimum);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        document()->setDocumentMargin(kPadding);
        // Neither the viewport nor the base colour may cover the panel that CodeBlockView paints
        // behind them.
        viewport()->setAutoFillBackground(false);
        QPalette transparent = palette();
        transparent.setColor(QPalette::Base, Qt::transparent);
        setPalette(transparent);
    }

    void setLines(const QStringList& lines, double rowHeight) {
        // Stored before anything else, since rowsHeight() and the size hints compute from these
        // two numbers rather than from the laid-out document.
        rowHeight_ = rowHeight;
        lineCount_ = static_cast<int>(lines.size());
        setVerticalScrollBarPolicy(CodeSurface::verticalBarPolicy(lineCount_ * rowHeight_ + 2 * kPadding,
                                                                  CodeSurface::kMaximumCodeHeight));
        QTextDocument* doc = document();
        doc->clear();
        QTextCursor cursor(doc);
        QTextBlockFormat row;
        row.setLineHeight(rowHeight, QTextBlockFormat::FixedHeight);
        // One edit: the document is laid out and highlighted once for all the
        // lines, not again after each of them.
        cursor.beginEditBlock();
        // An emptied document still has one block. It takes the first line, so its format is set
        // here and a block is inserted only before the later lines; block count and line count
        // then agree, as the gutter's numbers need.
        cursor.setBlockFormat(row);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0) {
                cursor.insertBlock(row);
            }
            cursor.insertText(CodeSurface::rowText(lines[i]));
        }
        cursor.endEditBlock();
        keepShapedText(*doc);
        // The view's own cursor moved on with the text to its end, and the view
        // keeps its cursor in sight: it would show the end of the last line.
        setTextCursor(QTextCursor(doc));
        // The number of rows may have gained or lost a digit, so the margin kept free for the
        // gutter is measured again.
        setViewportMargins(gutter_->preferredWidth(), 0, 0, 0);
        layoutGutter();
        updateGeometry();
    }

    void setGutterStyle(const QFont& font, const QColor& numbers, const QColor& rule) {
        gutter_->setStyle(font, numbers, rule);
        // A new font changes the width of the digits, so margin, gutter and height follow.
        setViewportMargins(gutter_->preferredWidth(), 0, 0, 0);
        layoutGutter();
        updateGeometry();
    }

    // Lines times row height plus the padding, at most the cap.
    int rowsHeight() const {
        // Three rows of 17 with the padding of 10 above and below make 71. Fractions are rounded
        // up, so 37.5 becomes 38 and the last row is not cut.
        const double content = lineCount_ * rowHeight_ + 2 * kPadding;
        return static_cast<int>(std::ceil(std::min(content, CodeSurface::kMaximumCodeHeight)));
    }

    int heightForWidth(int width) const override {
        // The document is laid out without wrapping, so its size is the same at
        // every width; asking for it lays out what is not laid out yet.
        const QSize content = document()->documentLayout()->documentSize().toSize();
        return CodeSurface::areaHeight(*this, width, content, rowsHeight(), gutter_->preferredWidth());
    }

    // Without the sideways bar: what holds the block must not keep the room
    // of a bar that its width may never bring.
    QSize sizeHint() const override { return {QTextEdit::sizeHint().width(), rowsHeight()}; }
    QSize minimumSizeHint() const override { return {QTextEdit::minimumSizeHint().width(), rowsHeight()}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QTextEdit::resizeEvent(event);
        layoutGutter();
    }

    void scrollContentsBy(int dx, int dy) override {
        QTextEdit::scrollContentsBy(dx, dy);
        // The gutter is a sibling of the viewport, not a part of it, so scrolling does not move
        // its pixels; it must paint the new numbers itself.
        gutter_->update();
    }

private:
    void layoutGutter() {
        const QRect contents = contentsRect();
        // As high as the viewport, not the whole area, so the numbers stop above the sideways bar.
        gutter_->setGeometry(contents.left(), contents.top(), gutter_->preferredWidth(),
                             viewport()->height());
        gutter_->update();
    }

    CodeGutter* gutter_;
    double rowHeight_ = 17;
    int lineCount_ = 1;
};

// The actions object is a child of the view and fills in missing services itself; `defaults_` and
// `clock_` make the same choice here for the view's own use. The widgets are created first, then
// the signals are connected, and applyTheme() comes last because it styles the widgets and fills
// in the code.
CodeBlockView::CodeBlockView(ThemeManager& theme, Source source, CodeBlockServices services, QWidget* parent)
    : QFrame(parent), theme_(theme),
      actions_(new CodeBlockActions(std::move(source.language), std::move(source.code),
                                    std::move(source.filePath), std::move(source.blockId), services, this)),
      defaults_(services.defaults ? *services.defaults : UserDefaults::standard()),
      clock_(services.clock ? *services.clock : Clock::system()) {
    setObjectName(QStringLiteral("CodeBlockView"));
    // As tall as its width asks, which past its size hint is the room of the
    // sideways bar when a line does not fit.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    buildHeader();
    column->addWidget(header_);
    divider_ = new QFrame(this);
    divider_->setFixedHeight(1);
    column->addWidget(divider_);

    codeArea_ = new CodeTextArea(this);
    codeArea_->setAccessibleName(QStringLiteral("Code"));
    // The dark scheme is only a starting value; applyTheme() sets the real one before the
    // constructor ends.
    highlighter_ = new CodeSyntaxHighlighter(codeArea_->document(), actions_->language(), ColorScheme::dark);
    column->addWidget(codeArea_);

    // Decided once, as the actions never change path or id after construction. Later code tests
    // `applyBar_` before it touches the bar's widgets.
    if (actions_->hasApplyBar()) {
        buildApplyBar();
        column->addWidget(applyDivider_);
        column->addWidget(applyBar_);
    }

    connect(actions_, &CodeBlockActions::copiedChanged, this, [this] { showCopyState(); });
    connect(actions_, &CodeBlockActions::applyStateChanged, this, [this] { showApplyState(); });
    connect(actions_, &CodeBlockActions::runStateChanged, this, [this] { showRunState(); });
    connect(&theme_, &ThemeManager::changed, this, [this] { applyTheme(); });
    applyTheme();
}

CodeBlockView::~CodeBlockView() = default;

void CodeBlockView::buildHeader() {
    header_ = new QWidget(this);
    header_->setObjectName(QStringLiteral("CodeBlockHeader"));
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(14, 9, 14, 9);
    row->setSpacing(0);

    auto* badge = new QHBoxLayout;
    badge->setSpacing(6);
    // Icon, language and Copy texts are left empty here; refreshCode() and showCopyState() fill
    // them in.
    icon_ = plainText(QString(), header_);
    label_ = plainText(QString(), header_);
    label_->setObjectName(QStringLiteral("CodeBlockLanguage"));
    badge->addWidget(icon_);
    badge->addWidget(label_);
    row->addLayout(badge);
    row->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    runButton_ = textButton(QStringLiteral("\u25B6 Run"), QStringLiteral("Run command"), header_);
    runButton_->setObjectName(QStringLiteral("CodeBlockRun"));
    runButton_->setToolTip(QStringLiteral("Run this command in the project folder"));
    // Goes to the view, not straight to the actions, so that the confirmation comes between the
    // press and the run.
    connect(runButton_, &QToolButton::clicked, this, &CodeBlockView::requestRun);
    openButton_ = textButton(QStringLiteral("Open"), QStringLiteral("Open in Editor"), header_);
    openButton_->setObjectName(QStringLiteral("CodeBlockOpen"));
    connect(openButton_, &QToolButton::clicked, actions_, [this] { (void)actions_->openScratchFile(); });
    copyButton_ = textButton(QString(), QString(), header_);
    copyButton_->setObjectName(QStringLiteral("CodeBlockCopy"));
    connect(copyButton_, &QToolButton::clicked, actions_, &CodeBlockActions::copyToClipboard);
    for (QToolButton* button : {runButton_, openButton_, copyButton_}) {
        ScaleButtonStyle::apply(*button, clock_);
        buttons->addWidget(button);
    }
    row->addLayout(buttons);
}

// Made with the first run: an answer holds many code blocks, and few of them
// are ever run.
void CodeBlockView::buildRunPanel() {
    runPanel_ = new QWidget(this);
    runPanel_->setObjectName(QStringLiteral("CodeBlockRunPanel"));
    auto* column = new QVBoxLayout(runPanel_);
    column->setContentsMargins(14, 8, 14, 10);
    column->setSpacing(6);
    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(8);
    runStatus_ = plainText(QString(), runPanel_);
    runStatus_->setObjectName(QStringLiteral("CodeBlockRunStatus"));
    runStatus_->setFont(Typography::captionSmallSemibold());
    statusRow->addWidget(runStatus_);
    statusRow->addStretch(1);
    stopButton_ = textButton(QStringLiteral("\u25A0 Stop"), QStringLiteral("Stop command"), runPanel_);
    stopButton_->setObjectName(QStringLiteral("CodeBlockStop"));
    stopButton_->setFont(Typography::captionSmallMedium());
    ScaleButtonStyle::apply(*stopButton_, clock_);
    connect(stopButton_, &QToolButton::clicked, actions_, &CodeBlockActions::stopRun);
    statusRow->addWidget(stopButton_);
    column->addLayout(statusRow);

    // Command output is outside text: plain, read-only, and scrolled rather than
    // stretching the answer.
    runOutput_ = new QPlainTextEdit(runPanel_);
    runOutput_->setObjectName(QStringLiteral("CodeBlockRunOutput"));
    runOutput_->setReadOnly(true);
    runOutput_->setFrameShape(QFrame::NoFrame);
    runOutput_->setLineWrapMode(QPlainTextEdit::NoWrap);
    runOutput_->viewport()->setAutoFillBackground(false);
    column->addWidget(runOutput_);
    runPanel_->hide();
    auto* blockColumn = static_cast<QVBoxLayout*>(layout());
    // layout() is the column made in the constructor, hence the cast. Placed by index right after
    // the code area, the panel stands above the apply bar when there is one.
    blockColumn->insertWidget(blockColumn->indexOf(codeArea_) + 1, runPanel_);
}

void CodeBlockView::requestRun() {
    if (!actions_->canRun() || actions_->isRunning()) {
        return;
    }
    // A dialog is already open for this block, so a second press brings it forward instead of
    // asking twice.
    if (confirmation_) {
        confirmation_->raise();
        confirmation_->activateWindow();
        return;
    }
    confirmation_ = new CodeRunConfirmation(actions_->code(), actions_->runFolder(), window());
    // open() returns at once, so the decision arrives through this signal. runInTerminal() tests
    // again whether the block may run, since the language or the run state can change while the
    // dialog is open.
    connect(confirmation_, &QDialog::accepted, actions_, &CodeBlockActions::runInTerminal);
    confirmation_->open();
}

void CodeBlockView::showRunState() {
    const bool running = actions_->isRunning();
    const std::optional<CodeRunOutcome>& outcome = actions_->lastRun();
    runButton_->setEnabled(!running);
    if (!runPanel_) {
        if (!running && !outcome) {
            return;
        }
        buildRunPanel();
    }
    runPanel_->setVisible(running || outcome.has_value());
    stopButton_->setVisible(running);
    if (running) {
        runStatus_->setText(QStringLiteral("Running\u2026"));
        // The last run's output must not stand under the word "Running".
        runOutput_->clear();
        runOutput_->hide();
    } else if (outcome) {
        runStatus_->setText(outcome->statusText());
        runOutput_->setPlainText(outcome->text);
        runOutput_->setVisible(!outcome->text.isEmpty());
    }
    // Comes before the measuring below, as it sets the font whose line spacing is used there.
    styleRunPanel();
    // As tall as the output, up to half the code area's cap; longer output scrolls.
    const int lines = static_cast<int>(runOutput_->toPlainText().count(u'\n')) + 1;
    // With a spacing of 16, a margin of 4 and a bar 15 high, output with two line breaks counts as
    // three lines and needs 48 + 8 + 15 = 71. The bar's height is kept free whether or not it
    // shows.
    const int height = lines * runOutput_->fontMetrics().lineSpacing() +
                       static_cast<int>(2 * runOutput_->document()->documentMargin()) +
                       runOutput_->horizontalScrollBar()->sizeHint().height();
    runOutput_->setFixedHeight(std::min(height, static_cast<int>(CodeSurface::kMaximumCodeHeight / 2)));
    updateGeometry();
}

void CodeBlockView::styleRunPanel() {
    if (!runPanel_) {
        return;
    }
    const ColorScheme colors = scheme();
    const std::optional<CodeRunOutcome>& outcome = actions_->lastRun();
    QColor status = resolvedToken(theme_.palette().textSecondary(), *this);
    // Green stands for an exit status of 0. A stopped run keeps the secondary colour of a running
    // one; other exit statuses, refusals and failed starts are red.
    if (!actions_->isRunning() && outcome) {
        if (outcome->kind == CodeRunOutcome::Kind::exited && outcome->exitStatus == 0) {
            status = Color::accentGreen().resolved(palette());
        } else if (outcome->kind != CodeRunOutcome::Kind::stopped) {
            status = SystemColor::red();
        }
    }
    setForeground(*runStatus_, status);
    setForeground(*stopButton_, SystemColor::red());
    runOutput_->setFont(
        Typography::resolveCodeFont(CodeSurface::gutterFontSize(theme_.contentSize()), defaults_));
    QPalette output = runOutput_->palette();
    output.setColor(QPalette::Base, Qt::transparent);
    // QColor::lighter() darkens with a factor under 100, so 60 moves the grey away from the light
    // surface and 160 moves it away from the dark one.
    output.setColor(QPalette::Text,
                    CodeSurface::grey(colors).lighter(colors == ColorScheme::dark ? 160 : 60));
    runOutput_->setPalette(output);
}

// Puts the three groups, applied, rejected and pending, into one row; showApplyState() shows the
// one that fits the bar state. Labels whose colour follows the theme are collected in
// `mutedLabels_` and `greenLabels_`, so a label added here must join one of them to be recoloured
// by applyTheme().
void CodeBlockView::buildApplyBar() {
    applyDivider_ = new QFrame(this);
    applyDivider_->setFixedHeight(1);
    applyBar_ = new QWidget(this);
    applyBar_->setObjectName(QStringLiteral("CodeBlockApplyBar"));
    auto* row = new QHBoxLayout(applyBar_);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(8);

    // The path is the creator's, not the model's, but is still shown verbatim.
    const QString path = actions_->filePath().value_or(QString());
    fileLabel_ = plainText(QString(), applyBar_);
    fileLabel_->setObjectName(QStringLiteral("CodeBlockFilePath"));
    fileLabel_->setFont(Typography::codeMicro());
    // Shortened in the middle to 360 pixels, so that the start of the path and the file name both
    // stay readable.
    fileLabel_->setText(QStringLiteral("\u2261 ") +
                        QFontMetrics(Typography::codeMicro()).elidedText(path, Qt::ElideMiddle, 360));
    mutedLabels_.append(fileLabel_);
    row->addWidget(fileLabel_);
    row->addStretch(1);

    errorLabel_ = plainText(QString(), applyBar_);
    errorLabel_->setObjectName(QStringLiteral("CodeBlockApplyError"));
    errorLabel_->setFont(Typography::micro());
    setForeground(*errorLabel_, Qt::red);
    row->addWidget(errorLabel_);

    const ApplyOutcome applied = applyOutcome(QStringLiteral("\u2714"), QStringLiteral("Applied"), applyBar_);
    appliedGroup_ = applied.group;
    greenLabels_ = {applied.mark, applied.text};
    undoButton_ = textButton(QStringLiteral("Undo"), QStringLiteral("Undo"), appliedGroup_);
    undoButton_->setObjectName(QStringLiteral("CodeBlockUndo"));
    undoButton_->setFont(Typography::captionSmallMedium());
    connect(undoButton_, &QToolButton::clicked, actions_, &CodeBlockActions::undoApply);
    applied.row->addWidget(undoButton_);
    row->addWidget(appliedGroup_);

    const ApplyOutcome rejected =
        applyOutcome(QStringLiteral("\u2716"), QStringLiteral("Rejected"), applyBar_);
    rejectedGroup_ = rejected.group;
    mutedLabels_.append(rejected.mark);
    mutedLabels_.append(rejected.text);
    row->addWidget(rejectedGroup_);

    pendingGroup_ = new QWidget(applyBar_);
    auto* pending = new QHBoxLayout(pendingGroup_);
    pending->setContentsMargins(0, 0, 0, 0);
    pending->setSpacing(8);
    rejectButton_ = textButton(QStringLiteral("\u2715 Reject"), QStringLiteral("Reject"), pendingGroup_);
    rejectButton_->setObjectName(QStringLiteral("CodeBlockReject"));
    rejectButton_->setFont(Typography::captionSmallMedium());
    connect(rejectButton_, &QToolButton::clicked, actions_, &CodeBlockActions::rejectCode);
    applyButton_ = textButton(QStringLiteral("\u2713 Apply"), QStringLiteral("Apply"), pendingGroup_);
    applyButton_->setObjectName(QStringLiteral("CodeBlockApply"));
    applyButton_->setFont(Typography::captionSmallSemibold());
    connect(applyButton_, &QToolButton::clicked, actions_, &CodeBlockActions::applyCode);
    // Undo stays plain: only the two choices of a pending block answer a press.
    for (QToolButton* button : {rejectButton_, applyButton_}) {
        ScaleButtonStyle::apply(*button, clock_);
        pending->addWidget(button);
    }
    row->addWidget(pendingGroup_);
}

void CodeBlockView::setContent(const QString& language, const QString& code) {
    // Compared before the actions take the new values, after which the difference could no longer
    // be seen. An unchanged block returns early and keeps its selection, which a refill would
    // clear.
    const bool languageChanged = language != actions_->language();
    if (!languageChanged && code == actions_->code()) {
        return;
    }
    actions_->setContent(language, code);
    if (languageChanged) {
        // Set before refreshCode() refills the document, so that the new lines are coloured by the
        // new language's rules.
        highlighter_->setLanguage(language);
    }
    refreshCode();
}

QStringList CodeBlockView::lines(const QString& code) {
    // An empty block gives one empty line, and a final line break gives an empty last line: "a\n"
    // becomes "a" and "". The result is therefore never empty. A "\n" right after a "\r" does not
    // split; rowText() later turns both into spaces.
    QStringList result;
    qsizetype start = 0;
    for (qsizetype i = 0; i < code.size(); ++i) {
        if (code[i] == u'\n' && (i == 0 || code[i - 1] != u'\r')) {
            result.append(code.sliced(start, i - start));
            start = i + 1;
        }
    }
    result.append(code.sliced(start));
    return result;
}

QString CodeBlockView::labelText(QStringView language) {
    return language.isEmpty() ? QStringLiteral("code") : language.toString().toLower();
}

// Maps a language tag to an icon name, which iconGlyph() then turns into a sign. Names in the
// table are in lower case because the tag is lowered first: "Kotlin" finds "cup.and.saucer". Tags
// that are not listed, such as "fish", get the same icon as an untagged block.
QString CodeBlockView::languageIcon(QStringView language) {
    static const std::array<std::pair<QStringView, QStringView>, 37> icons{{
        {u"swift", u"swift"},
        {u"python", u"chevron.left.forwardslash.chevron.right"},
        {u"py", u"chevron.left.forwardslash.chevron.right"},
        {u"javascript", u"curlybraces"},
        {u"js", u"curlybraces"},
        {u"typescript", u"curlybraces"},
        {u"ts", u"curlybraces"},
        {u"jsx", u"curlybraces"},
        {u"tsx", u"curlybraces"},
        {u"html", u"chevron.left.forwardslash.chevron.right"},
        {u"xml", u"chevron.left.forwardslash.chevron.right"},
        {u"svg", u"chevron.left.forwardslash.chevron.right"},
        {u"css", u"paintbrush"},
        {u"scss", u"paintbrush"},
        {u"sass", u"paintbrush"},
        {u"json", u"doc.text"},
        {u"yaml", u"doc.text"},
        {u"yml", u"doc.text"},
        {u"toml", u"doc.text"},
        {u"shell", u"terminal"},
        {u"bash", u"terminal"},
        {u"zsh", u"terminal"},
        {u"sh", u"terminal"},
        {u"rust", u"gearshape"},
        {u"go", u"gearshape"},
        {u"c", u"gearshape"},
        {u"cpp", u"gearshape"},
        {u"c++", u"gearshape"},
        {u"objc", u"gearshape"},
        {u"sql", u"cylinder"},
        {u"markdown", u"text.alignleft"},
        {u"md", u"text.alignleft"},
        {u"ruby", u"diamond"},
        {u"rb", u"diamond"},
        {u"java", u"cup.and.saucer"},
        {u"kotlin", u"cup.and.saucer"},
        {u"", u"chevron.left.forwardslash.chevron.right"},
    }};
    const QString tag = language.toString().toLower();
    for (const auto& [name, icon] : icons) {
        if (name == tag) {
            return icon.toString();
        }
    }
    return QStringLiteral("chevron.left.forwardslash.chevron.right");
}

const QTextDocument& CodeBlockView::codeDocument() const {
    return *codeArea_->document();
}

int CodeBlockView::codeAreaHeight() const {
    return codeArea_->rowsHeight();
}

ColorScheme CodeBlockView::scheme() const {
    return codeColorScheme(theme_, palette());
}

void CodeBlockView::applyTheme() {
    const ColorScheme colors = scheme();
    const AppContentSize size = theme_.contentSize();
    const QColor violet = CodeSurface::violet(colors);
    const QColor grey = CodeSurface::grey(colors);

    QFont iconFont = Typography::codeSmall();
    iconFont.setWeight(QFont::DemiBold);
    icon_->setFont(iconFont);
    setForeground(*icon_, violet);
    QFont labelFont = Typography::captionSmallSemibold();
    labelFont.setFamilies(Typography::codeSmall().families());
    label_->setFont(labelFont);
    setForeground(*label_, violet);

    runButton_->setFont(Typography::captionSmallMedium());
    setForeground(*runButton_, Color::accentGreen().resolved(palette()));
    openButton_->setFont(Typography::captionSmallMedium());
    setForeground(*openButton_, grey);
    copyButton_->setFont(Typography::captionSmallMedium());
    showCopyState();

    // Font and scheme are set first and the text last, so the refilled document is laid out and
    // coloured with the new values.
    codeArea_->setFont(Typography::resolveCodeFont(CodeSurface::codeFontSize(size), defaults_));
    highlighter_->setColorScheme(colors);
    QColor rule = violet;
    rule.setAlphaF(violet.alphaF() * 0.15F);
    codeArea_->setGutterStyle(Typography::resolveCodeFont(CodeSurface::gutterFontSize(size), defaults_), grey,
                              rule);

    styleRunPanel();
    if (applyBar_) {
        const QColor muted = resolvedToken(theme_.palette().textMuted(), *this);
        for (QLabel* label : std::as_const(mutedLabels_)) {
            setForeground(*label, muted);
        }
        for (QLabel* label : std::as_const(greenLabels_)) {
            setForeground(*label, Color::accentGreen().resolved(palette()));
        }
        setForeground(*undoButton_, muted);
        setForeground(*rejectButton_, muted);
        const QColor accent = resolvedToken(theme_.palette().effectiveAccent(), *this);
        // The accent is written as #AARRGGBB, so its transparency is kept in the style sheet.
        applyButton_->setStyleSheet(
            QStringLiteral("QToolButton { color: white; background: %1; border: none; "
                           "border-radius: 9px; padding: 4px 10px; }")
                .arg(accent.name(QColor::HexArgb)));
        showApplyState();
    }
    // Refilled even when the code is the same, which also picks up a new "LineSpacing" value.
    refreshCode();
}

void CodeBlockView::refreshCode() {
    const QString& language = actions_->language();
    icon_->setText(CodeSurface::iconGlyph(languageIcon(language)));
    // Measured with the label's current font, so applyTheme() has to set that before it calls this
    // method.
    label_->setText(QFontMetrics(label_->font()).elidedText(labelText(language), Qt::ElideRight, 240));
    runButton_->setVisible(actions_->canRun());
    codeArea_->setLines(lines(actions_->code()), LineSpacing::read(defaults_).codeRowHeight);
    update();
}

void CodeBlockView::showCopyState() {
    const bool copied = actions_->copied();
    copyButton_->setText(copied ? QStringLiteral("\u2713 Copied!") : QStringLiteral("Copy"));
    copyButton_->setAccessibleName(copied ? QStringLiteral("Copied to clipboard")
                                          : QStringLiteral("Copy code"));
    setForeground(*copyButton_,
                  copied ? Color::accentGreen().resolved(palette()) : CodeSurface::grey(scheme()));
}

void CodeBlockView::showApplyState() {
    const CodeBlockActions::BarState state = actions_->barState();
    if (applyBar_) {
        appliedGroup_->setVisible(state == CodeBlockActions::BarState::applied);
        rejectedGroup_->setVisible(state == CodeBlockActions::BarState::rejected);
        pendingGroup_->setVisible(state == CodeBlockActions::BarState::pending);
        const std::optional<QString>& error = actions_->applyError();
        // An error can show beside the pending group after a failed apply, or beside the applied
        // group after a failed undo.
        errorLabel_->setVisible(error.has_value());
        errorLabel_->setText(error.value_or(QString()));
    }
    // Rejection is final, so the dimming is put on once and not taken off; the test keeps a
    // repeated call from replacing the effect.
    if (state == CodeBlockActions::BarState::rejected && !graphicsEffect()) {
        auto* dim = new QGraphicsOpacityEffect(this);
        dim->setOpacity(0.6);
        setGraphicsEffect(dim);
    }
    // The border drawn in paintEvent() depends on the bar state.
    update();
}

void CodeBlockView::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    // Under the system theme the light or dark code colours follow the window's palette.
    if (event->type() == QEvent::PaletteChange && highlighter_ && !applyingTheme_) {
        // applyTheme() sets palettes and fonts itself; the flag keeps a palette change that comes
        // back during that work from starting it again. The test for `highlighter_` skips changes
        // that arrive before the constructor has made it.
        applyingTheme_ = true;
        applyTheme();
        applyingTheme_ = false;
    }
}

void CodeBlockView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ColorScheme colors = scheme();
    const QColor accentLine = theme_.palette().effectiveAccent().opacity(0.15F).resolved(palette());
    // A one-pixel pen is centred on the outline; moved in by half a pixel, it covers whole pixels
    // instead of two halves. The fills are taken from the children's current geometry, so they
    // follow the layout. The run panel has no fill of its own and shows the code background.
    RoundedPanelDrawing panel{.outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5),
                              .radius = 12,
                              .border = QPen(),
                              .fills = {{QRectF(rect()), CodeSurface::background(colors)},
                                        {QRectF(header_->geometry()), CodeSurface::headerBackground(colors)},
                                        {QRectF(divider_->geometry()), accentLine}}};
    if (applyBar_) {
        panel.fills.append({QRectF(applyBar_->geometry()), CodeSurface::headerBackground(colors)});
        panel.fills.append({QRectF(applyDivider_->geometry()), accentLine});
    }

    // The border repeats the bar state: the theme's crisp border while pending, green once
    // applied, and a fainter muted tone when rejected.
    ThemeColor border = theme_.palette().borderCrisp().opacity(0.4F);
    if (actions_->barState() == CodeBlockActions::BarState::applied) {
        border = Color::accentGreen().opacity(0.4F);
    } else if (actions_->barState() == CodeBlockActions::BarState::rejected) {
        border = theme_.palette().textMuted().opacity(0.2F);
    }
    panel.border = QPen(border.resolved(palette()), 1);
    panel.paint(painter, event->rect());
}

} // namespace tolva

#include "moc_code_block_view.cpp"
