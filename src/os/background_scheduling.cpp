#include "os/background_scheduling.h"

#include <pthread.h>
#include <sched.h>

namespace tolva::BackgroundScheduling {

bool markThisThread() {
    // The batch policy keeps the thread's share of the processor; it only
    // gives up waking ahead of others.
    const sched_param none{};
    return ::pthread_setschedparam(::pthread_self(), SCHED_BATCH, &none) == 0;
}

} // namespace tolva::BackgroundScheduling
