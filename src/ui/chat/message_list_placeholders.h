#pragma once

// Stand-ins for the views the message list and its rows place whose own work
// has not landed yet; none is left. The includes stay for the files that reach
// the message list's types through this header.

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

} // namespace tolva
