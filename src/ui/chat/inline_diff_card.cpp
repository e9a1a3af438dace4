/*
 * Computes a diff once, at construction, and shows it as a collapsible card: a clickable header
 * over a list of rows. The text lies in a QTextEdit document, while tints, numbers and prefixes
 * are painted from the row list, so block n, row n and the y position worked out from n must
 * agree; the fixed row height, the lack of wrapping and the zero document margin keep them so.
 * Colours are copied into style sheets, icons and text formats by restyle(), which therefore runs
 * again on each theme or palette change.
 */
#include "ui/chat/inline_diff_card.h"

#include "ui/chat/code_block_view.h"
#include "ui/chat/message_row_glyph.h"
#include "ui/chat/message_row_style.h"
#include "ui/kit/color.h"
#include "ui/kit/icon_map.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace tolva {

namespace {

constexpr int kNumberWidth = 30;
constexpr int kNumberPadding = 4;
constexpr int kPrefixWidth = 12;
constexpr int kRowPadding = 8;
constexpr int kListPadding = 6;

QChar prefixOf(LineDiff::DiffType type) {
    switch (type) {
    case LineDiff::DiffType::added:
        return u'+';
    case LineDiff::DiffType::removed:
        return u'-';
    case LineDiff::DiffType::context:
        break;
    }
    return u' ';
}

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(float(alpha));
    return color;
}

} // namespace

// The rows of a diff in one read-only, selectable document of one block per
// row, each exactly one row high: thousands of rows cost no widget each. Added
// and removed rows are tinted across the width; numbers and prefixes are
// painted in the margin by DiffGutter. Only the rows in view are visited.
class DiffRowsView final : public QTextEdit {
public:
    // 8 + 2 * 30 + 4 + 12 = 84 pixels: old numbers from 8 to 38, new ones from 38 to 68, the
    // prefix from 72 to 84. DiffGutter draws at these same sums.
    static constexpr int kGutterWidth = kRowPadding + 2 * kNumberWidth + kNumberPadding + kPrefixWidth;

    DiffRowsView(const QList<LineDiff::DiffLine>& rows, QWidget* parent);

    void setStyle(const InlineDiffCard::Colors& colors, const QColor& context, const QColor& changed);
    const InlineDiffCard::Colors& colors() const { return colors_; }
    const QList<LineDiff::DiffLine>& rows() const { return rows_; }

    // The rows overlapping `height` pixels of the viewport, and where the first
    // one's top is.
    template<typename Visit> void forEachVisibleRow(Visit&& visit) const {
        // Finds the rows by arithmetic instead of asking the layout, so the cost depends on the
        // viewport's height and not on the diff's length. Were kRowHeight 20 and the list scrolled
        // by 50, the walk would start at row 2, whose top is 40 - 50 + 3 = -7.
        const int offset = verticalScrollBar()->value();
        const qsizetype first = std::max(0, offset / InlineDiffCard::kRowHeight);
        for (qsizetype index = first; index < rows_.size(); ++index) {
            const int top = int(index) * InlineDiffCard::kRowHeight - offset + kListPadding / 2;
            if (top > viewport()->height()) {
                break;
            }
            visit(rows_.at(index), QRect(0, top, viewport()->width(), InlineDiffCard::kRowHeight));
        }
    }

    // Callers leave context rows out first; a context type would get the removed colour.
    QColor tint(LineDiff::DiffType type) const {
        return withAlpha(type == LineDiff::DiffType::added ? colors_.added : colors_.removed, 0.08);
    }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // The card's own list, not a copy: it must not change once the document is built, or blocks
    // and rows would no longer pair up.
    const QList<LineDiff::DiffLine>& rows_;
    InlineDiffCard::Colors colors_;
    QWidget* gutter_;
};

namespace {

class DiffGutter final : public QWidget {
public:
    // A child of the view and not of its viewport: it covers the margin left free there and stays
    // put when the text scrolls sideways.
    explicit DiffGutter(DiffRowsView& rows) : QWidget(&rows), rows_(rows) {
        // Clicks and wheel turns over the numbers go to the view beneath.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const InlineDiffCard::Colors& colors = rows_.colors();
        painter.fillRect(rect(), colors.background);
        painter.setFont(Typography::codeMicro());
        const auto number = [](std::optional<int> n) { return n ? QString::number(*n) : QString(); };
        // The y positions are the viewport's and fit here because resizeEvent gives the gutter the
        // same top and height; the width is the gutter's own.
        rows_.forEachVisibleRow([&](const LineDiff::DiffLine& row, const QRect& line) {
            const QRect rect(0, line.top(), width(), line.height());
            if (row.type != LineDiff::DiffType::context) {
                painter.fillRect(rect, rows_.tint(row.type));
            }
            painter.setPen(colors.lineNumber);
            painter.drawText(QRect(kRowPadding, rect.top(), kNumberWidth, rect.height()),
                             Qt::AlignRight | Qt::AlignVCenter, number(row.oldLineNum));
            painter.drawText(QRect(kRowPadding + kNumberWidth, rect.top(), kNumberWidth, rect.height()),
                             Qt::AlignRight | Qt::AlignVCenter, number(row.newLineNum));
            if (row.type != LineDiff::DiffType::context) {
                painter.setPen(row.type == LineDiff::DiffType::added ? colors.added : colors.removed);
                painter.drawText(QRect(kRowPadding + 2 * kNumberWidth + kNumberPadding, rect.top(),
                                       kPrefixWidth, rect.height()),
                                 Qt::AlignLeft | Qt::AlignVCenter, QString(prefixOf(row.type)));
            }
        });
    }

private:
    DiffRowsView& rows_;
};

} // namespace

