/*
 * Builds a small card from a copy of one intent: a status symbol, the goal, a line of secondary
 * text and two symbol buttons, side by side. The static functions turn the intent into symbols and
 * texts, and the constructor lays the results out; nothing here alters the content afterwards.
 * With milestones the secondary text shares its line with a progress bar, without them it stands
 * alone. The children draw themselves, so paintEvent adds just the tinted card behind them. The
 * theme is held by reference and must outlive the widget.
 */
#include "ui/chat/intent_banner_view.h"

#include "ui/chat/message_row_style.h"
#include "ui/kit/icon_map.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tolva {

namespace {

constexpr int kBarHeight = 4;
constexpr double kCardRadius = 6;

// The share of milestones done, over the width left to it.
class IntentProgressBar final : public QWidget {
public:
    // Progress is clamped once here, so that painting can scale the width by it directly: 1.3 is
    // kept as 1.0 and fills the track exactly.
    IntentProgressBar(ThemeManager& theme, double progress, QWidget* parent)
        : QWidget(parent), theme_(theme), progress_(std::clamp(progress, 0.0, 1.0)) {
        setFixedHeight(kBarHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setObjectName(QStringLiteral("IntentProgress"));
    }
    double progress() const { return progress_; }

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath track;
        track.addRoundedRect(QRectF(rect()), 2, 2);
        painter.fillPath(track, theme_.resolve(theme_.palette().bgInput()));
        QPainterPath done;
        // At progress 0.25 and width 200 the done part is 50 wide. It is painted over the full
        // track, so the track has to come first.
        done.addRoundedRect(QRectF(0, 0, width() * progress_, height()), 2, 2);
        painter.fillPath(done, theme_.resolve(theme_.palette().effectiveAccent()));
    }

private:
    ThemeManager& theme_;
    double progress_;
};

// A symbol that acts as a button.
class SymbolButton final : public QAbstractButton {
public:
    // The glyph is made once, for the pixel ratio of `parent`, which therefore must not be null.
    // The tooltip doubles as the accessible name, as the button has no text. A size of 14 gives an
    // 18 by 18 button, leaving the edge of 2 that paintEvent draws inside.
    SymbolButton(const QString& symbol, int size, const QColor& color, const QString& tooltip,
                 QWidget* parent)
        : QAbstractButton(parent), glyph_(IconMap::tinted(symbol, size, color, parent->devicePixelRatioF())),
          size_(size) {
        setToolTip(tooltip);
        setAccessibleName(tooltip);
        setCursor(Qt::PointingHandCursor);
        setFixedSize(size + 4, size + 4);
    }

protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        // Without a pixmap nothing is drawn, yet the button keeps its size and still takes clicks.
        if (!glyph_.isNull()) {
            QPainter(this).drawPixmap(QRect(2, 2, size_, size_), glyph_);
        }
    }

private:
    QPixmap glyph_;
    int size_;
};

// `parent` owns the label and must not be null, since its pixel ratio is read. The symbol's name
// stays on the label as a property, because it cannot be read back from the pixmap.
QLabel* symbolLabel(const QString& symbol, int size, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(IconMap::tinted(symbol, size, color, parent->devicePixelRatioF()));
    label->setProperty("symbol", symbol);
    label->setFixedSize(size, size);
    return label;
}

} // namespace

