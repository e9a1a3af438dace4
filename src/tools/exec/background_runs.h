#pragma once

#include "core/cancellation_token.h"

#include <QList>
#include <QUuid>
#include <QtGlobal>
#include <memory>
#include <optional>

namespace tolva {

// The programs run_background left running, by the conversation whose run
// started them. Each ends when that run is stopped, when its conversation is
// no longer listed, and at the latest when the registry goes (the application
// quits). A run is held by a process file descriptor, so a process id taken
// again by another program once the run has ended is never signalled; its
// whole session is ended, and for a confined run that is the sandbox, which
// ends every process it holds. Lives on the GUI thread; a stop may come from
// any thread.
class BackgroundRuns {
public:
    BackgroundRuns();
    ~BackgroundRuns();
    BackgroundRuns(const BackgroundRuns&) = delete;
    BackgroundRuns& operator=(const BackgroundRuns&) = delete;

    // `pid` leads a session of its own; `held` is what the run needs while it
    // runs (ToolChild::DetachedChild::held) and is let go once it has ended.
    void add(qint64 pid, std::shared_ptr<const void> held, std::optional<QUuid> conversation,
             const CancellationToken& stop);
    // Ends the runs of the conversations not in `listed`.
    void keepOnly(const QList<QUuid>& listed);
    // How many runs still go.
    qsizetype running() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace tolva
