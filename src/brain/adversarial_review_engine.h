#pragma once

namespace tolva {

// Has a second model look for faults in the code changes of a run.
// GUI thread only.
class AdversarialReviewEngine {
public:
    AdversarialReviewEngine() = default;
    AdversarialReviewEngine(const AdversarialReviewEngine&) = delete;
    AdversarialReviewEngine& operator=(const AdversarialReviewEngine&) = delete;
};

} // namespace tolva
