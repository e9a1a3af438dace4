#pragma once

#include "engine/run/follow_up_generator.h"

#include <QStringList>

namespace tolva {

// Picks at most two next steps from the words of a reply: code, an error, made
// changes, a refactoring or a plan, in that priority. The build mode gets none.
class KeywordFollowUpGenerator final : public FollowUpGenerator {
public:
    static constexpr qsizetype kMaxSuggestions = 2;

    QList<FollowUpSuggestion> generate(const QString& answer, AgentMode mode) const override;

    static const KeywordFollowUpGenerator& shared();
    // The symbols of every suggestion it may make.
    static QStringList symbols();
};

} // namespace tolva
