// A give-back asked for after a leave happens whichever thread reached the
// shared instance first: the desktop index gives back on a pool's worker at
// start, before any conversation is left.
#include "os/freed_memory.h"
#include "support/event_wait.h"

#include <gtest/gtest.h>
#include <thread>

namespace tolva {
namespace {

TEST(FreedMemory, GivesBackSoonAfterAWorkerGaveBackFirst) {
    std::thread([] { FreedMemory::shared().giveBackNow(); }).join();
    FreedMemory& memory = FreedMemory::shared();

    const int beforeAsked = memory.givenBack();
    memory.giveBackSoon();
    EXPECT_TRUE(test::waitUntil([&] { return memory.givenBack() > beforeAsked; }));

    const int beforeWorkerAsked = memory.givenBack();
    std::thread([&memory] { memory.giveBackSoon(); }).join();
    EXPECT_TRUE(test::waitUntil([&] { return memory.givenBack() > beforeWorkerAsked; }));
}

} // namespace
} // namespace tolva
