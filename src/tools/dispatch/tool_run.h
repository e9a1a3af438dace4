#pragma once

#include "tools/offered_tools.h"
#include "tools/tool_context.h"

#include <functional>

namespace tolva {

// What the dispatcher knows of the run whose calls it executes.
struct ToolRun {
    // Exactly what the run offered the model; any other name is refused.
    OfferedTools offered;
    // Handed to every executor: the project folder, the conversation, and the
    // run's cancellation, which also denies the approvals the run waits for.
    ToolContext context;
    // Whether the autonomous daemon drives the run. Asked afresh at each gate, as
    // it may change while a call waits for an approval.
    std::function<bool()> isDaemonRunActive = [] { return false; };
    // Shows a running call's progress on the row of the call with that id;
    // unset when the run has no rows.
    std::function<void(const QString& callId, const ToolProgress&)> showProgress;
};

} // namespace tolva
