/*
 * Shows the code insights held by a service as a list of rows in a popup, opened from a button
 * that carries their count. The service owns the data: the widgets read it again whenever it
 * signals a change, and clicks on dismiss go back to it instead of altering the list on screen. A
 * click on Ask looks the insight up by id, turns it into a prompt and passes that through the
 * popover's handler to the button's, which closes the popup first. Rows are not updated in place
 * but deleted and built anew.
 */
#include "ui/chat/ambient_insights_popover.h"

#include "ui/chat/message_row_style.h"
#include "ui/kit/color.h"
#include "ui/kit/icon_map.h"
#include "ui/kit/spinner.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tolva {

namespace {

using Category = AmbientInsight::Category;

// The platform's standard colours of these names.
const QColor kOrange(0xFF, 0x95, 0x00);
const QColor kBlue(0x00, 0x7A, 0xFF);
const QColor kPurple(0xAF, 0x52, 0xDE);
const QColor kYellow(0xFF, 0xCC, 0x00);
const QColor kRed(0xFF, 0x3B, 0x30);

// The symbol points at a string literal, so copies of this struct may be kept freely.
struct CategoryLook {
    const char* symbol;
    QColor color;
};

// Three categories share red and are told apart by their symbol alone. The switch has no default,
// which lets a compiler warn when a new category is not handled; the return after it covers values
// outside the enumeration.
CategoryLook lookOf(Category category) {
    switch (category) {
    case Category::todo:
        return {"checklist", kBlue};
    case Category::unusedImport:
        return {"xmark.circle", kOrange};
    case Category::missingTest:
        return {"testtube.2", kPurple};
    case Category::largeFile:
        return {"doc.badge.ellipsis", kYellow};
    case Category::complexity:
        return {"gauge.with.dots.needle.67percent", kRed};
    case Category::error:
        return {"exclamationmark.triangle", kRed};
    case Category::security:
        return {"lock.trianglebadge.exclamationmark", kRed};
    }
    return {"checklist", kBlue};
}

// Outside text, shown as it is.
QLabel* plainLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Without this QLabel would guess the format, and a title containing markup such as "<b>"
    // would be rendered instead of shown.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// At most `lines` lines of wrapped text; the rest is cut off.
void limitLines(QLabel* label, int lines) {
    label->setWordWrap(true);
    // Measures the font the label has now, so the font must be set before this call. With a line
    // spacing of 16 and two lines the label may grow to 32 pixels.
    label->setMaximumHeight(QFontMetrics(label->font()).lineSpacing() * lines);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
}

QLabel* symbolLabel(const char* symbol, int size, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    // The pixmap is drawn for the parent's current pixel ratio, so parent must not be null here.
    label->setPixmap(IconMap::tinted(QString::fromLatin1(symbol), size, color, parent->devicePixelRatioF()));
    return label;
}

QWidget* divider(const QColor& color, QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    // A plain widget does not fill its own background; without this the Window colour set below
    // would not appear.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, color);
    line->setPalette(palette);
    return line;
}

} // namespace

