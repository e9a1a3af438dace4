#include "os/readiness_ring.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <linux/io_uring.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace tolva {

namespace {

// Room for the notices of many changes between two questions; past it the
// kernel keeps the rest aside and says so in the flags.
constexpr unsigned kNoticesKept = 64;

int enter(int ring, unsigned toSubmit, unsigned flags) {
    for (;;) {
        const long entered = ::syscall(__NR_io_uring_enter, ring, toSubmit, 0U, flags, nullptr, 0UL);
        if (entered >= 0 || errno != EINTR) {
            return int(entered);
        }
    }
}

unsigned loadAcquire(const unsigned* shared) {
    return __atomic_load_n(shared, __ATOMIC_ACQUIRE);
}

} // namespace

// The rings the kernel shares: where it posts what it did and its flags, and
// where a request is handed to it.
struct ReadinessRing::Mapping {
    void* rings = MAP_FAILED;
    std::size_t ringsSize = 0;
    void* entries = MAP_FAILED;
    std::size_t entriesSize = 0;
    io_uring_params params{};

    ~Mapping() {
        if (rings != MAP_FAILED) {
            ::munmap(rings, ringsSize);
        }
        if (entries != MAP_FAILED) {
            ::munmap(entries, entriesSize);
        }
    }

    unsigned* at(std::uint32_t offset) const {
        return reinterpret_cast<unsigned*>(static_cast<char*>(rings) + offset);
    }
    unsigned* flags() const { return at(params.sq_off.flags); }
    unsigned* completedHead() const { return at(params.cq_off.head); }
    unsigned* completedTail() const { return at(params.cq_off.tail); }
    const io_uring_cqe* completion(unsigned index) const {
        const auto* all =
            reinterpret_cast<const io_uring_cqe*>(static_cast<char*>(rings) + params.cq_off.cqes);
        return all + (index & *at(params.cq_off.ring_mask));
    }
};

ReadinessRing::ReadinessRing(FileDescriptor ring, int watched, std::unique_ptr<Mapping> mapping)
    : ring_(std::move(ring)), watched_(watched), mapping_(std::move(mapping)) {}

ReadinessRing::~ReadinessRing() = default;

std::unique_ptr<ReadinessRing> ReadinessRing::watching(int descriptor) {
    auto mapping = std::make_unique<Mapping>();
    io_uring_params& params = mapping->params;
    // The flag says at once that the kernel has something to post. The posting
    // itself waits until this thread next enters the ring: otherwise the kernel
    // wakes the thread at every change, and a folder on the way to a watched
    // path (the temporary folder every program writes in) woke an idle window
    // whenever any program wrote there. A kernel without the deferral wakes the
    // thread as before.
    const auto setUp = [&params](unsigned flags) {
        params = io_uring_params{};
        params.flags = flags | IORING_SETUP_TASKRUN_FLAG | IORING_SETUP_CQSIZE;
        params.cq_entries = kNoticesKept;
        const int made = int(::syscall(__NR_io_uring_setup, 1U, &params));
        return std::pair(FileDescriptor(made), made < 0 ? errno : 0);
    };
    auto [ring, failure] = setUp(IORING_SETUP_DEFER_TASKRUN | IORING_SETUP_SINGLE_ISSUER);
    if (failure == EINVAL) {
        ring = setUp(IORING_SETUP_COOP_TASKRUN).first;
    }
    if (!ring.isValid()) {
        return nullptr;
    }
    // Both rings in one mapping, and nothing posted ever dropped.
    if ((params.features & IORING_FEAT_SINGLE_MMAP) == 0 || (params.features & IORING_FEAT_NODROP) == 0) {
        return nullptr;
    }
    mapping->ringsSize = std::max<std::size_t>(params.sq_off.array + params.sq_entries * sizeof(unsigned),
                                               params.cq_off.cqes + params.cq_entries * sizeof(io_uring_cqe));
    mapping->rings = ::mmap(nullptr, mapping->ringsSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE,
                            ring.get(), IORING_OFF_SQ_RING);
    mapping->entriesSize = params.sq_entries * sizeof(io_uring_sqe);
    mapping->entries = ::mmap(nullptr, mapping->entriesSize, PROT_READ | PROT_WRITE,
                              MAP_SHARED | MAP_POPULATE, ring.get(), IORING_OFF_SQES);
    if (mapping->rings == MAP_FAILED || mapping->entries == MAP_FAILED) {
        return nullptr;
    }
    std::unique_ptr<ReadinessRing> made(new ReadinessRing(std::move(ring), descriptor, std::move(mapping)));
    if (!made->arm() || !made->take()) {
        return nullptr;
    }
    return made;
}

bool ReadinessRing::arm() {
    const Mapping& mapping = *mapping_;
    const io_uring_params& params = mapping.params;
    unsigned* tail = mapping.at(params.sq_off.tail);
    const unsigned slot = *tail & *mapping.at(params.sq_off.ring_mask);
    io_uring_sqe& request = static_cast<io_uring_sqe*>(mapping.entries)[slot];
    std::memset(&request, 0, sizeof request);
    request.opcode = IORING_OP_POLL_ADD;
    request.fd = watched_;
    request.poll32_events = POLLIN;
    // Standing: a notice each time the descriptor becomes readable, not once.
    request.len = IORING_POLL_ADD_MULTI;
    mapping.at(params.sq_off.array)[slot] = slot;
    __atomic_store_n(tail, *tail + 1, __ATOMIC_RELEASE);
    // The request is set up within the call, so from its return on nothing goes untold.
    armed_ = enter(ring_.get(), 1, 0) == 1;
    return armed_;
}

bool ReadinessRing::mayBeReadable() const {
    const Mapping& mapping = *mapping_;
    return !armed_ || loadAcquire(mapping.flags()) != 0 ||
           loadAcquire(mapping.completedTail()) != *mapping.completedHead();
}

bool ReadinessRing::take() {
    const Mapping& mapping = *mapping_;
    // Past the room of the ring the kernel keeps notices aside, and posts them as
    // room is made; a few rounds take in all but a flood, which the next
    // question then sees as "maybe" again.
    constexpr int kRounds = 8;
    for (int round = 0; round < kRounds; ++round) {
        // Notices the kernel has yet to post, or kept aside, are posted by entering it.
        const bool waiting =
            (loadAcquire(mapping.flags()) & (IORING_SQ_TASKRUN | IORING_SQ_CQ_OVERFLOW)) != 0;
        if (waiting && enter(ring_.get(), 0, IORING_ENTER_GETEVENTS) < 0) {
            // Only the thread that made the ring may have its notices posted:
            // another keeps seeing "maybe", and its owner reads the descriptor.
            return errno == EEXIST;
        }
        unsigned head = *mapping.completedHead();
        const unsigned tail = loadAcquire(mapping.completedTail());
        if (!waiting && head == tail) {
            break;
        }
        for (; head != tail; ++head) {
            const io_uring_cqe* notice = mapping.completion(head);
            // A request that ends says so in its last notice.
            if ((notice->flags & IORING_CQE_F_MORE) == 0) {
                armed_ = false;
            }
            // One that fails for another reason than being cancelled cannot stand.
            if (notice->res < 0 && notice->res != -ECANCELED) {
                __atomic_store_n(mapping.completedHead(), head + 1, __ATOMIC_RELEASE);
                return false;
            }
        }
        __atomic_store_n(mapping.completedHead(), head, __ATOMIC_RELEASE);
    }
    return armed_ || arm();
}
} // namespace tolva
