#include "ui/chat/premium_streaming_row.h"

#include "engine/chat_view_state.h"
#include "os/freed_memory.h"
#include "ui/chat/markdown_text_view.h"
#include "ui/chat/message_row_glyph.h"
#include "ui/chat/message_row_style.h"
#include "ui/chat/thinking_indicator_view.h"
#include "ui/chat/thinking_span.h"
#include "ui/chat/typewriter_reveal.h"
#include "ui/kit/frowny_face_logo.h"
#include "ui/kit/plain_backdrop.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace tolva {

namespace {

QColor faded(QColor color, double opacity) {
    color.setAlphaF(color.alphaF() * float(opacity));
    return color;
}

// Parts joined by the middle dot, empty parts left out.
QString joined(std::initializer_list<QString> parts) {
    QStringList kept;
    for (const QString& part : parts) {
        if (!part.isEmpty()) {
            kept.append(part);
        }
    }
    return kept.join(QStringLiteral(" \u00B7 "));
}

LogoMood streamingMood(AgentMode mode) {
    return mode == AgentMode::fullStack ? LogoMood::happy : LogoMood::thinking;
}

} // namespace

StreamingStatusLine::StreamingStatusLine(ThemeManager& theme, StreamMetrics& metrics, Clock& clock,
                                         QWidget* parent)
    : QWidget(parent), theme_(theme), metrics_(metrics), pulse_(*this, clock, [this] { return dotArea(); }) {
    setObjectName(QStringLiteral("StreamingStatusLine"));
    auto* row = new QHBoxLayout(this);
    // The dot is painted by the line itself, in the room this margin leaves.
    row->setContentsMargins(16 + 6 + 6, 4, 16, 4);
    row->setSpacing(4);
    symbol_ = new MessageRowGlyph(QString(), 9, this);
    row->addWidget(symbol_);
    label_ = new ShimmerLabel(theme_, Typography::captionSmallMedium(),
                              {.band = 60, .accentOpacity = 0.25, .from = -120, .to = 300}, clock, this);
    row->addWidget(label_);
    row->addStretch(1);
    for (const auto signal : {&StreamMetrics::phaseChanged, &StreamMetrics::tokensPerSecondChanged,
                              &StreamMetrics::elapsedTimeChanged}) {
        connect(&metrics_, signal, this, &StreamingStatusLine::refresh);
    }
    // The count changes with every piece of the answer, and the line reads it
    // only where it shows it.
    connect(&metrics_, &StreamMetrics::totalTokensChanged, this, [this] {
        if (showTokenCount_) {
            refresh();
        }
    });
    refresh();
}

QString StreamingStatusLine::statusText(const StreamMetrics::StreamPhase& phase, double tokensPerSecond,
                                        double elapsedTime, bool onlyThinking, std::optional<qint64> tokens) {
    using Case = StreamMetrics::StreamPhase::Case;
    const QString elapsed = elapsedTime > 0 ? StreamingText::formatElapsed(elapsedTime) : QString();
    const QString count = tokens && *tokens > 0 ? QStringLiteral("%1 tokens").arg(*tokens) : QString();
    switch (phase.kind()) {
    case Case::idle:
        return {};
    case Case::waiting:
        return QStringLiteral("Thinking...");
    case Case::streaming:
        return joined({onlyThinking ? QStringLiteral("Thinking") : QStringLiteral("Generating"),
                       StreamingText::formatRate(tokensPerSecond), count, elapsed});
    case Case::toolUse:
        return joined({QStringLiteral("Running tools"), elapsed});
    case Case::complete:
        return joined(
            {elapsed.isEmpty() ? QStringLiteral("Done") : QStringLiteral("Done in ") + elapsed, count});
    case Case::error:
        return QStringLiteral("Error: ") + phase.errorMessage();
    }
    return {};
}

QString StreamingStatusLine::text() const {
    return label_->text();
}

void StreamingStatusLine::setOnlyThinking(bool onlyThinking) {
    if (onlyThinking != onlyThinking_) {
        onlyThinking_ = onlyThinking;
        refresh();
    }
}

void StreamingStatusLine::refresh() {
    using Case = StreamMetrics::StreamPhase::Case;
    const StreamMetrics::StreamPhase phase = metrics_.phase();
    label_->setText(retryNote_
                        ? *retryNote_
                        : statusText(phase, metrics_.tokensPerSecond(), metrics_.elapsedTime(), onlyThinking_,
                                     showTokenCount_ ? std::optional(metrics_.totalTokens()) : std::nullopt));
    const QColor muted = MessageRowStyle::resolve(theme_.palette().textMuted(), *this);
    label_->setColor(phase.isError() ? SystemColor::red() : muted);
    // A finished or failed line is at rest: a sweep or a pulse there would say work
    // goes on, and would wake the window thirty times a second for as long as the
    // line stays.
    const bool working =
        phase.kind() == Case::waiting || phase.kind() == Case::streaming || phase.kind() == Case::toolUse;
    label_->setShimmering(working);
    pulse_.setPulsing(working);
    symbol_->setVisible(phase.kind() == Case::toolUse || phase.kind() == Case::complete);
    if (phase.kind() == Case::toolUse) {
        symbol_->setSymbol(QStringLiteral("wrench.and.screwdriver"));
        symbol_->setColor(muted);
    } else if (phase.kind() == Case::complete) {
        symbol_->setSymbol(kDoneSymbol.toString());
        symbol_->setColor(faded(SystemColor::green(), 0.7));
    }
}