// Builds a row as a snapshot of one insight: the texts are put into labels here and not refreshed
// later. A change in the insight shows up when the popover replaces the row.
AmbientInsightRow::AmbientInsightRow(const AmbientInsight& insight, ThemeManager& theme, QWidget* parent)
    : QFrame(parent), theme_(theme), id_(insight.id) {
    setObjectName(QStringLiteral("AmbientInsightRow"));
    const ThemePalette palette = theme.palette();
    const QColor muted = MessageRowStyle::resolve(palette.textMuted(), *this);
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(8, 8, 8, 8);
    line->setSpacing(8);

    const CategoryLook look = lookOf(insight.category);
    QLabel* icon = symbolLabel(look.symbol, 13, look.color, this);
    icon->setFixedSize(24, 24);
    icon->setAlignment(Qt::AlignCenter);
    line->addWidget(icon, 0, Qt::AlignTop);

    auto* text = new QVBoxLayout;
    text->setSpacing(3);
    title_ = plainLabel(insight.title, Typography::bodySmallSemibold(),
                        MessageRowStyle::resolve(palette.textPrimary(), *this), this);
    limitLines(title_, 2);
    text->addWidget(title_);
    // An empty detail gets no label at all, so the column holds no blank line or extra spacing for
    // it.
    if (!insight.detail.isEmpty()) {
        detail_ = plainLabel(insight.detail, Typography::captionSmall(), muted, this);
        limitLines(detail_, 2);
        text->addWidget(detail_);
    }
    if (!insight.filePath.isEmpty()) {
        QString place = insight.filePath;
        if (insight.lineNumber) {
            place += QStringLiteral("  L%1").arg(*insight.lineNumber);
        }
        location_ = plainLabel(place, Typography::micro(), muted, this);
        location_->setObjectName(QStringLiteral("AmbientInsightLocation"));
        text->addWidget(location_);
    }
    // The stretch gives the text all spare width, while the icon and the buttons keep their own.
    line->addLayout(text, 1);

    auto* actions = new QVBoxLayout;
    actions->setSpacing(4);
    const QColor accent = MessageRowStyle::resolve(palette.effectiveAccent(), *this);
    ask_ = new QPushButton(QStringLiteral("Ask"), this);
    ask_->setFlat(true);
    ask_->setCursor(Qt::PointingHandCursor);
    ask_->setFont(Typography::captionSmallSemibold());
    QColor capsule = accent;
    capsule.setAlphaF(0.12F);
    // HexArgb writes the alpha into the colour text. Plain name() would drop it, and the capsule
    // would become solid accent, the same colour as the word on it.
    ask_->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 9px; "
                       "padding: 4px 8px; }")
            .arg(accent.name(QColor::HexArgb), capsule.name(QColor::HexArgb)));
    dismiss_ = new QToolButton(this);
    dismiss_->setObjectName(QStringLiteral("AmbientInsightDismiss"));
    dismiss_->setAutoRaise(true);
    dismiss_->setToolTip(QStringLiteral("Dismiss"));
    dismiss_->setIcon(QIcon(IconMap::tinted(QStringLiteral("xmark"), 10, muted, devicePixelRatioF())));
    dismiss_->setIconSize(QSize(10, 10));
    actions->addWidget(ask_, 0, Qt::AlignHCenter);
    actions->addWidget(dismiss_, 0, Qt::AlignHCenter);
    actions->addStretch(1);
    line->addLayout(actions);
}

void AmbientInsightRow::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(shape, MessageRowStyle::resolve(theme_.palette().bgInput(), *this));
}

