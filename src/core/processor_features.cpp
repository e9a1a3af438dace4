/*
 * Keeps the first call's answer in a static, so later calls ask the processor nothing.
 */
#include "core/processor_features.h"

namespace tolva {

bool processorHasAvx2() {
#if defined(__x86_64__)
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
#else
    return false;
#endif
}

} // namespace tolva
