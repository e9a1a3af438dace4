#pragma once

#include "support/event_wait.h"

#include <atomic>
#include <fcntl.h>
#include <functional>
#include <sys/types.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tolva::test {

// A thread of the test process that forks while the code under test starts
// programs, as the application's other threads do. Each child never execs, so
// it holds a copy of every descriptor the process had at its fork, those
// closed on exec included, until `done` holds (waited for as waitUntil
// waits); the thread forks until then, or until `most` children hold on.
// Gone, it lets them go and reaps them.
class ForkingNeighbour {
public:
    explicit ForkingNeighbour(std::function<bool()> done, int most = 200) {
        if (::pipe2(release_, O_CLOEXEC) != 0) {
            return;
        }
        thread_ = std::thread([this, done = std::move(done), most] {
            while (!stopped_.load() && !done() && int(holders_.size()) < most) {
                const pid_t child = ::fork();
                if (child == 0) {
                    ::close(release_[1]);
                    char byte = 0;
                    [[maybe_unused]] const ssize_t read = ::read(release_[0], &byte, 1);
                    ::_exit(0);
                }
                if (child > 0) {
                    holders_.push_back(child);
                }
            }
            (void)waitUntil([&] { return stopped_.load() || done(); });
            ::close(release_[1]);
        });
    }
    ForkingNeighbour(const ForkingNeighbour&) = delete;
    ForkingNeighbour& operator=(const ForkingNeighbour&) = delete;

    ~ForkingNeighbour() {
        stopped_ = true;
        if (!thread_.joinable()) {
            return;
        }
        thread_.join();
        ::close(release_[0]);
        for (const pid_t holder : holders_) {
            ::waitpid(holder, nullptr, 0);
        }
    }

private:
    int release_[2] = {-1, -1};
    std::atomic<bool> stopped_{false};
    std::vector<pid_t> holders_;
    std::thread thread_;
};

} // namespace tolva::test
