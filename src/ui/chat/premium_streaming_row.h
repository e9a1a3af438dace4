#pragma once

#include "core/agent_mode.h"
#include "engine/stream_metrics.h"
#include "os/clock.h"
#include "ui/chat/markdown_block_views.h"
#include "ui/chat/streaming_cursor_view.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class QHBoxLayout;
class QLabel;

namespace tolva {

class ChatViewModel;
class FrownyFaceLogo;
class MarkdownTextView;
class MessageRowGlyph;
class ThemeManager;
class ThinkingIndicatorView;

// One line under a streaming answer: a pulsing dot and the stream's phase, with
// its rate and time ("Generating · 42 tok/s · 3s", "Done in 12s").
class StreamingStatusLine final : public QWidget {
    Q_OBJECT

public:
    StreamingStatusLine(ThemeManager& theme, StreamMetrics& metrics, Clock& clock = Clock::system(),
                        QWidget* parent = nullptr);

    // What the label reads for a phase, rate and elapsed time: the words and
    // separators, without the symbols drawn beside them.
    static QString statusText(const StreamMetrics::StreamPhase& phase, double tokensPerSecond, double elapsedTime);

    QString text() const;
    const PulseModifier& pulse() const { return pulse_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    ThemeManager& theme_;
    StreamMetrics& metrics_;
    PulseModifier pulse_;
    MessageRowGlyph* symbol_;
    ShimmerLabel* label_;
};

// The assistant's answer while it streams: the name line, the model's thinking
// while there is any, the markdown so far with a blinking cursor behind it, and
// the status line; a bar in the agent mode's colour runs down the leading edge.
class PremiumStreamingRow final : public QWidget {
    Q_OBJECT

public:
    PremiumStreamingRow(ThemeManager& theme, ChatViewModel& viewModel, const BlockViewContext& blocks,
                        const QString& content, AgentMode agentMode, StreamMetrics& metrics,
                        Clock& clock = Clock::system(), QWidget* parent = nullptr);

    void setContent(const QString& content);
    void setAgentMode(AgentMode mode);
    static QColor modeColor(AgentMode mode);

    MarkdownTextView* markdownView() const { return markdown_; }
    StreamingCursorView* cursor() const { return cursor_; }
    ThinkingIndicatorView* thinking() const;
    StreamingStatusLine& statusLine() const { return *status_; }
    FrownyFaceLogo& logo() const { return *logo_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void followThinking();

    ThemeManager& theme_;
    ChatViewModel& viewModel_;
    BlockViewContext blocks_;
    Clock& clock_;
    AgentMode agentMode_;
    FrownyFaceLogo* logo_;
    QPointer<ThinkingIndicatorView> thinking_;
    QWidget* answer_;
    MarkdownTextView* markdown_;
    StreamingCursorView* cursor_;
    StreamingStatusLine* status_;
};

} // namespace tolva
