#pragma once

#include "core/agent_mode.h"
#include "engine/chat_services.h"

#include <QList>
#include <QString>

namespace tolva {

// The chips offered under the last answer of a run.
class FollowUpGenerator {
public:
    virtual ~FollowUpGenerator() = default;

    // The suggestions for an answer's text in the given mode. Called on a worker
    // thread, as a long answer takes a frame's worth of reading: it reads nothing
    // but its arguments, and the generator outlives the view model using it.
    virtual QList<FollowUpSuggestion> generate(const QString& answer, AgentMode mode) const = 0;

    // Suggests nothing.
    static const FollowUpGenerator& none();
};

} // namespace tolva