IntentBannerView::IntentBannerView(ThemeManager& theme, const UserIntent& intent, Date now, QWidget* parent)
    : QWidget(parent), theme_(theme), intent_(intent) {
    setObjectName(QStringLiteral("IntentBanner"));
    const ThemePalette palette = theme_.palette();
    auto* outer = new QHBoxLayout(this);
    // The card's own padding inside its 8-point margin.
    outer->setContentsMargins(8 + 8, 4, 8 + 8, 4);
    outer->setSpacing(6);

    outer->addWidget(
        symbolLabel(statusSymbol(intent_.status), 14, theme_.resolve(palette.effectiveAccent()), this), 0,
        Qt::AlignVCenter);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(3);
    QLabel* goal = MessageRowStyle::label(intent_.goal, Typography::captionSemibold(), this, true);
    goal->setObjectName(QStringLiteral("IntentGoal"));
    goal->setWordWrap(false);
    // With its width hint ignored, a long goal on its single line is cut at the room it gets
    // instead of widening the banner.
    goal->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    MessageRowStyle::setForeground(*goal, theme_.resolve(palette.textPrimary()));
    texts->addWidget(goal);
    // Made before the branch because both layouts place this label; they differ in whether a bar
    // stands in front of it.
    secondary_ = MessageRowStyle::label(secondaryText(intent_, now), Typography::captionSmall(), this, true);
    MessageRowStyle::setForeground(*secondary_, theme_.resolve(palette.textMuted()));
    if (!intent_.milestones.isEmpty()) {
        auto* line = new QHBoxLayout();
        line->setSpacing(4);
        bar_ = new IntentProgressBar(theme_, intent_.progress(), this);
        line->addWidget(bar_, 1, Qt::AlignVCenter);
        // The label keeps the width its text needs, and the bar, having the row's only stretch,
        // takes the rest.
        secondary_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        line->addWidget(secondary_, 0);
        texts->addLayout(line);
    } else {
        texts->addWidget(secondary_);
    }
    outer->addLayout(texts, 1);

    auto* pause = new SymbolButton(QStringLiteral("pause.circle"), 14,
                                   theme_.resolve(palette.textSecondary()), kPauseTooltip, this);
    auto* dismiss = new SymbolButton(QStringLiteral("xmark"), 11, theme_.resolve(palette.textMuted()),
                                     kDismissTooltip, this);
    pause_ = pause;
    dismiss_ = dismiss;
    outer->addWidget(pause, 0, Qt::AlignVCenter);
    outer->addWidget(dismiss, 0, Qt::AlignVCenter);
    // The buttons' clicks are passed on as the banner's own signals. The banner neither pauses nor
    // hides itself, so that is up to whoever connects to them.
    connect(pause, &QAbstractButton::clicked, this, &IntentBannerView::pauseRequested);
    connect(dismiss, &QAbstractButton::clicked, this, &IntentBannerView::dismissRequested);
    setAccessibleName(accessibilityLabel(intent_));
}

QString IntentBannerView::statusSymbol(IntentStatus status) {
    switch (status) {
    case IntentStatus::active:
        return QStringLiteral("bolt.fill");
    case IntentStatus::paused:
        return QStringLiteral("pause.circle");
    case IntentStatus::completed:
        return QStringLiteral("checkmark.circle.fill");
    case IntentStatus::abandoned:
        // Leaves the switch for the return below, which also answers for a value outside the
        // enumeration.
        break;
    }
    return QStringLiteral("xmark.circle");
}

QString IntentBannerView::secondaryText(const UserIntent& intent, Date now) {
    if (!intent.milestones.isEmpty()) {
        return intent.progressSummary();
    }
    return QStringLiteral("Session %1 \u2014 last active %2")
        .arg(intent.sessionCount)
        .arg(intent.timeSinceLastSession(now));
}

QString IntentBannerView::accessibilityLabel(const UserIntent& intent) {
    return QStringLiteral("Active intent: ") + intent.goal + QStringLiteral(". ") + intent.progressSummary();
}

void IntentBannerView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = theme_.resolve(theme_.palette().effectiveAccent());
    // The 8 is the card's side margin; the extra half centres the one-wide outline on a row of
    // pixels, keeping it sharp. In a banner 400 wide the card runs from 8.5 to 391.5, and its left
    // edge covers 8 to 9.
    const QRectF card = QRectF(rect()).adjusted(8.5, 0.5, -8.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(card, kCardRadius, kCardRadius);
    QColor fill = accent;
    fill.setAlphaF(0.08F);
    painter.fillPath(shape, fill);
    QColor stroke = accent;
    stroke.setAlphaF(0.2F);
    painter.setPen(QPen(stroke, 1));
    // The painter has no brush set, so this draws the outline alone and leaves the faint fill as
    // it is.
    painter.drawPath(shape);
}

} // namespace tolva

#include "moc_intent_banner_view.cpp"
