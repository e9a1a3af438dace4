#pragma once

#include "providers/task_type.h"

#include <QString>

namespace tolva {

// The kind of work a task text asks for, by the first of a fixed list of
// keywords it contains (plain substrings of the lower-cased text); general when
// none occurs.
TaskType classifyTaskType(const QString& text);

} // namespace tolva
