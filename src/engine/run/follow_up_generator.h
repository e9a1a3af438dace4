#pragma once

#include "core/agent_mode.h"

#include <QList>
#include <QString>
#include <QUuid>

namespace tolva {

// A chip offered under the last answer of a run.
struct FollowUpSuggestion {
    enum class Category { explain, expand, fix, test, refactor, deploy };

    QUuid id;
    QString label;
    // What is sent as the user's message when the chip is chosen.
    QString prompt;
    QString icon;
    Category category = Category::explain;

    bool operator==(const FollowUpSuggestion&) const = default;
};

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
