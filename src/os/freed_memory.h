#pragma once

#include <QTimer>
#include <atomic>

namespace tolva {

// Hands what the heap freed back to the system. The allocator keeps the pages of
// freed blocks for reuse, so after a large conversation is left the process
// stays as big as it was while the conversation was open; each open and leave
// then adds what fragmentation keeps. Asked for after something large is let
// go; the pages are given back a moment later (so what the window frees in
// the same change is gone too) on a worker, since walking the heap costs a few
// milliseconds that the GUI thread need not wait.
class FreedMemory {
public:
    static FreedMemory& shared();

    // Asks for a give-back; asks that come before it happens are one.
    void giveBackSoon();
    // Gives back now, on the calling thread: for a worker that has just let go
    // of what it built its result from.
    void giveBackNow();
    // How many give-backs have ended.
    int givenBack() const { return givenBack_.load(); }

private:
    FreedMemory();
    void giveBack();

    QTimer delay_;
    std::atomic<int> givenBack_ = 0;
};

} // namespace tolva
