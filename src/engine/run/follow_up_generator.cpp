/*
 * Supplies a stateless generator whose answer is an empty list, built on the first call and shared
 * by every caller.
 */
#include "engine/run/follow_up_generator.h"

namespace tolva {

namespace {

class NoFollowUps final : public FollowUpGenerator {
public:
    QList<FollowUpSuggestion> generate(const QString&, AgentMode) const override { return {}; }
};

} // namespace

const FollowUpGenerator& FollowUpGenerator::none() {
    static const NoFollowUps generator;
    return generator;
}

} // namespace tolva
