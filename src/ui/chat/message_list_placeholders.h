#pragma once

// Small stand-ins for the views the message list and its rows place whose own
// work has not landed yet: the tool timeline. Each shows
// its inputs plainly and offers the actions its owner wires, so the list works
// end to end; each is replaced whole by the real view.

#include "brain/intent_continuity_service.h"
#include "core/conversation.h"
#include "core/tool_call_status.h"
#include "engine/chat_services.h"
#include "os/clock.h"
#include "ui/chat/markdown_block_views.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QVBoxLayout;

namespace tolva {

class ChatViewModel;
class EnhancedToolCallRow;
class MarkdownTextView;
class ThemeManager;

// The running turn's tool calls, one live row each, kept by call id.
class ToolTimelinePlaceholder final : public QWidget {
    Q_OBJECT
public:
    ToolTimelinePlaceholder(ThemeManager& theme, Clock& clock, QWidget* parent = nullptr);
    void setCalls(const QList<ToolCallStatus>& calls, std::optional<int> step, std::optional<int> stepMax);
    QList<EnhancedToolCallRow*> callRows() const { return rows_; }

private:
    ThemeManager& theme_;
    Clock& clock_;
    QLabel* stepLabel_;
    QVBoxLayout* list_;
    QList<EnhancedToolCallRow*> rows_;
};

} // namespace tolva
