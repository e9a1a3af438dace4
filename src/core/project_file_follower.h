#pragma once

#include <QString>
#include <optional>

namespace tolva {

// Told which project files the agent's current run reads or edits and which file
// the user views, so that a service that looks at those files (the language
// server's client) can follow them. Called on the GUI thread.
class ProjectFileFollower {
public:
    virtual ~ProjectFileFollower() = default;

    // A new agent run begins: what the earlier run read or edited no longer counts.
    virtual void agentRunStarted() = 0;
    // The run read or edited the file at the absolute `path`.
    virtual void agentTouchedFile(const QString& path) = 0;
    // The file the user views now, by absolute path; none when none.
    virtual void userViewsFile(const std::optional<QString>& path) = 0;

    // Follows nothing.
    static ProjectFileFollower& none();
};

} // namespace tolva
