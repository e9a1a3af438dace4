#pragma once

#include <QString>
#include <optional>

namespace tolva {

// How far a running tool call has come, as the tool reports it: `progress` of
// `total` when the total is known, and what it is doing now.
struct ToolProgress {
    double progress = 0;
    std::optional<double> total;
    std::optional<QString> message;

    bool operator==(const ToolProgress&) const = default;
};

} // namespace tolva
