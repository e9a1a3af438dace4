/*
 * Supplies a follower whose calls do nothing, as one shared object made on first use, so code
 * without a follower needs no null check.
 */
#include "core/project_file_follower.h"

namespace tolva {

namespace {

class NoFollower final : public ProjectFileFollower {
public:
    void agentRunStarted() override {}
    void agentTouchedFile(const QString&) override {}
    void userViewsFile(const std::optional<QString>&) override {}
};

} // namespace

ProjectFileFollower& ProjectFileFollower::none() {
    static NoFollower follower;
    return follower;
}

} // namespace tolva
