#pragma once

namespace tolva {

// Links a failed build or test run to the recent commits that likely caused it.
// GUI thread only.
class CausalRegressionTracker {
public:
    CausalRegressionTracker() = default;
    CausalRegressionTracker(const CausalRegressionTracker&) = delete;
    CausalRegressionTracker& operator=(const CausalRegressionTracker&) = delete;
};

} // namespace tolva
