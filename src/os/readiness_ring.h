#pragma once

#include "os/file_descriptor.h"

#include <memory>

namespace tolva {

// Tells whether a descriptor may have become readable since it was last
// drained, without a system call while nothing came in. The kernel marks the
// ring, in memory it shares with the process, in the very system call that
// makes the descriptor readable (the rename, the unlink, whoever makes it), so
// what happened before a question is never missed; a system call is made only
// once something came in. Where the system offers no such ring (an older
// kernel, a filter that forbids it), none is made and the owner reads the
// descriptor each time as before.
//
// Not thread-safe; its owner serialises the calls. Any thread may ask: one
// other than the thread that made the ring may see "maybe" more often, never
// less. A change wakes no thread: the ring is marked, and nothing more happens
// until someone asks.
class ReadinessRing {
public:
    // A ring that watches `descriptor`, which must stay open while the ring
    // lives; none where the system cannot make one.
    static std::unique_ptr<ReadinessRing> watching(int descriptor);

    ~ReadinessRing();
    ReadinessRing(const ReadinessRing&) = delete;
    ReadinessRing& operator=(const ReadinessRing&) = delete;

    // False only where nothing can have made the descriptor readable since the
    // last take().
    bool mayBeReadable() const;

    // Takes in what the ring was told; the owner then reads the descriptor
    // until it would block, and whatever arrives after this call shows in the
    // next mayBeReadable(). False when the ring stopped watching: the owner
    // drops it and reads each time.
    bool take();

private:
    struct Mapping;
    ReadinessRing(FileDescriptor ring, int watched, std::unique_ptr<Mapping> mapping);
    // Asks to be told of every time the descriptor becomes readable.
    bool arm();

    FileDescriptor ring_;
    int watched_;
    std::unique_ptr<Mapping> mapping_;
    // Whether the request that tells is standing: a ring whose request ended
    // can tell nothing until it is asked again.
    bool armed_ = false;
};

} // namespace tolva
