#pragma once

#include "os/clock.h"

#include <atomic>
#include <memory>

namespace tolva {

// The clock an owner lends its background steps, shared by every step that holds
// it. It reads the owner's clock until the owner ends the lease (its destructor
// does); a step still under way after that runs on the system clock, so its
// time-outs and forced kills still happen, while the owner's clock, which may be
// gone by then (a test's virtual clock usually is), is never reached again.
// Timers scheduled before the end stay with the owner's clock.
class ClockLease final : public Clock {
public:
    static std::shared_ptr<ClockLease> lend(Clock& clock) { return std::make_shared<ClockLease>(clock); }

    explicit ClockLease(Clock& clock) : clock_(&clock) {}

    void end() { clock_.store(nullptr); }
    bool isEnded() const { return clock_.load() == nullptr; }

    Date now() const override { return source().now(); }
    Duration monotonicNow() const override { return source().monotonicNow(); }
    [[nodiscard]] std::unique_ptr<ClockTimer> schedule(Duration delay,
                                                       std::function<void()> callback) override {
        return source().schedule(delay, std::move(callback));
    }

private:
    Clock& source() const {
        Clock* const lent = clock_.load();
        return lent ? *lent : Clock::system();
    }

    std::atomic<Clock*> clock_;
};

// Ends the lease with its owner, of which it is a member.
class ClockLeaseHolder {
public:
    explicit ClockLeaseHolder(Clock& clock) : lease_(ClockLease::lend(clock)) {}
    ~ClockLeaseHolder() { lease_->end(); }
    ClockLeaseHolder(const ClockLeaseHolder&) = delete;
    ClockLeaseHolder& operator=(const ClockLeaseHolder&) = delete;

    const std::shared_ptr<ClockLease>& get() const { return lease_; }
    ClockLease& operator*() const { return *lease_; }
    ClockLease* operator->() const { return lease_.get(); }

private:
    std::shared_ptr<ClockLease> lease_;
};

} // namespace tolva