// The gutter is made in the initializer list, as setters in the body may already bring a resize or
// a scroll, whose handlers use it.
DiffRowsView::DiffRowsView(const QList<LineDiff::DiffLine>& rows, QWidget* parent)
    : QTextEdit(parent), rows_(rows), gutter_(new DiffGutter(*this)) {
    setReadOnly(true);
    setAcceptRichText(false);
    setUndoRedoEnabled(false);
    // A wrapped row would be more than one row high and push every later number and tint off its
    // text.
    setLineWrapMode(QTextEdit::NoWrap);
    setFrameShape(QFrame::NoFrame);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    // Qt's default margin of 4 would shift the text against the painted tints.
    document()->setDocumentMargin(0);
    setViewportMargins(kGutterWidth, 0, 0, 0);
    setFont(Typography::codeSmall());
    QTextCursor cursor(document());
    QTextBlockFormat row;
    row.setLineHeight(InlineDiffCard::kRowHeight, QTextBlockFormat::FixedHeight);
    row.setTopMargin(0);
    QTextBlockFormat first = row;
    // The list's 6 points of padding, half above the first row and half below the last.
    first.setTopMargin(kListPadding / 2);
    // A new document already holds one block; the first row fills it, and insertBlock makes the
    // others.
    cursor.setBlockFormat(first);
    for (qsizetype i = 0; i < rows_.size(); ++i) {
        if (i > 0) {
            QTextBlockFormat format = row;
            if (i == rows_.size() - 1) {
                format.setBottomMargin(kListPadding / 2);
            }
            cursor.insertBlock(format);
        } else if (rows_.size() == 1) {
            // A lone row is first and last at once and carries both margins, 3 above and 3 below.
            first.setBottomMargin(kListPadding / 2);
            cursor.setBlockFormat(first);
        }
        // The text must come without line breaks, since insertText would start a new block at each
        // and shift all the rows after it.
        cursor.insertText(CodeSurface::rowText(rows_.at(i).content));
    }
    // Inserting carried the view's own cursor along to the end; back at the start, the list opens
    // on its first row.
    moveCursor(QTextCursor::Start);
}

void DiffRowsView::setStyle(const InlineDiffCard::Colors& colors, const QColor& context,
                            const QColor& changed) {
    colors_ = colors;
    // Context rows in the quieter ink, changed rows in the primary one.
    QTextCursor cursor(document());
    QTextCharFormat quiet;
    quiet.setForeground(context);
    QTextCharFormat loud;
    loud.setForeground(changed);
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        // An empty diff still has the document's one block, which has no row to look up.
        if (block.blockNumber() >= rows_.size()) {
            break;
        }
        cursor.setPosition(block.position());
        // A block's length counts its separator: for "abc" it is 4, and 3 characters are selected.
        cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
        cursor.setCharFormat(rows_.at(block.blockNumber()).type == LineDiff::DiffType::context ? quiet
                                                                                               : loud);
    }
    viewport()->update();
    gutter_->update();
}

void DiffRowsView::paintEvent(QPaintEvent* event) {
    {
        // Painted before the base class draws the text, so the tints lie behind it. The inner
        // scope ends this painter first, as the base class opens its own on the viewport and two
        // cannot be active there at once.
        QPainter painter(viewport());
        painter.fillRect(viewport()->rect(), colors_.background);
        forEachVisibleRow([&](const LineDiff::DiffLine& row, const QRect& rect) {
            if (row.type != LineDiff::DiffType::context) {
                painter.fillRect(rect, tint(row.type));
            }
        });
    }
    QTextEdit::paintEvent(event);
}

void DiffRowsView::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    const QRect area = contentsRect();
    // The viewport's height leaves out a horizontal scroll bar, so the gutter ends where the rows
    // do.
    gutter_->setGeometry(area.left(), area.top(), kGutterWidth, viewport()->height());
}

