/*
 * Builds the header and text panel once and from then on only changes what they show: the setters,
 * toggle() and tick() store state in the fields and end in refresh(), which writes it to the
 * widgets. The count is never summed up; tick() works it out anew from startTime_ to endTime_ or,
 * without an end, to the present time. startTimer() keeps the ticks coming while the view is
 * active, until hideEvent() or setActive(false) drops the timer. Once setSpan() has given a start,
 * neither a show nor a new activation moves it.
 */
#include "ui/chat/thinking_indicator_view.h"

#include "ui/chat/message_row_glyph.h"
#include "ui/chat/message_row_style.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

namespace tolva {

namespace {

constexpr Clock::Duration kDotWave{500};
constexpr Clock::Duration kDotDelay{150};
constexpr double kDot = 5;
constexpr double kDotSpacing = 4;

QFont systemMonospaced(const QFont& font) {
    QFont mono = font;
    mono.setFamilies(Typography::systemMonospacedFont(font.pixelSize()).families());
    return mono;
}

// Multiplies the alpha the colour already has instead of replacing it: 0.5 faded by 0.6 comes out
// at 0.3.
QColor faded(QColor color, double opacity) {
    color.setAlphaF(color.alphaF() * float(opacity));
    return color;
}

} // namespace

ThinkingDotsView::ThinkingDotsView(ThemeManager& theme, Clock& clock, QWidget* parent)
    : QWidget(parent), theme_(theme), animation_(*this, clock) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(28, 14);
}

// Dot 2 asks for the same wave as dot 0 with a delay of 300 ms. opacityOf() passes the same
// arguments, so a dot is largest when it is brightest.
double ThinkingDotsView::scaleOf(int index) const {
    return 0.7 + 0.5 * animation_.progress(kDotWave, true, true, kDotDelay * index);
}

double ThinkingDotsView::opacityOf(int index) const {
    return 0.25 + 0.75 * animation_.progress(kDotWave, true, true, kDotDelay * index);
}

void ThinkingDotsView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QColor accent = MessageRowStyle::resolve(theme_.palette().effectiveAccent(), *this);
    // Laid out from the unscaled size: 3 * 5 + 2 * 4 = 23 leaves 2.5 on either side of the 28
    // pixels, with centres at 5, 14 and 23. A dot grows about its centre to at most 6, which fits
    // the 9 between centres.
    const double row = 3 * kDot + 2 * kDotSpacing;
    const double left = (width() - row) / 2;
    for (int i = 0; i < 3; ++i) {
        const double diameter = kDot * scaleOf(i);
        const QPointF centre(left + i * (kDot + kDotSpacing) + kDot / 2, height() / 2.0);
        painter.setBrush(faded(accent, opacityOf(i)));
        painter.drawEllipse(centre, diameter / 2, diameter / 2);
    }
}

