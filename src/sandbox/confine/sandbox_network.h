#pragma once

// The network of a confined run, made by the helper itself: a network
// namespace of the run's own, where its loopback is its own and what it binds
// stays; and, for a run allowed the internet, a user-mode network
// (slirp4netns) that carries its outbound connections from outside, with the
// host's loopback closed and each address of this computer unreachable.
//
//   --unshare-net               a network namespace of its own
//   --user-network PROGRAM      its outbound connections go through PROGRAM
//   --unreachable HEX           an address of this computer (8 or 32 hex
//                               digits, IPv4 or IPv6) no connection reaches

namespace tolva::SandboxNetwork {

// What the options between `first` and `end` of argv ask for.
struct Plan {
    bool own = false;
    const char* userNetwork = nullptr;
};
Plan planOf(char** argv, int first, int end);
// How many of argv's words from `at` on an option of this file takes (the
// option included); zero for an option that is not one of them.
int wordsOf(char** argv, int at, int end);

// The user-mode network's start, in the process that makes the namespaces,
// before it leaves the system's user namespace: the process that starts
// PROGRAM once it is told (tell()) the namespaces are made. The run's program
// waits on `ready` (awaitReady()); PROGRAM ends when `exitWrite`, which only
// the maker holds, closes. Zero, or the errno of what failed.
struct UserNetwork {
    int tell = -1;
    int ready = -1;
    int exitWrite = -1;
};
int start(const Plan& plan, UserNetwork& network);
// Tells the process start() made that the namespaces of the caller stand.
void tell(UserNetwork& network);

// In the namespace, with the capabilities of its user namespace: its loopback
// up and the addresses the options name unreachable. Zero, or the errno.
int configure(char** argv, int first, int end);

// Waits until the user-mode network carries the run's connections: zero, or
// ENETDOWN when it ended before.
int awaitReady(int ready);

} // namespace tolva::SandboxNetwork