// Builds the fixed frame of header, content pages and footer once; only the rows and the footer's
// state change afterwards. The handler may be empty, in which case a click on Ask does nothing.
AmbientInsightsPopover::AmbientInsightsPopover(AmbientCodeAwarenessService& service, ThemeManager& theme,
                                               AskHandler onAskTolva, QWidget* parent)
    : QFrame(parent), service_(service), theme_(theme), onAskTolva_(std::move(onAskTolva)) {
    setObjectName(QStringLiteral("AmbientInsightsPopover"));
    setFixedWidth(kWidth);
    const ThemePalette palette = theme.palette();
    const QColor muted = MessageRowStyle::resolve(palette.textMuted(), *this);
    const QColor border = MessageRowStyle::resolve(palette.borderSubtle(), *this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(12, 10, 12, 10);
    header->setSpacing(8);
    header->addWidget(symbolLabel("lightbulb.fill", 14, kOrange, this));
    header->addWidget(plainLabel(kTitle, Typography::bodySemibold(),
                                 MessageRowStyle::resolve(palette.textPrimary(), *this), this));
    header->addStretch(1);
    dismissAll_ = new QPushButton(QStringLiteral("Dismiss All"), this);
    dismissAll_->setFlat(true);
    dismissAll_->setFont(Typography::captionSmall());
    dismissAll_->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; }").arg(muted.name()));
    // Goes straight to the service; the rows here change when insightsChanged arrives.
    connect(dismissAll_, &QPushButton::clicked, &service_, &AmbientCodeAwarenessService::dismissAll);
    header->addWidget(dismissAll_);
    column->addLayout(header);
    column->addWidget(divider(border, this));

    content_ = new QStackedWidget(this);
    auto* empty = new QWidget(content_);
    empty->setObjectName(QStringLiteral("AmbientInsightsEmpty"));
    auto* emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setContentsMargins(0, 32, 0, 32);
    emptyColumn->setSpacing(8);
    QLabel* check =
        symbolLabel("checkmark.circle", 28, MessageRowStyle::resolve(Color::accentGreen(), *this), empty);
    emptyColumn->addWidget(check, 0, Qt::AlignHCenter);
    emptyColumn->addWidget(plainLabel(kEmptyTitle, Typography::bodySmall(), muted, empty), 0,
                           Qt::AlignHCenter);
    QLabel* emptyDetail = plainLabel(kEmptyDetail, Typography::captionSmall(), muted, empty);
    emptyDetail->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(emptyDetail, 0, Qt::AlignHCenter);
    // Added first, so it is page 0 and the list is page 1. rebuildRows() and showsEmptyState()
    // rely on these numbers.
    content_->addWidget(empty);

    scroll_ = new QScrollArea(content_);
    scroll_->setFrameShape(QFrame::NoFrame);
    // Makes the rows' host follow the width of the view, so long texts wrap. With the horizontal
    // scroll bar off, anything wider could not be reached.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setMaximumHeight(kMaxListHeight);
    auto* rowsHost = new QWidget(scroll_);
    rowsColumn_ = new QVBoxLayout(rowsHost);
    rowsColumn_->setContentsMargins(8, 8, 8, 8);
    rowsColumn_->setSpacing(4);
    // The host already has its layout at this point, as QScrollArea requires; a layout added later
    // would leave the host unseen. The scroll area takes ownership of the host.
    scroll_->setWidget(rowsHost);
    content_->addWidget(scroll_);
    column->addWidget(content_);
    column->addWidget(divider(border, this));

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(12, 8, 12, 8);
    footer->setSpacing(8);
    // The spinner and the eye icon share the start of the footer; updateFooter() shows one and
    // hides the other.
    spinner_ = new Spinner(Spinner::kSmallSide, this);
    footerIcon_ = symbolLabel("eye", 11, muted, this);
    footer_ = plainLabel(QString(), Typography::captionSmall(), muted, this);
    footer->addWidget(spinner_);
    footer->addWidget(footerIcon_);
    footer->addWidget(footer_);
    footer->addStretch(1);
    column->addLayout(footer);

    connect(&service_, &AmbientCodeAwarenessService::insightsChanged, this,
            &AmbientInsightsPopover::rebuildRows);
    // The footer follows this signal too, because its file count is read from the service and not
    // carried by a signal.
    connect(&service_, &AmbientCodeAwarenessService::insightsChanged, this,
            &AmbientInsightsPopover::updateFooter);
    connect(&service_, &AmbientCodeAwarenessService::isAnalyzingChanged, this,
            &AmbientInsightsPopover::updateFooter);
    connect(&theme_, &ThemeManager::changed, this, qOverload<>(&QWidget::update));
    // The signals report later changes only, so the present state is pulled in by hand, once the
    // widgets that both methods use exist.
    rebuildRows();
    updateFooter();
}

bool AmbientInsightsPopover::showsEmptyState() const {
    // Tells which page is selected, whether or not the popover itself is on screen.
    return content_->currentIndex() == 0;
}

QString AmbientInsightsPopover::footerText() const {
    return footer_->text();
}

QString AmbientInsightsPopover::watchingText(qsizetype files) {
    // Gives "Watching 1 file" for 1 and the plural otherwise, so 0 reads "Watching 0 files".
    return QStringLiteral("Watching %1 file%2").arg(files).arg(files == 1 ? QString() : QStringLiteral("s"));
}

