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

    // Keeps the heaps of every thread as small as what they hold, for the whole
    // process: called once at its start, before any other thread runs. The
    // allocator otherwise raises the size a heap's free top may reach before it
    // is returned to twice the largest block ever freed (a conversation list of
    // ten thousand entries is megabytes), and a give-back never shrinks the top
    // of a thread's heap other than the main one's: each thread that read or
    // indexed a long history would keep megabytes it no longer uses. Blocks over
    // 128 KiB are then always mapped apart, and go back as they are freed.
    // Small blocks go back into the free space around them as they are freed,
    // so what a worker's heap held for a left conversation goes with it.
    static void keepHeapTopsTrimmed();

    // Asks for a give-back, from any thread; asks that come before it happens
    // are one.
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
