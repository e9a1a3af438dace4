#include "sandbox_network.h"

#include "bare_system.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <linux/close_range.h>
#include <linux/if.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>

namespace tolva::SandboxNetwork {

namespace {

using Bare::same;
using Bare::Text;

// The loopback of a new network namespace, the first device made in it.
constexpr int kLoopbackIndex = 1;
// The kernel's address families, which the system headers give through the C
// library's socket header only as macros of their own.
constexpr int kInet = 2;
constexpr int kInet6 = 10;

int hexDigit(char digit) {
    if (digit >= '0' && digit <= '9') {
        return digit - '0';
    }
    if (digit >= 'a' && digit <= 'f') {
        return digit - 'a' + 10;
    }
    return -1;
}

// The bytes of an address given as 8 or 32 hex digits; their count, or zero.
int addressOf(const char* hex, unsigned char (&bytes)[16]) {
    const std::size_t digits = Bare::length(hex);
    if (digits != 8 && digits != 32) {
        return 0;
    }
    for (std::size_t i = 0; i < digits; i += 2) {
        const int high = hexDigit(hex[i]);
        const int low = hexDigit(hex[i + 1]);
        if (high < 0 || low < 0) {
            return 0;
        }
        bytes[i / 2] = static_cast<unsigned char>(high * 16 + low);
    }
    return int(digits / 2);
}

// One request to the kernel's routing, and its acknowledgement: zero or the errno.
int ask(int channel, void* request, std::uint32_t size) {
    auto* const header = static_cast<nlmsghdr*>(request);
    header->nlmsg_len = size;
    header->nlmsg_flags |= NLM_F_REQUEST | NLM_F_ACK;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (Bare::call(SYS_sendto, channel, long(request), long(size), 0, long(&kernel), long(sizeof kernel)) !=
        long(size)) {
        return Bare::error;
    }
    alignas(nlmsghdr) char answer[512];
    const long got = Bare::call(SYS_recvfrom, channel, long(answer), long(sizeof answer), 0, 0, 0);
    if (got < long(NLMSG_LENGTH(sizeof(nlmsgerr)))) {
        return got < 0 ? Bare::error : EPROTO;
    }
    const auto* const reply = reinterpret_cast<const nlmsghdr*>(answer);
    if (reply->nlmsg_type != NLMSG_ERROR) {
        return EPROTO;
    }
    return -static_cast<const nlmsgerr*>(NLMSG_DATA(reply))->error;
}

int loopbackUp(int channel) {
    struct {
        nlmsghdr header;
        ifinfomsg link;
    } request{};
    request.header.nlmsg_type = RTM_NEWLINK;
    request.link.ifi_family = AF_UNSPEC;
    request.link.ifi_index = kLoopbackIndex;
    request.link.ifi_flags = IFF_UP;
    request.link.ifi_change = IFF_UP;
    return ask(channel, &request, sizeof request);
}

int unreachable(int channel, const unsigned char* address, int bytes) {
    struct {
        nlmsghdr header;
        rtmsg route;
        rtattr destination;
        unsigned char address[16];
    } request{};
    request.header.nlmsg_type = RTM_NEWROUTE;
    request.header.nlmsg_flags = NLM_F_CREATE | NLM_F_REPLACE;
    request.route.rtm_family = static_cast<unsigned char>(bytes == 4 ? kInet : kInet6);
    request.route.rtm_dst_len = static_cast<unsigned char>(bytes * 8);
    request.route.rtm_table = RT_TABLE_MAIN;
    request.route.rtm_protocol = RTPROT_STATIC;
    request.route.rtm_scope = RT_SCOPE_UNIVERSE;
    request.route.rtm_type = RTN_UNREACHABLE;
    request.destination.rta_type = RTA_DST;
    request.destination.rta_len = static_cast<unsigned short>(RTA_LENGTH(bytes));
    for (int i = 0; i < bytes; ++i) {
        request.address[i] = address[i];
    }
    return ask(channel, &request,
               std::uint32_t(NLMSG_LENGTH(sizeof request.route) + RTA_ALIGN(request.destination.rta_len)));
}

} // namespace

Plan planOf(char** argv, int first, int end) {
    Plan plan;
    for (int at = first; at < end; ++at) {
        if (same(argv[at], "--unshare-net")) {
            plan.own = true;
        } else if (same(argv[at], "--user-network") && at + 1 < end) {
            plan.userNetwork = argv[++at];
        }
    }
    if (plan.userNetwork != nullptr) {
        plan.own = true;
    }
    return plan;
}

int wordsOf(char** argv, int at, int end) {
    if (same(argv[at], "--unshare-net")) {
        return 1;
    }
    if ((same(argv[at], "--user-network") || same(argv[at], "--unreachable")) && at + 1 < end) {
        return 2;
    }
    return 0;
}

int start(const Plan& plan, UserNetwork& network) {
    if (plan.userNetwork == nullptr) {
        return 0;
    }
    int told[2] = {-1, -1};
    int ready[2] = {-1, -1};
    int ending[2] = {-1, -1};
    if (Bare::pipe2(told, O_CLOEXEC) != 0 || Bare::pipe2(ready, O_CLOEXEC) != 0 ||
        Bare::pipe2(ending, O_CLOEXEC) != 0) {
        return Bare::error;
    }
    const int maker = Bare::getpid();
    const int starter = Bare::fork();
    if (starter < 0) {
        return Bare::error;
    }
    if (starter == 0) {
        // In the system's namespaces, where the user-mode network's own
        // sockets must be: it waits until the maker's namespaces stand.
        Bare::close(told[1]);
        Bare::close(ready[0]);
        Bare::close(ending[1]);
        if (Bare::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || Bare::getppid() != maker) {
            Bare::exit(127);
        }
        char byte = 0;
        long heard = -1;
        do {
            heard = Bare::read(told[0], &byte, 1);
        } while (heard < 0 && Bare::error == EINTR);
        if (heard != 1) {
            Bare::exit(0); // the maker gave up before making them
        }
        // What it says is no part of the run's output; the two ends it
        // keeps are its own, past its exec.
        const int null = Bare::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null < 0 || Bare::call(SYS_dup3, null, 0, 0) < 0 || Bare::call(SYS_dup3, null, 1, 0) < 0 ||
            Bare::call(SYS_dup3, null, 2, 0) < 0) {
            Bare::exit(127);
        }
        if (Bare::call(SYS_fcntl, ready[1], F_SETFD, 0) != 0 ||
            Bare::call(SYS_fcntl, ending[0], F_SETFD, 0) != 0) {
            Bare::exit(127);
        }
        // Nothing else of the run's (its report, its ruleset, a channel) goes
        // with it: what it holds open would outlive the run's end.
        const unsigned low = unsigned(ready[1] < ending[0] ? ready[1] : ending[0]);
        const unsigned high = unsigned(ready[1] < ending[0] ? ending[0] : ready[1]);
        if (low > 3) {
            Bare::call(SYS_close_range, 3, low - 1, 0);
        }
        if (high > low + 1) {
            Bare::call(SYS_close_range, low + 1, high - 1, 0);
        }
        Bare::call(SYS_close_range, high + 1, ~0U, 0);
        char readyFd[32];
        char exitFd[32];
        char netns[64];
        char userns[80];
        Text(readyFd, sizeof readyFd).add("--ready-fd=").add(std::uint64_t(ready[1]));
        Text(exitFd, sizeof exitFd).add("--exit-fd=").add(std::uint64_t(ending[0]));
        Text(netns, sizeof netns).add("/proc/").add(std::uint64_t(maker)).add("/ns/net");
        Text(userns, sizeof userns).add("--userns-path=/proc/").add(std::uint64_t(maker)).add("/ns/user");
        char mtu[] = "--mtu=65520";
        char configure[] = "--configure";
        char closed[] = "--disable-host-loopback";
        char sandbox[] = "--enable-sandbox";
        char seccomp[] = "--enable-seccomp";
        char byPath[] = "--netns-type=path";
        char device[] = "tap0";
        // As root it also confines itself to an empty root of its own; an
        // ordinary user's slirp4netns cannot map itself a group for that, and
        // the user's own namespace is what it joins.
        const bool root = Bare::getuid() == 0;
        char* arguments[] = {const_cast<char*>(plan.userNetwork),
                             configure,
                             mtu,
                             closed,
                             seccomp,
                             readyFd,
                             exitFd,
                             byPath,
                             root ? sandbox : userns,
                             netns,
                             device,
                             nullptr};
        char* none[] = {nullptr};
        Bare::execve(plan.userNetwork, arguments, none);
        Bare::exit(127);
    }
    Bare::close(told[0]);
    Bare::close(ready[1]);
    Bare::close(ending[0]);
    network = {.tell = told[1], .ready = ready[0], .exitWrite = ending[1]};
    return 0;
}

