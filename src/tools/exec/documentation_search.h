#pragma once

#include <QString>
#include <functional>

namespace tolva {

// The developer-documentation search, as the docs tool uses it. Implemented by the
// platform integration that asks the documentation site; the tools only see this.
class DocumentationSearch {
public:
    virtual ~DocumentationSearch() = default;

    // Starts one search of its own, sharing no results or recent searches with any
    // other, and calls `done` once, on the caller's thread, with the results as the
    // agent reads them ("No documentation results found." when there are none) as
    // soon as the search has completed; a blank query completes at once. `done` may
    // come after the caller stopped waiting: it must own what it touches.
    virtual void search(const QString& query, std::function<void(QString formattedResults)> done) = 0;
};

} // namespace tolva
