#pragma once

namespace tolva {

// Keeps the user's long-running goals for a project across conversations.
// GUI thread only.
class IntentContinuityService {
public:
    IntentContinuityService() = default;
    IntentContinuityService(const IntentContinuityService&) = delete;
    IntentContinuityService& operator=(const IntentContinuityService&) = delete;
};

} // namespace tolva
