#pragma once

// The namespaces of a confined run, made by the helper itself: bubblewrap's
// options, those of them the application's sandbox uses, carried out as
// bubblewrap does: the run's root is a memory folder of its own, holding what
// the options bind, make and link there and nothing else of the system.

namespace tolva::SandboxNamespaces {

// Enters namespaces of their own for what follows and makes the mounts the
// options between `first` and `end` of argv name in a new root (bubblewrap's
// --bind, --ro-bind (read-only with every mount beneath), --symlink, --tmpfs,
// --dir, --perms, --dev, --proc, --unshare-pid, --unshare-ipc, --cap-drop ALL,
// --die-with-parent), and the network sandbox_network.h's
// options ask for. Returns in the first process of the new
// PID namespace, with the capabilities of its user namespace (the program's
// start mounts its placeholder with them, then drops them, and so does this
// process: dropAllCapabilities()) and in the folder it was started
// in; the caller's process waits for that one and ends as it ended, or as soon
// as that one writes the program's wait status to `maker` (an int, once the
// run's every other process has ended). Zero, or the errno of the step that
// failed, `failedStep` naming it. `networkReady` is where the program waits for
// a user-mode network (SandboxNetwork::awaitReady()), or -1.
int enter(char** argv, int first, int end, const char*& failedStep, int& maker, int& networkReady);

// Drops every capability of the calling thread, in its user namespace and its
// bounding set. Zero, or the errno of the step that failed.
int dropAllCapabilities();

} // namespace tolva::SandboxNamespaces
