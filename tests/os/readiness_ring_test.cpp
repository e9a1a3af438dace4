#include "os/readiness_ring.h"

#include <QTemporaryDir>
#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <string>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tolva {
namespace {

// A folder watched for its entries, as the path watch watches one, with the
// ring on the watch's descriptor.
class ReadinessRingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder_.isValid());
        notices_ = FileDescriptor(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        ASSERT_TRUE(notices_.isValid());
        ASSERT_GE(::inotify_add_watch(notices_.get(), folder_.path().toLocal8Bit().constData(),
                                      IN_CREATE | IN_DELETE),
                  0);
        ring_ = ReadinessRing::watching(notices_.get());
        if (!ring_) {
            GTEST_SKIP() << "the system makes no readiness ring here; the watch reads each time";
        }
    }

    std::string entry(int index) const {
        return (folder_.path() + QStringLiteral("/entry-%1").arg(index)).toStdString();
    }
    // Made by another process, as a program a tool started would make it.
    void makeInAnotherProcess(int index) const {
        const std::string path = entry(index);
        const pid_t child = ::fork();
        if (child == 0) {
            const int made = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
            ::_exit(made >= 0 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Takes in the ring's notices and reads the queue empty, as the owner does.
    void drain() const {
        ASSERT_TRUE(ring_->take());
        alignas(inotify_event) char buffer[16 * 1024];
        while (::read(notices_.get(), buffer, sizeof buffer) > 0) {
        }
        ASSERT_EQ(errno, EAGAIN);
    }

    QTemporaryDir folder_;
    FileDescriptor notices_;
    std::unique_ptr<ReadinessRing> ring_;
};

// What the ring must never do is say "nothing" while a change waits in the queue:
// the change is seen the moment the call that made it returned, however it was
// made, and after the queue was read empty only a new change is seen again.
TEST_F(ReadinessRingTest, AChangeShowsTheMomentItIsMadeAndOnlyUntilTheQueueIsRead) {
    drain();
    EXPECT_FALSE(ring_->mayBeReadable());

    const int made = ::open(entry(0).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(made, 0);
    ::close(made);
    EXPECT_TRUE(ring_->mayBeReadable());
    drain();
    EXPECT_FALSE(ring_->mayBeReadable());

    makeInAnotherProcess(1);
    EXPECT_TRUE(ring_->mayBeReadable());
    drain();
    EXPECT_FALSE(ring_->mayBeReadable());

    // Far more notices than the ring keeps room for.
    for (int index = 2; index < 300; ++index) {
        const int file = ::open(entry(index).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(file, 0);
        ::close(file);
        ASSERT_EQ(::unlink(entry(index).c_str()), 0);
    }
    EXPECT_TRUE(ring_->mayBeReadable());
    // The flood may end the standing request, and asking again finds the queue
    // as it was then: one more round, and the ring is quiet until the next change.
    drain();
    drain();
    EXPECT_FALSE(ring_->mayBeReadable());
    ASSERT_EQ(::unlink(entry(0).c_str()), 0);
    EXPECT_TRUE(ring_->mayBeReadable());
}

// The state letter of `thread` of this process in the kernel's table: 'S' while
// it sleeps in a wait it can be woken from.
char stateOf(pid_t thread) {
    const std::string path = "/proc/self/task/" + std::to_string(thread) + "/stat";
    std::ifstream stat(path);
    std::string line;
    std::getline(stat, line);
    const std::size_t end = line.rfind(')');
    return end == std::string::npos || end + 2 >= line.size() ? '?' : line[end + 2];
}

long voluntarySwitches() {
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

// A watched folder that others write in all the time (the temporary folder)
// must not wake the thread that made the ring while it sleeps: the mark is
// there when it next asks. Another thread that asks meanwhile is told "maybe"
// and reads the queue itself.
TEST_F(ReadinessRingTest, ChangesWakeNoSleepingThreadAndAnyThreadMayAsk) {
    drain();
    constexpr int kChanges = 8;
    int pipeEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    const FileDescriptor readEnd(pipeEnds[0]);
    FileDescriptor writeEnd(pipeEnds[1]);
    const pid_t sleeper = static_cast<pid_t>(::syscall(SYS_gettid));
    // Each change is made while this thread sleeps in the wait below, and the
    // pipe ends the wait once all are made.
    std::thread changer([&] {
        for (int index = 0; index < kChanges; ++index) {
            while (stateOf(sleeper) != 'S') {
                std::this_thread::yield();
            }
            const int made = ::open(entry(index).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
            ASSERT_GE(made, 0);
            ::close(made);
        }
        const char done = 1;
        ASSERT_EQ(::write(writeEnd.get(), &done, 1), 1);
    });
    const long before = voluntarySwitches();
    pollfd wait{.fd = readEnd.get(), .events = POLLIN, .revents = 0};
    ASSERT_EQ(::poll(&wait, 1, -1), 1);
    const long woken = voluntarySwitches() - before;
    changer.join();
    // The pipe woke it; a ring that posts its notices at once woke it at each change too.
    EXPECT_LT(woken, kChanges);
    EXPECT_TRUE(ring_->mayBeReadable());

    std::thread([this] {
        EXPECT_TRUE(ring_->mayBeReadable());
        EXPECT_TRUE(ring_->take());
    }).join();
    drain();
    EXPECT_FALSE(ring_->mayBeReadable());
}

} // namespace
} // namespace tolva
