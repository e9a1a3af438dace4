/*
 * Draws the waiting row: a logo and a bubble holding animated dots and a label. The dots run on a
 * clock timer that exists only between show and hide, and each step moves activeIndex_, repaints
 * and schedules the next. The row itself has no state to update; its constructor sets up the
 * layout, and shouldShow() answers from its arguments alone.
 */
#include "ui/chat/typing_indicator.h"

#include "ui/chat/message_row_style.h"
#include "ui/kit/frowny_face_logo.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace tolva {

namespace {

constexpr double kDotDiameter = 5;
constexpr double kDotSpacing = 4;
// How far the active dot is lifted. The size hint reserves it above and below, so the row of
// resting dots is centred.
constexpr double kRaise = 2;

// The rounded bubble behind the dots, drawn in the palette of the moment.
class TypingBubble final : public QWidget {
public:
    TypingBubble(ThemeManager& theme, QWidget* parent) : QWidget(parent), theme_(theme) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Fetched on each paint, so a repaint picks up the palette then in force.
        const ThemePalette palette = theme_.palette();
        MessageRowStyle::paintRoundedRect(
            painter, rect(), 14, MessageRowStyle::resolve(palette.bgCard(), *this),
            MessageRowStyle::resolve(palette.borderCrisp().opacity(0.4F), *this));
    }

private:
    ThemeManager& theme_;
};

} // namespace

// ---- ThinkingDots ----

ThinkingDots::ThinkingDots(const QColor& color, QWidget* parent, Clock& clock)
    : QWidget(parent), color_(color), clock_(clock) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

ThinkingDots::~ThinkingDots() = default;

QSize ThinkingDots::sizeHint() const {
    // Three dots and two gaps: 3 * 5 + 2 * 4 = 23 wide, and 5 + 2 * 2 = 9 high.
    const double width = kDotCount * kDotDiameter + (kDotCount - 1) * kDotSpacing;
    return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(kDotDiameter + 2 * kRaise)));
}

void ThinkingDots::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A timer still present means the steps are running, and they go on undisturbed.
    if (!timer_) {
        activeIndex_ = 0;
        scheduleStep();
        update();
    }
}

void ThinkingDots::hideEvent(QHideEvent* event) {
    timer_.reset();
    QWidget::hideEvent(event);
}

void ThinkingDots::scheduleStep() {
    // Each call schedules a single step, which schedules its successor, so letting go of timer_ on
    // hide ends the chain.
    timer_ = clock_.schedule(kStep, [this] {
        activeIndex_ = (activeIndex_ + 1) % kDotCount;
        update();
        scheduleStep();
    });
}

void ThinkingDots::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const double baseline = kRaise;
    for (int i = 0; i < kDotCount; ++i) {
        QColor fill = color_;
        // Scales the colour's own alpha rather than replacing it: a colour at 0.5 gives resting
        // dots at 0.15.
        fill.setAlphaF(fill.alphaF() * (i == activeIndex_ ? 1.0F : 0.3F));
        painter.setBrush(fill);
        // Resting dots sit at y = 2 and the active one at 0, the top edge of the widget.
        const double y = baseline - (i == activeIndex_ ? kRaise : 0.0);
        painter.drawEllipse(QRectF(i * (kDotDiameter + kDotSpacing), y, kDotDiameter, kDotDiameter));
    }
}

// ---- EnhancedTypingIndicator ----

EnhancedTypingIndicator::EnhancedTypingIndicator(ThemeManager& theme, QWidget* parent, Clock& clock)
    : QWidget(parent) {
    const ThemePalette palette = theme.palette();
    auto* row = new QHBoxLayout(this);
    auto* logo = new FrownyFaceLogo(theme, 26, {}, this);
    logo->setContentsMargins(0, 1, 0, 0);
    // The logo's clear margin holds its shadow; it stands in for as much of the
    // row's edge and gap as it covers, so the face sits where the row puts it.
    const int clear = logo->overflowMargin();
    // With a clear margin of 6 the left edge shrinks from 16 to 10, the top from 4 to 0 and the
    // gap below from 10 to 4. A margin larger than the edge stops at 0.
    row->setContentsMargins(std::max(0, 16 - clear), std::max(0, 4 - clear), 16, 4);
    row->setSpacing(std::max(0, 10 - clear));
    row->addWidget(logo, 0, Qt::AlignTop);

    auto* bubble = new TypingBubble(theme, this);
    bubble_ = bubble;
    auto* inside = new QHBoxLayout(bubble);
    inside->setContentsMargins(14, 10, 14, 10);
    inside->setSpacing(6);
    dots_ = new ThinkingDots(MessageRowStyle::resolve(palette.effectiveAccent(), *this), bubble, clock);
    inside->addWidget(dots_, 0, Qt::AlignVCenter);
    QLabel* text = MessageRowStyle::label(kText, Typography::captionSmallMedium(), bubble);
    MessageRowStyle::setForeground(*text, MessageRowStyle::resolve(palette.textMuted(), *this));
    inside->addWidget(text, 0, Qt::AlignVCenter);
    // Level with the face's top edge rather than with the logo's clear margin.
    auto* bubbleColumn = new QVBoxLayout;
    bubbleColumn->setContentsMargins(0, clear, 0, 0);
    bubbleColumn->addWidget(bubble);
    // Takes up the spare height so that the bubble keeps its own; the stretch in the row does the
    // same for the width.
    bubbleColumn->addStretch(1);
    row->addLayout(bubbleColumn);
    row->addStretch(1);
}

bool EnhancedTypingIndicator::shouldShow(bool isLoading, const QString& streamingContent,
                                         qsizetype activeToolCallCount) {
    return isLoading && streamingContent.isEmpty() && activeToolCallCount == 0;
}

} // namespace tolva

#include "moc_typing_indicator.cpp"
