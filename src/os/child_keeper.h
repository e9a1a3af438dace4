#pragma once

#include <sys/types.h>

namespace tolva {

// Makes a long-lived child (an MCP server) and whatever it starts end with the
// application, however the application ends: by kill -9 too, when no handler of
// its own runs. The child leads a session and process group of its own, and
// before it execs it forks a keeper into that group: a small process that holds
// handles on the application and on the program (pidfds, which follow whole
// processes, not the thread that made them) and waits for the first to end:
//   - the application gone, it kills the group at once, the program and
//     everything it started (a server that exits as its input closes would
//     otherwise leave what it started behind);
//   - the program ended by itself, what it left in the group is asked to end
//     and killed after a grace period, the keeper with it.
// A signal to the group (the application's own stop) leaves the keeper alone.
// The program keeps its own id and exit status, so the application sees it as
// it would without the keeper.
namespace ChildKeeper {

// What the child knows of the application, taken before the fork.
struct Application {
    pid_t pid = 0;
};
Application current();

// For a child modifier, between fork and exec; returns in the program's
// process, which goes on to exec at once: Qt may start the child with vfork
// semantics, the application waiting until it execs. Only async-signal-safe
// calls. Where no keeper can be made (a kernel without pidfds), the program
// alone ends with the thread that started it (the parent-death signal).
void splitInChild(Application application) noexcept;

} // namespace ChildKeeper

} // namespace tolva