void StreamingStatusLine::setRetryNote(const std::optional<QString>& note) {
    if (retryNote_ != note) {
        retryNote_ = note;
        refresh();
    }
}

void StreamingStatusLine::setBackdrop(const std::function<QColor()>& colour) {
    new PlainBackdrop(*this, colour);
    new PlainBackdrop(*label_, colour);
}

void StreamingStatusLine::setShowTokenCount(bool show) {
    showTokenCount_ = show;
    refresh();
}

void StreamingStatusLine::paintEvent(QPaintEvent* event) {
    // Most paints of the line are of its text, beside the dot.
    if (!event->region().intersects(dotArea())) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setOpacity(pulse_.opacity());
    painter.setBrush(MessageRowStyle::resolve(theme_.palette().effectiveAccent(), *this));
    const double radius = kDotRadius * pulse_.scale();
    painter.drawEllipse(dotCentre(), radius, radius);
}

QPointF StreamingStatusLine::dotCentre() const {
    return {16 + kDotRadius, height() / 2.0};
}

// The dot at its largest, with a pixel for its smoothed edge.
QRect StreamingStatusLine::dotArea() const {
    const double reach = kDotRadius * PulseModifier::kLargestScale + 1;
    return QRectF(dotCentre() - QPointF(reach, reach), QSizeF(2 * reach, 2 * reach)).toAlignedRect();
}

PremiumStreamingRow::PremiumStreamingRow(ThemeManager& theme, ChatViewState& viewModel,
                                         const BlockViewContext& blocks, const QString& content,
                                         AgentMode agentMode, StreamMetrics& metrics, Clock& clock,
                                         ThinkingSpan* thinkingSpan, QWidget* parent)
    : QWidget(parent), theme_(theme), viewModel_(viewModel), blocks_(blocks), clock_(clock),
      agentMode_(agentMode),
      thinkingSpan_(thinkingSpan ? thinkingSpan : new ThinkingSpan(viewModel, clock, this)) {
    setObjectName(QStringLiteral("StreamingRow"));
    // The row grows at its bottom as the answer streams: only the strip it
    // grows by needs painting, and the end of the bar (see resizeEvent).
    setAttribute(Qt::WA_StaticContents);
    // Filled with the list's own colour the row is opaque, and Qt then moves
    // its pixels when the list follows the growing answer; a see-through row
    // was painted whole again for every line the answer grew by.
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 4, 16, 4);
    column->setSpacing(4);

    auto* name = new QHBoxLayout;
    name->setSpacing(4);
    logo_ = new FrownyFaceLogo(theme_, 16, {.showFrown = true, .frownProgress = 1.0}, this);
    name->addWidget(logo_);
    QLabel* title = MessageRowStyle::label(QStringLiteral("Tolva"), Typography::captionSmallSemibold(), this);
    MessageRowStyle::setForeground(*title, MessageRowStyle::resolve(theme_.palette().textMuted(), *this));
    name->addWidget(title);
    name->addStretch(1);
    column->addLayout(name);

    makeAnswer(content);
    column->addWidget(answer_);
    // Past the live limit the row stops growing; it says why, so a long
    // answer does not look stalled.
    cutNote_ = MessageRowStyle::label(kCutNote, Typography::captionSmall(), this);
    cutNote_->setObjectName(QStringLiteral("LiveAnswerCutNote"));
    MessageRowStyle::setForeground(*cutNote_, MessageRowStyle::resolve(theme_.palette().textMuted(), *this));
    column->addWidget(cutNote_);
    cutNote_->setVisible(viewModel_.isLiveAnswerCut());
    connect(&viewModel_, &ChatViewState::liveAnswerCutChanged, cutNote_,
            [this] { cutNote_->setVisible(viewModel_.isLiveAnswerCut()); });

    status_ = new StreamingStatusLine(theme_, metrics, clock_, this);
    status_->setBackdrop([this] { return background(); });
    column->addWidget(status_);
    // The list sets the row's height from what the answer measured; when the
    // answer then measures shorter, until the list catches up, the room left
    // over lies under the line rather than spread between the row's parts,
    // which would move them all and paint the whole answer again twice.
    column->addStretch(1);
    status_->setRetryNote(viewModel_.retryNote());
    connect(&viewModel_, &ChatViewState::retryNoteChanged, status_,
            [this] { status_->setRetryNote(viewModel_.retryNote()); });

    connect(&viewModel_, &ChatViewState::isThinkingChanged, this, &PremiumStreamingRow::followThinking);
    connect(&viewModel_, &ChatViewState::thinkingContentChanged, this, &PremiumStreamingRow::followThinking);
    connect(thinkingSpan_, &ThinkingSpan::changed, this, &PremiumStreamingRow::followThinking);
    followThinking();
    logo_->setMood(streamingMood(agentMode_));
}

