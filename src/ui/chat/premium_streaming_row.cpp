#include "ui/chat/premium_streaming_row.h"

#include "engine/chat_view_model.h"
#include "ui/chat/markdown_text_view.h"
#include "ui/chat/message_row_glyph.h"
#include "ui/chat/message_row_style.h"
#include "ui/chat/thinking_indicator_view.h"
#include "ui/kit/frowny_face_logo.h"
#include "ui/kit/theme_manager.h"
#include "ui/kit/typography.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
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

} // namespace

StreamingStatusLine::StreamingStatusLine(ThemeManager& theme, StreamMetrics& metrics, Clock& clock, QWidget* parent)
    : QWidget(parent), theme_(theme), metrics_(metrics), pulse_(*this, clock) {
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
    refresh();
}

QString StreamingStatusLine::statusText(const StreamMetrics::StreamPhase& phase, double tokensPerSecond,
                                        double elapsedTime) {
    using Case = StreamMetrics::StreamPhase::Case;
    const QString elapsed = elapsedTime > 0 ? StreamingText::formatElapsed(elapsedTime) : QString();
    switch (phase.kind()) {
    case Case::idle:
        return {};
    case Case::waiting:
        return QStringLiteral("Thinking...");
    case Case::streaming:
        return joined({QStringLiteral("Generating"), StreamingText::formatRate(tokensPerSecond), elapsed});
    case Case::toolUse:
        return joined({QStringLiteral("Running tools"), elapsed});
    case Case::complete:
        return elapsed.isEmpty() ? QStringLiteral("Done") : QStringLiteral("Done in ") + elapsed;
    case Case::error:
        return QStringLiteral("Error: ") + phase.errorMessage();
    }
    return {};
}

QString StreamingStatusLine::text() const {
    return label_->text();
}

void StreamingStatusLine::refresh() {
    using Case = StreamMetrics::StreamPhase::Case;
    const StreamMetrics::StreamPhase phase = metrics_.phase();
    label_->setText(statusText(phase, metrics_.tokensPerSecond(), metrics_.elapsedTime()));
    const QColor muted = MessageRowStyle::resolve(theme_.palette().textMuted(), *this);
    label_->setColor(phase.isError() ? SystemColor::red() : muted);
    symbol_->setVisible(phase.kind() == Case::toolUse || phase.kind() == Case::complete);
    if (phase.kind() == Case::toolUse) {
        symbol_->setSymbol(QStringLiteral("wrench.and.screwdriver"));
        symbol_->setColor(muted);
    } else if (phase.kind() == Case::complete) {
        symbol_->setSymbol(QStringLiteral("checkmark.circle.fill"));
        symbol_->setColor(faded(SystemColor::green(), 0.7));
    }
}

void StreamingStatusLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setOpacity(pulse_.opacity());
    painter.setBrush(MessageRowStyle::resolve(theme_.palette().effectiveAccent(), *this));
    const double radius = 3 * pulse_.scale();
    painter.drawEllipse(QPointF(16 + 3, height() / 2.0), radius, radius);
}

PremiumStreamingRow::PremiumStreamingRow(ThemeManager& theme, ChatViewModel& viewModel, const BlockViewContext& blocks,
                                         const QString& content, AgentMode agentMode, StreamMetrics& metrics,
                                         Clock& clock, QWidget* parent)
    : QWidget(parent), theme_(theme), viewModel_(viewModel), blocks_(blocks), clock_(clock), agentMode_(agentMode) {
    setObjectName(QStringLiteral("StreamingRow"));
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

    answer_ = new QWidget(this);
    auto* answer = new QHBoxLayout(answer_);
    answer->setContentsMargins(0, 0, 0, 0);
    answer->setSpacing(0);
    markdown_ = new MarkdownTextView(content, blocks_, answer_, clock_);
    answer->addWidget(markdown_, 1);
    cursor_ = new StreamingCursorView(theme_, 16, 2, clock_, answer_);
    cursor_->setContentsMargins(1, 0, 0, 2);
    answer->addWidget(cursor_, 0, Qt::AlignBottom);
    column->addWidget(answer_);
    answer_->setVisible(!content.isEmpty());

    status_ = new StreamingStatusLine(theme_, metrics, clock_, this);
    column->addWidget(status_);

    connect(&viewModel_, &ChatViewModel::isThinkingChanged, this, &PremiumStreamingRow::followThinking);
    connect(&viewModel_, &ChatViewModel::thinkingContentChanged, this, &PremiumStreamingRow::followThinking);
    followThinking();
    setAgentMode(agentMode);
}

ThinkingIndicatorView* PremiumStreamingRow::thinking() const {
    return thinking_;
}

void PremiumStreamingRow::setContent(const QString& content) {
    markdown_->setText(content);
    answer_->setVisible(!content.isEmpty());
}

void PremiumStreamingRow::setAgentMode(AgentMode mode) {
    agentMode_ = mode;
    logo_->setMood(mode == AgentMode::fullStack ? LogoMood::happy : LogoMood::thinking);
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

void PremiumStreamingRow::followThinking() {
    const bool wanted = viewModel_.isThinking() || !viewModel_.thinkingContent().isEmpty();
    if (wanted && !thinking_) {
        thinking_ = new ThinkingIndicatorView(theme_, viewModel_.thinkingContent(), viewModel_.isThinking(), clock_,
                                              this);
        static_cast<QVBoxLayout*>(layout())->insertWidget(1, thinking_);
        thinking_->show();
    } else if (!wanted && thinking_) {
        delete thinking_;
    }
    if (thinking_) {
        thinking_->setThinkingText(viewModel_.thinkingContent());
        thinking_->setActive(viewModel_.isThinking());
    }
}

void PremiumStreamingRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath bar;
    bar.addRoundedRect(QRectF(8, 6, 3, std::max(0, height() - 12)), 1.5, 1.5);
    painter.fillPath(bar, faded(modeColor(agentMode_), 0.7));
}

} // namespace tolva