void tell(UserNetwork& network) {
    if (network.tell < 0) {
        return;
    }
    const char byte = 1;
    [[maybe_unused]] const long written = Bare::write(network.tell, &byte, 1);
    Bare::close(network.tell);
    network.tell = -1;
}

int configure(char** argv, int first, int end) {
    const Plan plan = planOf(argv, first, end);
    if (!plan.own) {
        return 0;
    }
    const int channel = int(Bare::call(SYS_socket, AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (channel < 0) {
        return Bare::error;
    }
    int failure = loopbackUp(channel);
    for (int at = first; failure == 0 && at + 1 < end; ++at) {
        if (!same(argv[at], "--unreachable")) {
            continue;
        }
        unsigned char address[16];
        const int bytes = addressOf(argv[++at], address);
        failure = bytes == 0 ? EINVAL : unreachable(channel, address, bytes);
        // A system without IPv6 has no table to keep such an address from.
        if (failure == EAFNOSUPPORT && bytes == 16) {
            failure = 0;
        }
    }
    Bare::close(channel);
    return failure;
}

int awaitReady(int ready) {
    if (ready < 0) {
        return 0;
    }
    char byte = 0;
    long heard = -1;
    do {
        heard = Bare::read(ready, &byte, 1);
    } while (heard < 0 && Bare::error == EINTR);
    return heard == 1 ? 0 : ENETDOWN;
}

} // namespace tolva::SandboxNetwork