ThinkingIndicatorView* PremiumStreamingRow::thinking() const {
    return thinking_;
}

void PremiumStreamingRow::setContent(const QString& content) {
    if (typewriter_) {
        typewriter_->setTarget(content);
        return;
    }
    showText(content);
}

void PremiumStreamingRow::makeAnswer(const QString& content) {
    answer_ = new QWidget(this);
    answer_->setAttribute(Qt::WA_StaticContents);
    auto* answer = new QHBoxLayout(answer_);
    answer->setContentsMargins(0, 0, 0, 0);
    answer->setSpacing(0);
    // The answer lies on the row's own fill.
    BlockViewContext blocks = blocks_;
    blocks.onPlainBase = true;
    markdown_ = new MarkdownTextView(content, std::move(blocks), answer_, clock_);
    answer->addWidget(markdown_, 1);
    cursor_ = new StreamingCursorView(theme_, 16, 2, clock_, answer_);
    cursor_->setContentsMargins(1, 0, 0, 2);
    // It blinks thirty frames a second: over the row's fill it is drawn alone.
    new PlainBackdrop(*cursor_, [this] { return background(); });
    answer->addWidget(cursor_, 0, Qt::AlignBottom);
    answer_->setVisible(!content.isEmpty());
}

void PremiumStreamingRow::showText(const QString& text) {
    if (text.isEmpty() && !markdown_->text().isEmpty()) {
        retireAnswer();
    } else {
        markdown_->setText(text);
        answer_->setVisible(!text.isEmpty());
    }
    followThinking();
}

// The answer gives way to an empty one in a single step when it becomes a
// message. Hiding it would visit every widget of every block on the spot, and
// deleting them would take as long as making them did: it lies out of sight
// above the row instead, out of its layout, while its blocks leave a few at a
// time, and goes with the last of them. What its blocks and the stream's
// parses held is mostly freed in small pieces, which the heap keeps for reuse:
// a long answer left tens of megabytes resident while the window rested, so
// they are given back once the last block is gone.
void PremiumStreamingRow::retireAnswer() {
    QWidget* old = answer_;
    MarkdownTextView* oldText = markdown_;
    const bool cursorShown = !cursor_->isHidden();
    cursor_->hide();
    makeAnswer(QString());
    markdown_->setStreamingRest(oldText->streamingRest());
    cursor_->setVisible(cursorShown);
    delete layout()->replaceWidget(old, answer_);
    old->move(old->x(), -old->height() - 1);
    connect(oldText, &QObject::destroyed, old, &QObject::deleteLater);
    connect(old, &QObject::destroyed, [] { FreedMemory::shared().giveBackSoon(); });
    oldText->dissolve();
}

void PremiumStreamingRow::setDisplay(const ChatDisplaySettings& display) {
    display_ = display;
    applyDisplay();
    status_->setShowTokenCount(display.showTokenCount);
    const bool typewriter = display.style == StreamingAnimationStyle::typewriter;
    if (typewriter && !typewriter_) {
        typewriter_ = new TypewriterReveal(FrameLoopService::shared(), this);
        // What is there already stays; only what comes from now on is typed out.
        typewriter_->setTarget(markdown_->text());
        connect(typewriter_, &TypewriterReveal::shownChanged, this, &PremiumStreamingRow::showText);
    } else if (!typewriter && typewriter_) {
        const QString received = typewriter_->target();
        delete typewriter_;
        typewriter_ = nullptr;
        showText(received);
    }
}

// Called with every refresh of the streaming text; the bar is drawn again only
// when its colour changes.
void PremiumStreamingRow::applyDisplay() {
    const bool instant = display_.style == StreamingAnimationStyle::instant;
    markdown_->setStreamingRest(instant ? std::chrono::milliseconds(0) : display_.debounce);
    cursor_->setVisible(!instant);
}

void PremiumStreamingRow::setAgentMode(AgentMode mode) {
    logo_->setMood(streamingMood(mode));
    if (mode == agentMode_) {
        return;
    }
    agentMode_ = mode;
    update();
}

