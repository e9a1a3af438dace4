/*
 * Paints the follow-up chips by hand and lays them out in one row that scrolls sideways. A chip
 * reads its colours from the theme at each paint, so a hover or a theme change needs no more than
 * a repaint. The view builds one chip per suggestion in its constructor and turns a chip's click
 * into suggestionChosen; its list is fixed from then on, so other suggestions need a new view.
 */
#include "ui/chat/follow_up_chips_view.h"

#include "ui/kit/icon_map.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace tolva {

namespace {

constexpr int kSymbolSize = 10;
constexpr int kSpacing = 6;
constexpr QMargins kPadding{12, 8, 12, 8};
constexpr double kRadius = 20;

} // namespace

FollowUpChip::FollowUpChip(ThemeManager& theme, FollowUpSuggestion suggestion, QWidget* parent)
    : QAbstractButton(parent), theme_(theme), suggestion_(std::move(suggestion)) {
    // The member is read here, as the parameter has already been moved from.
    setText(suggestion_.label);
    setAccessibleName(suggestion_.label);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&theme_, &ThemeManager::changed, this, qOverload<>(&QWidget::update));
}

void FollowUpChip::prepareSymbols(const QStringList& symbols, const QWidget& shownIn) {
    for (const QString& symbol : symbols) {
        // The picture is dropped and its black is arbitrary, since paintEvent asks again in the
        // accent; size and pixel ratio are those a chip in that widget asks for.
        static_cast<void>(IconMap::tinted(symbol, kSymbolSize, Qt::black, shownIn.devicePixelRatioF()));
    }
}

// Sums what paintEvent draws from left to right: 12 + 10 + 6 + label + 12, so a 60-pixel label
// gives a chip 100 wide. Both must change together.
QSize FollowUpChip::sizeHint() const {
    const QFontMetrics metrics(Typography::captionSmallMedium());
    return {kPadding.left() + kSymbolSize + kSpacing + metrics.horizontalAdvance(text()) + kPadding.right(),
            kPadding.top() + std::max(kSymbolSize, metrics.height()) + kPadding.bottom()};
}

void FollowUpChip::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void FollowUpChip::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void FollowUpChip::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ThemePalette palette = theme_.palette();
    const QColor accent = theme_.resolve(palette.effectiveAccent());
    QPainterPath shape;
    // Half a pixel in, so that the 1-pixel outline falls on whole pixels. A chip 30 high leaves 29
    // here, so its radius is 14.5 and not 20, and its ends are half circles.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = std::min(kRadius, bounds.height() / 2);
    shape.addRoundedRect(bounds, radius, radius);
    QColor fill = hovered_ ? accent : theme_.resolve(palette.bgCard());
    if (hovered_) {
        fill.setAlphaF(0.12F);
    }
    painter.fillPath(shape, fill);
    QColor border = hovered_ ? accent : theme_.resolve(palette.borderCrisp());
    // Scales the colour's own alpha instead of replacing it: a border at 0.5 is drawn at 0.15 at
    // rest.
    border.setAlphaF(border.alphaF() * (hovered_ ? 0.4F : 0.3F));
    painter.setPen(QPen(border, 1));
    painter.drawPath(shape);

    const QRect inner = rect().marginsRemoved(kPadding);
    const QPixmap glyph = IconMap::tinted(suggestion_.icon, kSymbolSize, accent, devicePixelRatioF());
    if (!glyph.isNull()) {
        painter.drawPixmap(
            QRect(inner.left(), inner.top() + (inner.height() - kSymbolSize) / 2, kSymbolSize, kSymbolSize),
            glyph);
    }
    painter.setFont(Typography::captionSmallMedium());
    painter.setPen(theme_.resolve(palette.textPrimary()));
    painter.drawText(inner.adjusted(kSymbolSize + kSpacing, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     text());
}

FollowUpChipsView::FollowUpChipsView(ThemeManager& theme, const QList<FollowUpSuggestion>& suggestions,
                                     QWidget* parent)
    : QScrollArea(parent), suggestions_(suggestions) {
    setObjectName(QStringLiteral("FollowUpChips"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    viewport()->setAutoFillBackground(false);
    auto* content = new QWidget(this);
    content->setAutoFillBackground(false);
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(16, 6, 16, 6);
    row->setSpacing(8);
    for (const FollowUpSuggestion& suggestion : suggestions_) {
        auto* chip = new FollowUpChip(theme, suggestion, content);
        connect(chip, &QAbstractButton::clicked, this,
                [this, suggestion] { Q_EMIT suggestionChosen(suggestion); });
        row->addWidget(chip, 0, Qt::AlignVCenter);
        chips_.append(chip);
    }
    row->addStretch(1);
    // Comes after the layout is in place, as QScrollArea requires; the height is then pinned to
    // the content's, a chip plus 6 above and below.
    setWidget(content);
    setFixedHeight(content->sizeHint().height());
}

} // namespace tolva

#include "moc_follow_up_chips_view.cpp"
