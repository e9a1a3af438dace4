// What a worker's heap held is given back once its blocks are freed elsewhere:
// a worker decodes many small strings, as the pool does when a long
// conversation opens, another thread frees them all, as a leave does, and the
// give-back follows. The worker stays alive meanwhile, as the pool's do.
//
// A program of its own, built without the sanitizers: their allocator replaces
// the system's, which is what this checks. Exits 0 when at most a quarter of
// what the strings took is still resident, 1 otherwise.
#include "os/freed_memory.h"

#include <QString>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

long residentAnonymousKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("RssAnon:")) {
            return std::stol(line.substr(8));
        }
    }
    return -1;
}

} // namespace

int main() {
    tolva::FreedMemory::keepHeapTopsTrimmed();
    constexpr int kStrings = 100'000;

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<QString> handed;
    bool decoded = false;
    bool checked = false;
    const long before = residentAnonymousKiB();
    std::thread worker([&] {
        std::vector<QString> texts;
        texts.reserve(kStrings);
        for (int i = 0; i < kStrings; ++i) {
            texts.push_back(QStringLiteral("message %1 of a long conversation").arg(i));
        }
        std::unique_lock lock(mutex);
        handed = std::move(texts);
        decoded = true;
        changed.notify_all();
        changed.wait(lock, [&] { return checked; });
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return decoded; });
    }
    const long held = residentAnonymousKiB();
    std::vector<QString>().swap(handed);
    tolva::FreedMemory::shared().giveBackNow();
    const long after = residentAnonymousKiB();
    {
        const std::lock_guard lock(mutex);
        checked = true;
    }
    changed.notify_all();
    worker.join();

    const long took = held - before;
    const long kept = after - before;
    std::printf("the strings took %ld KiB; %ld KiB of it stayed resident after the give-back\n", took, kept);
    return took > 0 && kept * 4 <= took ? 0 : 1;
}
