#pragma once

#include "core/agent_mode.h"
#include "engine/run/stream_metrics.h"
#include "os/clock.h"
#include "ui/chat/markdown_block_views.h"
#include "ui/chat/streaming_cursor_view.h"
#include "ui/kit/chat_display_settings.h"

#include <QPainterPath>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class QHBoxLayout;
class QLabel;

namespace tolva {

class ChatViewState;
class FrownyFaceLogo;
class MarkdownTextView;
class MessageRowGlyph;
class ThemeManager;
class ThinkingIndicatorView;
class ThinkingSpan;
class TypewriterReveal;

// One line under a streaming answer: a pulsing dot and the stream's phase, with
// its rate and time ("Generating · 42 tok/s · 3s", "Done in 12s").
class StreamingStatusLine final : public QWidget {
    Q_OBJECT

public:
    StreamingStatusLine(ThemeManager& theme, StreamMetrics& metrics, Clock& clock = Clock::system(),
                        QWidget* parent = nullptr);

    // What the label reads for a phase, rate and elapsed time, and the token
    // count when one is to be shown: the words and separators, without the
    // symbols drawn beside them. A stream that so far carries only the model's
    // thinking reads "Thinking", not "Generating".
    static QString statusText(const StreamMetrics::StreamPhase& phase, double tokensPerSecond,
                              double elapsedTime, bool onlyThinking = false,
                              std::optional<qint64> tokens = std::nullopt);
    // The "Show token count" setting: the stream's count of tokens joins the line.
    void setShowTokenCount(bool show);

    QString text() const;
    // The symbol the line ends on once the answer is done.
    static constexpr QStringView kDoneSymbol = u"checkmark.circle.fill";
    // Whether what has streamed of the answer so far is only thinking.
    void setOnlyThinking(bool onlyThinking);
    // While a failed request waits to be tried again, the line says so instead.
    void setRetryNote(const std::optional<QString>& note);
    const PulseModifier& pulse() const { return pulse_; }
    ShimmerLabel& label() const { return *label_; }
    // The line and its label lie over one plain `colour`: their frames of the
    // pulse and the sweep are then drawn on their own.
    void setBackdrop(const std::function<QColor()>& colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static constexpr double kDotRadius = 3;

    void refresh();
    QPointF dotCentre() const;
    QRect dotArea() const;

    ThemeManager& theme_;
    StreamMetrics& metrics_;
    bool onlyThinking_ = false;
    std::optional<QString> retryNote_;
    PulseModifier pulse_;
    bool showTokenCount_ = false;
    MessageRowGlyph* symbol_;
    ShimmerLabel* label_;
};

// The assistant's answer while it streams: the name line, the model's thinking
// while there is any, the markdown so far with a blinking cursor behind it, and
// the status line; a bar in the agent mode's colour runs down the leading edge.
class PremiumStreamingRow final : public QWidget {
    Q_OBJECT

public:
    PremiumStreamingRow(ThemeManager& theme, ChatViewState& viewModel, const BlockViewContext& blocks,
                        const QString& content, AgentMode agentMode, StreamMetrics& metrics,
                        Clock& clock = Clock::system(), ThinkingSpan* thinkingSpan = nullptr,
                        QWidget* parent = nullptr);

    // Under an answer the live view no longer grows with.
    inline static const QString kCutNote =
        QStringLiteral("The answer goes on past what is shown while it streams; all of it is kept.");

    void setContent(const QString& content);
    // How the answer is drawn as it streams (the Streaming and Advanced settings).
    void setDisplay(const ChatDisplaySettings& display);
    const ChatDisplaySettings& display() const { return display_; }
    void setAgentMode(AgentMode mode);
    static QColor modeColor(AgentMode mode);

    MarkdownTextView* markdownView() const { return markdown_; }
    StreamingCursorView* cursor() const { return cursor_; }
    QLabel* cutNote() const { return cutNote_; }
    ThinkingIndicatorView* thinking() const;
    StreamingStatusLine& statusLine() const { return *status_; }
    FrownyFaceLogo& logo() const { return *logo_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    static constexpr int kBarLeft = 8;
    static constexpr int kBarWidth = 3;
    // The bar's gap to the row's top and bottom edges.
    static constexpr int kBarInset = 6;
    // The rows of pixels at each end of the bar that its rounding reaches.
    static constexpr int kBarEnd = 4;
    static constexpr int kFillRows = 64;

    static QRectF barArea(int rowHeight);
    // The row's own fill, which lies behind what animates in it.
    QColor background() const;
    static QPainterPath roundedBar(const QRect& area);
    void followThinking();
    void showText(const QString& text);
    void makeAnswer(const QString& content);
    void retireAnswer();
    void applyDisplay();

    ThemeManager& theme_;
    ChatViewState& viewModel_;
    BlockViewContext blocks_;
    Clock& clock_;
    AgentMode agentMode_;
    FrownyFaceLogo* logo_;
    // The list's, which outlives the row; else the row's own.
    ThinkingSpan* thinkingSpan_;
    QPointer<ThinkingIndicatorView> thinking_;
    QWidget* answer_;
    MarkdownTextView* markdown_;
    StreamingCursorView* cursor_;
    QLabel* cutNote_;
    StreamingStatusLine* status_;
    ChatDisplaySettings display_;
    TypewriterReveal* typewriter_ = nullptr;
};

} // namespace tolva