void DiffRowsView::scrollContentsBy(int dx, int dy) {
    QTextEdit::scrollContentsBy(dx, dy);
    // The gutter lies outside the viewport and does not move with it, so it is redrawn for the new
    // offset; a sideways scroll leaves the rows' heights on screen as they are.
    if (dy != 0) {
        gutter_->update();
    }
}

InlineDiffCard::Colors InlineDiffCard::Colors::of(ColorScheme scheme) {
    if (scheme == ColorScheme::dark) {
        return {QColor::fromRgbF(0.075F, 0.075F, 0.095F), QColor::fromRgbF(0.3F, 0.8F, 0.4F),
                QColor::fromRgbF(0.9F, 0.35F, 0.35F), QColor::fromRgbF(0.35F, 0.35F, 0.45F)};
    }
    return {QColor::fromRgbF(0.97F, 0.97F, 0.98F), QColor::fromRgbF(0.15F, 0.6F, 0.25F),
            QColor::fromRgbF(0.8F, 0.2F, 0.2F), QColor::fromRgbF(0.6F, 0.6F, 0.7F)};
}

InlineDiffCard::InlineDiffCard(ThemeManager& theme, const QString& filePath, const QString& originalContent,
                               const QString& newContent, bool isExpanded, Clock& clock, QWidget* parent)
    : QFrame(parent), theme_(theme), clock_(clock), filePath_(filePath),
      rows_(LineDiff::computeUnifiedDiff(originalContent, newContent)), isExpanded_(isExpanded) {
    setObjectName(QStringLiteral("InlineDiffCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    header_ = new QWidget(this);
    header_->setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(6);
    chevron_ = new MessageRowGlyph(QStringLiteral("chevron.right"), 9, header_);
    chevron_->setBold(true);
    chevron_->setFixedWidth(12);
    fileIcon_ = new MessageRowGlyph(QStringLiteral("doc.text"), 10, header_);
    path_ = MessageRowStyle::label(QString(), Typography::captionSmallSemibold(), header_);
    QFont mono = Typography::captionSmallSemibold();
    // Takes just the families, so the caption's size and weight stay.
    mono.setFamilies(Typography::systemMonospacedFont(mono.pixelSize()).families());
    path_->setFont(mono);
    path_->setToolTip(filePath_);
    // Lets the layout squeeze the label below its text's width; elidePath then cuts the text to
    // the width it got.
    path_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    const auto badge = [this](const QString& text) {
        QLabel* label = MessageRowStyle::label(text, Typography::microSemibold(), header_);
        label->setContentsMargins(4, 1, 4, 1);
        return label;
    };
    addedBadge_ = badge(QStringLiteral("+") + QString::number(addedCount()));
    removedBadge_ = badge(QStringLiteral("-") + QString::number(removedCount()));
    addedBadge_->setVisible(addedCount() >= 1);
    removedBadge_->setVisible(removedCount() >= 1);
    copyButton_ = new QToolButton(header_);
    copyButton_->setAutoRaise(true);
    copyButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    copyButton_->setFont(Typography::micro());
    copyButton_->setCursor(Qt::PointingHandCursor);
    connect(copyButton_, &QToolButton::clicked, this, &InlineDiffCard::copyDiff);
    row->addWidget(chevron_);
    row->addWidget(fileIcon_);
    row->addWidget(path_, 1);
    row->addWidget(addedBadge_);
    row->addWidget(removedBadge_);
    row->addWidget(copyButton_);
    column->addWidget(header_);

    divider_ = new QFrame(this);
    divider_->setFixedHeight(1);
    column->addWidget(divider_);
    list_ = new DiffRowsView(rows_, this);
    list_->setFixedHeight(listHeight());
    column->addWidget(list_);

    connect(&theme_, &ThemeManager::changed, this, &InlineDiffCard::restyle);
    // Touches the widgets made above, so it must come after them; it also fills in the path and
    // the Copy label, both empty until now.
    restyle();
    setExpanded(isExpanded_);
}

InlineDiffCard::~InlineDiffCard() = default;

QTextEdit& InlineDiffCard::list() const {
    return *list_;
}

int InlineDiffCard::listHeight() const {
    // Worked out in qsizetype and narrowed only after the cap, so a huge diff does not overflow
    // int. Were rows 20 high, 5 of them would ask for 112 pixels.
    return int(std::min<qsizetype>(kMaximumListHeight, kRowHeight * rows_.size() + 12));
}

QString InlineDiffCard::diffText() const {
    QStringList lines;
    lines.reserve(rows_.size());
    for (const DiffLine& row : rows_) {
        // An added row holding "x = 1" becomes "+ x = 1", and a context row starts with two
        // spaces; line numbers and the path are left out.
        lines.append(QString(prefixOf(row.type)) + u' ' + row.content);
    }
    return lines.join(u'\n');
}

void InlineDiffCard::setExpanded(bool expanded) {
    // Opens at once, as the other collapsible sections do.
    isExpanded_ = expanded;
    chevron_->setSymbol(expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"));
    // Hidden widgets take no room in the column, so the collapsed card is just its header.
    copyButton_->setVisible(expanded);
    divider_->setVisible(expanded);
    list_->setVisible(expanded);
}

void InlineDiffCard::toggle() {
    setExpanded(!isExpanded_);
}

void InlineDiffCard::copyDiff() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(diffText());
    copiedDiff_ = true;
    // Timers that have fired are cleared out here, so the list does not grow with each copy.
    std::erase_if(copyResets_, [](const std::unique_ptr<ClockTimer>& timer) { return !timer->isPending(); });
    copyResets_.push_back(clock_.schedule(kCopiedDuration, [this] {
        copiedDiff_ = false;
        showCopyState();
    }));
    showCopyState();
}

// Draws the button from copiedDiff_, so a theme change during the confirmation keeps the check
// mark. The icon is a picture with the ink already in it and has to be made anew for each colour.
void InlineDiffCard::showCopyState() {
    const QColor ink = copiedDiff_ ? Color::accentGreen().resolved(palette())
                                   : MessageRowStyle::resolve(theme_.palette().textMuted(), *this);
    copyButton_->setText(copiedDiff_ ? QStringLiteral("Copied") : QStringLiteral("Copy"));
    copyButton_->setIcon(
        QIcon(IconMap::tinted(copiedDiff_ ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"), 9,
                              ink, devicePixelRatioF())));
    copyButton_->setIconSize(QSize(9, 9));
    MessageRowStyle::setForeground(*copyButton_, ink);
}

void InlineDiffCard::restyle() {
    const ColorScheme scheme = codeColorScheme(theme_, palette());
    const Colors colors = Colors::of(scheme);
    const ThemePalette tokens = theme_.palette();
    chevron_->setColor(MessageRowStyle::resolve(tokens.textMuted(), *this));
    fileIcon_->setColor(MessageRowStyle::resolve(tokens.effectiveAccent(), *this));
    MessageRowStyle::setForeground(*path_, MessageRowStyle::resolve(tokens.textPrimary(), *this));
    const auto styleBadge = [](QLabel& label, const QColor& color) {
        // HexArgb keeps the alpha in the colour's name: at 0.15 the background starts with #26.
        label.setStyleSheet(
            QStringLiteral("QLabel { color: %1; background: %2; border-radius: 3px; }")
                .arg(color.name(QColor::HexArgb), withAlpha(color, 0.15).name(QColor::HexArgb)));
    };
    styleBadge(*addedBadge_, colors.added);
    styleBadge(*removedBadge_, colors.removed);
    divider_->setStyleSheet(
        QStringLiteral("QFrame { background: %1; }")
            .arg(MessageRowStyle::resolve(tokens.borderCrisp().opacity(0.3F), *this).name(QColor::HexArgb)));
    list_->setStyle(colors, MessageRowStyle::resolve(tokens.textSecondary(), *this),
                    MessageRowStyle::resolve(tokens.textPrimary(), *this));
    showCopyState();
    elidePath();
    update();
}

// Cuts filePath_ afresh each time and not the text shown, so the path grows back as the card
// widens; the tooltip holds it whole.
void InlineDiffCard::elidePath() {
    // Cut in the middle: the start of the path and the file name stay.
    path_->setText(
        QFontMetrics(path_->font()).elidedText(filePath_, Qt::ElideMiddle, std::max(0, path_->width())));
}

void InlineDiffCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    MessageRowStyle::paintRoundedRect(
        painter, shape, 8, Colors::of(codeColorScheme(theme_, palette())).background,
        MessageRowStyle::resolve(theme_.palette().borderCrisp().opacity(0.3F), *this));
}

void InlineDiffCard::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && header_->geometry().contains(event->position().toPoint())) {
        // Accepting the press makes Qt send the release here too; the base class would ignore it
        // and let it pass to the parent.
        event->accept();
        return;
    }
    QFrame::mousePressEvent(event);
}

void InlineDiffCard::mouseReleaseEvent(QMouseEvent* event) {
    // The whole header is the toggle; Copy (a child button) takes its own clicks.
    if (event->button() == Qt::LeftButton && header_->geometry().contains(event->position().toPoint())) {
        toggle();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

void InlineDiffCard::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    elidePath();
}

void InlineDiffCard::changeEvent(QEvent* event) {
    QFrame::changeEvent(event);
    // The children hold colours resolved against the card's palette, so a new palette makes those
    // copies stale.
    if (event->type() == QEvent::PaletteChange) {
        restyle();
    }
}

} // namespace tolva

#include "moc_inline_diff_card.cpp"
