#pragma once

#include "core/conversation.h"
#include "engine/system_prompt_sources.h"
#include "os/user_defaults.h"

#include <QList>
#include <QString>
#include <memory>

namespace tolva {

// What a finished run leaves in the project's memory: the conversation's last
// exchange and a line on what its tools did.
namespace ProjectMemory {

inline const QString kEnabledKey = QStringLiteral("ProjectMemoryEnabled");

// On unless the setting holds the Boolean false.
bool isEnabled(const UserDefaults& defaults);

// One line counting the conversation's tool calls by kind, with the first
// files touched and commands run: "Edited 2 files (README.md, guide.md), Read 1
// file". Empty when no call falls in a counted kind.
QString buildToolCallSummary(const QList<Message>& messages);

// Adds the conversation's last user message and last answer, with the summary of
// all its tool calls, to each store in turn. Nothing is written without either
// message.
void save(const Conversation& conversation, const QList<std::shared_ptr<ProjectMemoryStore>>& stores);

} // namespace ProjectMemory

} // namespace tolva
