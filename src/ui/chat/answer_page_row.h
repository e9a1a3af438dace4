#pragma once

#include "core/agent_mode.h"
#include "os/clock.h"
#include "ui/chat/markdown_block_views.h"

#include <QString>
#include <QWidget>

namespace tolva {

class MarkdownTextView;

// One further page of a long answer shown in full, under the message row that
// shows its first page: the page's markdown where that row has its text, and
// the bar in the agent mode's colour beside it.
class AnswerPageRow final : public QWidget {
    Q_OBJECT

public:
    AnswerPageRow(const QString& text, AgentMode agentMode, const BlockViewContext& blocks, Clock& clock,
                  QWidget* parent = nullptr);

    const QString& text() const;
    MarkdownTextView* markdownView() const { return markdown_; }
    void setAgentMode(AgentMode mode);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AgentMode agentMode_;
    MarkdownTextView* markdown_;
};

} // namespace tolva
