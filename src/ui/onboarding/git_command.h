#pragma once

#include "tools/exec/child_process.h"

#include <QStringList>
#include <optional>

namespace tolva {

// git run directly (no shell) with the given arguments, found through the
// program-path table; none when git is not installed. It never asks for
// credentials on a terminal.
std::optional<ChildCommand> gitCommand(QStringList arguments, Clock::Duration timeout);

// `text` with any "user:secret@" or "token@" after a scheme's "//" removed.
QString withoutCredentials(const QString& text);

} // namespace tolva