void AmbientInsightsPopover::rebuildRows() {
    // Rows are deleted at once, not through deleteLater(), so this must not run while a row's own
    // button is still delivering a click.
    qDeleteAll(rows_);
    rows_.clear();
    // Deleting a row also takes its item out of the layout. What remains is the stretch from the
    // previous run, which would otherwise pile up with each rebuild.
    while (QLayoutItem* item = rowsColumn_->takeAt(0)) {
        delete item;
    }
    for (const AmbientInsight& insight : service_.insights()) {
        if (insight.dismissed) {
            continue;
        }
        auto* row = new AmbientInsightRow(insight, theme_, rowsColumn_->parentWidget());
        // The connections keep the id and not the insight, because the reference points into the
        // service's list, which may have changed by the time of the click.
        const QUuid id = insight.id;
        connect(&row->askButton(), &QPushButton::clicked, this, [this, id] {
            // Looks the insight up afresh; if it has gone from the list in the meantime, the click
            // does nothing.
            for (const AmbientInsight& candidate : service_.insights()) {
                if (candidate.id == id && onAskTolva_) {
                    onAskTolva_(AmbientCodeAwarenessService::promptForInsight(candidate));
                    // Leaves the loop right after the handler, so the iteration does not go on
                    // over a list that the handler may have changed.
                    return;
                }
            }
        });
        // Queued: the row is rebuilt away while its own click is delivered.
        connect(
            &row->dismissButton(), &QToolButton::clicked, this, [this, id] { service_.dismissInsight(id); },
            Qt::QueuedConnection);
        rowsColumn_->addWidget(row);
        rows_.append(row);
    }
    // Takes up spare height, so a few rows stay together at the top.
    rowsColumn_->addStretch(1);
    content_->setCurrentIndex(rows_.isEmpty() ? 0 : 1);
    dismissAll_->setVisible(!rows_.isEmpty());
    // The list grows with its rows up to its limit, then scrolls.
    scroll_->setMinimumHeight(std::min(rowsColumn_->parentWidget()->sizeHint().height(), kMaxListHeight));
    // The width is fixed, so this lets the popover's height follow the new content.
    adjustSize();
}

void AmbientInsightsPopover::updateFooter() {
    const bool analyzing = service_.isAnalyzing();
    // Exactly one of the two is visible: the spinner during a pass, the eye between passes.
    spinner_->setVisible(analyzing);
    footerIcon_->setVisible(!analyzing);
    footer_->setText(analyzing ? QStringLiteral("Analyzing\u2026")
                               : watchingText(service_.lastPassFileCount()));
}

void AmbientInsightsPopover::paintEvent(QPaintEvent* /*event*/) {
    QPainter(this).fillRect(rect(), MessageRowStyle::resolve(theme_.palette().bgCard(), *this));
}

AmbientInsightsButton::AmbientInsightsButton(AmbientCodeAwarenessService& service, ThemeManager& theme,
                                             AmbientInsightsPopover::AskHandler onAsk, QWidget* parent)
    : QToolButton(parent), service_(service), theme_(theme), onAsk_(std::move(onAsk)) {
    setObjectName(QStringLiteral("AmbientInsightsButton"));
    setAutoRaise(true);
    setToolTip(AmbientInsightsPopover::kTitle);
    setIcon(QIcon(IconMap::tinted(QStringLiteral("lightbulb.fill"), 14, kOrange, devicePixelRatioF())));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(this, &QToolButton::clicked, this, &AmbientInsightsButton::togglePopover);
    connect(&service_, &AmbientCodeAwarenessService::insightsChanged, this,
            &AmbientInsightsButton::followService);
    connect(&service_, &AmbientCodeAwarenessService::isEnabledChanged, this,
            &AmbientInsightsButton::followService);
    followService();
}

// A click either closes the open popover or builds a new one, so each opening starts from the
// service's current state. popover_ has to read as null once the popover is deleted, or the next
// click would call into a dead object.
void AmbientInsightsButton::togglePopover() {
    if (popover_) {
        popover_->close();
        return;
    }
    popover_ = new AmbientInsightsPopover(
        service_, theme_,
        [this](const QString& request) {
            if (popover_) {
                // Closes before handing the request on, so the popup is gone when the owner
                // reacts. WA_DeleteOnClose deletes through the event loop, so the popover, which
                // holds this very lambda, still exists until the call has returned.
                popover_->close();
            }
            if (onAsk_) {
                onAsk_(request);
            }
        },
        this);
    // Turns the child into a window of its own that closes on a click outside it, while the button
    // remains its parent. The position below is therefore in global coordinates.
    popover_->setWindowFlags(Qt::Popup);
    popover_->setAttribute(Qt::WA_DeleteOnClose);
    popover_->adjustSize();
    // Lines up the right edges, with the popover just below the button. If the button is 40 wide
    // and the popover 300, the left edge lies at -260 from the button and the right edge at 40.
    popover_->move(mapToGlobal(QPoint(width() - AmbientInsightsPopover::kWidth, height())));
    popover_->show();
}

// Keeps the count and the visibility in step with the service: the button hides when the feature
// is off or nothing is active, so it does not show a 0.
void AmbientInsightsButton::followService() {
    const qint64 active = service_.activeInsightCount();
    setText(QString::number(active));
    setVisible(service_.isEnabled() && active > 0);
}

} // namespace tolva

#include "moc_ambient_insights_popover.cpp"
