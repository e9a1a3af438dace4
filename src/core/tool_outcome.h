#pragma once

#include "core/raw_enum.h"

#include <QStringView>
#include <string_view>
#include <utility>

namespace tolva {

// How one tool call ended, as the executor or the dispatcher knew it: the views
// draw success and failure from this, never from words in the result text.
enum class ToolOutcome {
    succeeded,
    // The tool ran and reported a failure of its own.
    failed,
    // Never ran: the policy, a gate or the run's offer stopped it.
    refused,
    // Never ran: the user answered no when asked.
    denied,
    timedOut,
    // A program ran to its end and exited with a status other than 0.
    nonZeroExit,
};

template<> struct RawValues<ToolOutcome> {
    static constexpr std::pair<ToolOutcome, std::u16string_view> table[] = {
        {ToolOutcome::succeeded, u"succeeded"}, {ToolOutcome::failed, u"failed"},
        {ToolOutcome::refused, u"refused"},     {ToolOutcome::denied, u"denied"},
        {ToolOutcome::timedOut, u"timedOut"},   {ToolOutcome::nonZeroExit, u"nonZeroExit"},
    };
};

inline bool isSuccess(ToolOutcome outcome) {
    return outcome == ToolOutcome::succeeded;
}

// The executors' common form, for an answer that carries no outcome: a text that
// begins "Error" in any letter case is the tool's own failure.
inline ToolOutcome outcomeOfText(QStringView answer) {
    return answer.startsWith(u"error", Qt::CaseInsensitive) ? ToolOutcome::failed : ToolOutcome::succeeded;
}

} // namespace tolva
