#include "os/freed_memory.h"

#include <QThreadPool>
#include <chrono>
#include <malloc.h>

namespace tolva {

using namespace std::chrono_literals;

FreedMemory::FreedMemory() {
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
}

void FreedMemory::giveBackSoon() {
    if (!delay_.isActive()) {
        delay_.start();
    }
}

void FreedMemory::giveBack() {
    QThreadPool::globalInstance()->start([this] { giveBackNow(); });
}

void FreedMemory::giveBackNow() {
    ::malloc_trim(0);
    ++givenBack_;
}

} // namespace tolva
