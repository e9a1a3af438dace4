#pragma once

#include "providers/ai_provider.h"

#include <QString>

namespace tolva {

// For tests only: while it lives, defaultBaseURL(provider) is `baseURL`
// (without a trailing "/"), so a test can point a provider at a local server.
class ScopedDefaultBaseURL {
public:
    ScopedDefaultBaseURL(AIProvider provider, const QString& baseURL);
    ~ScopedDefaultBaseURL();
    ScopedDefaultBaseURL(const ScopedDefaultBaseURL&) = delete;
    ScopedDefaultBaseURL& operator=(const ScopedDefaultBaseURL&) = delete;

private:
    AIProvider provider_;
};

} // namespace tolva
