#pragma once

#include "os/user_defaults.h"

#include <QString>

namespace tolva {

// The project folders the user has opened in the window by their own choice (the
// folder picker, the recent projects, the project settings), kept by real path in
// the settings. A folder that only came in from elsewhere (an outside request, a
// clone in a watched folder) is not among them until the user opens it; the
// autonomous daemon works only these projects' goals. The list is read afresh on
// every question, so two instances over the same settings agree.
class AcceptedProjects {
public:
    inline static const QString kKey = QStringLiteral("AcceptedProjectPaths");

    explicit AcceptedProjects(UserDefaults& defaults) : defaults_(defaults) {}

    // Records the folder's real path; a folder that is not there records nothing.
    void accept(const QString& folder);
    // Whether the folder's real path was accepted; a link now leading elsewhere,
    // or a folder that is gone, is not.
    bool isAccepted(const QString& folder) const;

private:
    UserDefaults& defaults_;
};

} // namespace tolva