ThinkingIndicatorView::ThinkingIndicatorView(ThemeManager& theme, const QString& thinkingText, bool isActive,
                                             Clock& clock, QWidget* parent)
    : QWidget(parent), theme_(theme), clock_(clock), thinkingText_(thinkingText), isActive_(isActive),
      startTime_(clock.monotonicNow()) {
    setObjectName(QStringLiteral("ThinkingIndicator"));
    const ThemePalette palette = theme_.palette();
    const QColor muted = MessageRowStyle::resolve(palette.textMuted(), *this);
    auto* column = new QVBoxLayout(this);
    // Room on the leading side for the accent bar.
    column->setContentsMargins(8 + 6, 4, 16, 4);
    column->setSpacing(4);

    header_ = new QWidget(this);
    header_->setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(header_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(new ThinkingDotsView(theme_, clock_, header_));
    QLabel* title =
        MessageRowStyle::label(QStringLiteral("Thinking"), Typography::captionSmallSemibold(), header_);
    MessageRowStyle::setForeground(*title, muted);
    row->addWidget(title);
    auto* ellipsis =
        new ShimmerLabel(theme_, Typography::captionSmallSemibold(),
                         {.band = 40, .accentOpacity = 0.4, .from = -200, .to = 200}, clock_, header_);
    ellipsis->setText(QStringLiteral("..."));
    ellipsis->setColor(muted);
    ellipsis_ = ellipsis;
    row->addWidget(ellipsis_);
    row->addStretch(1);
    elapsedLabel_ = MessageRowStyle::label(QString(), systemMonospaced(Typography::captionSmall()), header_);
    MessageRowStyle::setForeground(*elapsedLabel_, faded(muted, 0.6));
    row->addWidget(elapsedLabel_);
    chevron_ = new MessageRowGlyph(QStringLiteral("chevron.down"), 9, header_);
    chevron_->setBold(true);
    chevron_->setColor(faded(muted, 0.5));
    row->addWidget(chevron_);
    column->addWidget(header_);

    panel_ = new QScrollArea(this);
    panel_->setWidgetResizable(true);
    panel_->setFrameShape(QFrame::NoFrame);
    panel_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    panel_->setMaximumHeight(kMaximumPanelHeight);
    panelText_ =
        MessageRowStyle::selectableLabel(thinkingText_, systemMonospaced(Typography::captionSmall()), panel_);
    panelText_->setWordWrap(true);
    panelText_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    panelText_->setContentsMargins(8, 8, 8, 8);
    MessageRowStyle::setForeground(*panelText_, faded(muted, 0.7));
    panel_->setWidget(panelText_);
    const QColor fill = MessageRowStyle::resolve(palette.bgDark().opacity(0.5F), *this);
    // HexArgb keeps the alpha of the half-transparent fill, which a plain name() would drop. The
    // second rule clears the label inside the viewport so that the fill shows through.
    panel_->setStyleSheet(QStringLiteral("QScrollArea { background: %1; border-radius: 10px; } "
                                         "QScrollArea > QWidget > QWidget { background: transparent; }")
                              .arg(fill.name(QColor::HexArgb)));
    column->addWidget(panel_);
    // Must come last, since it reaches into the labels, chevron and panel made above. It also
    // hides the panel, as the view starts collapsed.
    refresh();
}

ThinkingIndicatorView::~ThinkingIndicatorView() = default;

QString ThinkingIndicatorView::formattedElapsed() const {
    return StreamingText::formatElapsed(elapsed_);
}

void ThinkingIndicatorView::setThinkingText(const QString& text) {
    if (thinkingText_ != text) {
        thinkingText_ = text;
        panelText_->setText(text);
        refresh();
    }
}

void ThinkingIndicatorView::setActive(bool active) {
    if (active == isActive_) {
        return;
    }
    isActive_ = active;
    if (!active) {
        isExpanded_ = false;
        // The count keeps the value it reached now.
        if (timer_) {
            // Without this last tick, an end at 1.7 s would keep the 1.5 s of the tick before. It
            // has to precede the reset, because a live timer is the sign that the view was
            // counting.
            tick();
        }
        timer_.reset();
    } else if (shownOnce_) {
        // Thinking again counts afresh; a frozen count would read as stuck.
        if (!spanGiven_) {
            startTime_ = clock_.monotonicNow();
            elapsed_ = 0;
        }
        startTimer();
    }
    refresh();
}

// An end fixes the count whatever the clock says later: a start at 10 s and an end at 13.5 s give
// 3.5. An empty end lets it run on to the present time.
void ThinkingIndicatorView::setSpan(Clock::Duration start, std::optional<Clock::Duration> end) {
    spanGiven_ = true;
    startTime_ = start;
    endTime_ = end;
    tick();
}

void ThinkingIndicatorView::toggle() {
    isExpanded_ = !isExpanded_;
    refresh();
}

// Schedules one tick, whose callback calls this again; dropping timer_ is how the chain is
// stopped. An inactive view gets no timer, so showEvent() need not ask.
void ThinkingIndicatorView::startTimer() {
    timer_.reset();
    if (!isActive_) {
        return;
    }
    timer_ = clock_.schedule(kTick, [this] {
        tick();
        startTimer();
    });
}

void ThinkingIndicatorView::tick() {
    elapsed_ = std::max(
        0.0, std::chrono::duration<double>(endTime_.value_or(clock_.monotonicNow()) - startTime_).count());
    refresh();
}

void ThinkingIndicatorView::refresh() {
    elapsedLabel_->setText(formattedElapsed());
    ellipsis_->setVisible(isActive_);
    chevron_->setSymbol(isExpanded_ ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"));
    panel_->setVisible(isExpanded_ && !thinkingText_.isEmpty());
    update();
}

// The first show restarts the count, leaving out the time since construction. Later shows keep the
// start: begun at 10 s, hidden at 12 and shown again at 20, the next tick reads about 10.5 s.
void ThinkingIndicatorView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!shownOnce_) {
        shownOnce_ = true;
        if (!spanGiven_) {
            startTime_ = clock_.monotonicNow();
        }
    }
    if (!timer_) {
        startTimer();
    }
}

void ThinkingIndicatorView::hideEvent(QHideEvent* event) {
    timer_.reset();
    QWidget::hideEvent(event);
}

void ThinkingIndicatorView::paintEvent(QPaintEvent*) {
    // The accent bar down the leading edge.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath bar;
    bar.addRoundedRect(QRectF(6, 4 + 4, 2.5, height() - 2 * (4 + 4)), 1.5, 1.5);
    painter.fillPath(bar, MessageRowStyle::resolve(theme_.palette().effectiveAccent().opacity(0.4F), *this));
}

// Taking the press keeps it from travelling on to the parent widgets; the toggle waits for the
// release. The event position and the header's geometry are both in this widget's coordinates.
void ThinkingIndicatorView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && header_->geometry().contains(event->position().toPoint())) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

// A release outside the header does not toggle, so dragging off it cancels the click.
void ThinkingIndicatorView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && header_->geometry().contains(event->position().toPoint())) {
        toggle();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

} // namespace tolva

#include "moc_thinking_indicator_view.cpp"
