#include "os/freed_memory.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <chrono>
#include <malloc.h>

namespace tolva {

using namespace std::chrono_literals;

FreedMemory::FreedMemory() {
    // The first to reach this may be a worker of a pool, which runs no event
    // loop: a delay that counted there would never end, and could not even be
    // started from the application's thread, where leaves ask for it.
    if (const QCoreApplication* application = QCoreApplication::instance()) {
        delay_.moveToThread(application->thread());
    }
    delay_.setSingleShot(true);
    delay_.setInterval(500ms);
    QObject::connect(&delay_, &QTimer::timeout, [this] { giveBack(); });
}

FreedMemory& FreedMemory::shared() {
    static FreedMemory memory;
    return memory;
}

void FreedMemory::keepHeapTopsTrimmed() {
    // The allocator's own default, fixed: setting it stops the thresholds moving.
    constexpr int kTrimThreshold = 128 * 1024;
    ::mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
    // A small block kept on a fast list stays in use as far as its neighbours
    // know, and joins them only when the heap is next consolidated: for a
    // thread's heap that is the give-back itself, which merges them into the
    // heap's top but never trims a top other than the main heap's. The strings
    // a worker decoded then stayed resident after the conversation that held
    // them was left. Freed at once into their neighbours, they reach the top
    // as the last of them goes, and the heap is trimmed then. The per-thread
    // caches in front of the heap keep small allocations as fast as before.
    ::mallopt(M_MXFAST, 0);
}

void FreedMemory::giveBackSoon() {
    // Started on the delay's own thread, whichever thread asks.
    QMetaObject::invokeMethod(&delay_, [this] {
        if (!delay_.isActive()) {
            delay_.start();
        }
    });
}

void FreedMemory::giveBack() {
    QThreadPool::globalInstance()->start([this] { giveBackNow(); });
}

void FreedMemory::giveBackNow() {
    ::malloc_trim(0);
    ++givenBack_;
}

} // namespace tolva