QColor PremiumStreamingRow::modeColor(AgentMode mode) {
    switch (mode) {
    case AgentMode::plan:
        return SystemColor::blue();
    case AgentMode::fullStack:
        return SystemColor::green();
    case AgentMode::spec:
        return SystemColor::teal();
    }
    return SystemColor::blue();
}

// The engine's isThinking also holds while the request waits for its answer
// and while a failed one waits to be tried again: the count follows the span
// of the thinking itself, so it ticks only while thoughts arrive and stops
// with them.
void PremiumStreamingRow::followThinking() {
    const bool wanted = viewModel_.isThinking() || !viewModel_.thinkingContent().isEmpty();
    if (wanted && !thinking_) {
        thinking_ = new ThinkingIndicatorView(theme_, viewModel_.thinkingContent(),
                                              thinkingSpan_->isThinking(), clock_, this);
        static_cast<QVBoxLayout*>(layout())->insertWidget(1, thinking_);
        thinking_->show();
    } else if (!wanted && thinking_) {
        delete thinking_;
    }
    if (thinking_) {
        thinking_->setThinkingText(viewModel_.thinkingContent());
        if (const std::optional<ThinkingSpan::Span>& span = thinkingSpan_->span()) {
            thinking_->setSpan(span->start, span->end);
        } else {
            const Clock::Duration now = clock_.monotonicNow();
            thinking_->setSpan(now, now);
        }
        thinking_->setActive(thinkingSpan_->isThinking());
    }
    // The engine keeps isThinking until the first visible text of the turn, but
    // a row that already shows text is generating whatever the flag says.
    status_->setOnlyThinking(viewModel_.isThinking() && markdown_->text().isEmpty());
}

void PremiumStreamingRow::paintEvent(QPaintEvent* event) {
    const QRect bar = barArea(height()).toAlignedRect();
    // Most paints of the row are of what lies beside the bar: the answer, its
    // cursor, the status line.
    const QRegion& region = event->region();
    if (!region.intersects(bar)) {
        return;
    }
    QPainter painter(this);
    const QColor colour = faded(modeColor(agentMode_), 0.7);
    // The bar runs as tall as the answer, and filling its rounded path costs
    // the rasteriser every row of it whatever the paint covers: only its ends
    // are rounded. Between them it is a rectangle on whole pixels, which a
    // plain fill draws as the path's fill does.
    if (bar.height() <= 4 * kBarEnd) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(roundedBar(bar), colour);
        return;
    }
    // The raster engine hands a fill more than about a hundred rows tall to
    // its threads, which costs far more than filling a bar this narrow at
    // once: the bar is filled a band of rows at a time.
    const QRect middle = bar.adjusted(0, kBarEnd, 0, -kBarEnd);
    for (const QRect& part : region) {
        const QRect fill = part & middle;
        for (int top = fill.top(); top <= fill.bottom(); top += kFillRows) {
            painter.fillRect(
                QRect(fill.left(), top, fill.width(), std::min(kFillRows, fill.bottom() + 1 - top)), colour);
        }
    }
    painter.setRenderHint(QPainter::Antialiasing);
    // Each end is cut from a short bar with the same rounding, whose pixels
    // there are the whole bar's.
    const int shortBar = 2 * kBarEnd;
    for (const bool top : {true, false}) {
        const QRect end(bar.left(), top ? bar.top() : bar.bottom() + 1 - kBarEnd, bar.width(), kBarEnd);
        if (!region.intersects(end)) {
            continue;
        }
        painter.save();
        painter.setClipRect(end);
        painter.fillPath(roundedBar(QRect(bar.left(), top ? bar.top() : bar.bottom() + 1 - shortBar,
                                          bar.width(), shortBar)),
                         colour);
        painter.restore();
    }
}

QColor PremiumStreamingRow::background() const {
    return PlainBackdrop::autoFillOf(*this);
}

QPainterPath PremiumStreamingRow::roundedBar(const QRect& area) {
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(area), 1.5, 1.5);
    return rounded;
}

// What the bar's rounded path covers.
QRectF PremiumStreamingRow::barArea(int rowHeight) {
    return {double(kBarLeft), double(kBarInset), double(kBarWidth),
            double(std::max(0, rowHeight - 2 * kBarInset))};
}

// With static contents a resize paints only the strip gained; the bar's rounded
// end moves with the bottom edge, so it is painted again where it was and where
// it now is.
void PremiumStreamingRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int before = event->oldSize().height();
    const int after = event->size().height();
    if (before < 0 || before == after) {
        return;
    }
    const QRect oldEnd = barArea(before).toAlignedRect();
    const QRect newEnd = barArea(after).toAlignedRect();
    const int top = std::min(before, after) - 2 * kBarInset;
    update(QRect(oldEnd.left(), top, oldEnd.width(), std::max(oldEnd.bottom(), newEnd.bottom()) - top + 1));
}

} // namespace tolva

#include "moc_premium_streaming_row.cpp"
