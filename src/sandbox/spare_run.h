#pragma once

// How the application hands a sandbox made ahead (spare_sandbox.h) its run,
// through the channel the sandbox's first process waits on, a stream socket:
// one Header, sent with the descriptors of the run's report pipe and of its
// Landlock ruleset (SCM_RIGHTS, in that order), then `bytes` of strings each
// ended by a null: the working folder, `arguments` strings (the helper's own
// from the first RIGHTS on: the rules of the sandbox's own mounts, "--", the
// program and its arguments) and `variables` strings (the program's whole
// environment). The sandbox keeps the channel through the run and, once the
// program's end is in the report, writes one byte on it. Plain C++: the helper
// links nothing of the application.

#include <cstdint>
#include <sys/socket.h>

namespace tolva::SpareRun {

struct Header {
    std::uint32_t bytes;
    std::uint32_t arguments;
    std::uint32_t variables;
};

// The Header with the room for the two descriptors, as the one message of
// the channel that carries them.
struct Message {
    static constexpr int kDescriptors = 2;
    Header header{};
    alignas(cmsghdr) char control[CMSG_SPACE(kDescriptors * sizeof(int))] = {};
    iovec part{.iov_base = &header, .iov_len = sizeof header};
    msghdr message{};

    Message() {
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
    }
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;
};

// Beyond what any exec takes: a larger run is no run of ours.
inline constexpr std::uint32_t kMostBytes = 64U << 20;

} // namespace tolva::SpareRun
