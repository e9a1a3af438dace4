#pragma once

namespace tolva {

// Works out a project's type and the files that matter for a request.
// GUI thread only.
class ContextResolver {
public:
    ContextResolver() = default;
    ContextResolver(const ContextResolver&) = delete;
    ContextResolver& operator=(const ContextResolver&) = delete;
};

} // namespace tolva
