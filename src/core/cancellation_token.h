#pragma once

#include <QMutex>
#include <atomic>
#include <functional>
#include <map>
#include <memory>

namespace tolva {

class CancellationRegistration;

// A cancellation flag shared by everyone who holds a copy: the run that owns the
// work cancels, the work checks isCancelled() or registers a callback.
// Safe to use from any thread.
class CancellationToken {
public:
    CancellationToken();

    // Idempotent; runs every registered callback once, on the cancelling thread.
    void cancel() const;
    bool isCancelled() const;

    // Runs `callback` when the token is cancelled, at once when it already is.
    // Destroying the registration before then unregisters the callback.
    [[nodiscard]] CancellationRegistration onCancel(std::function<void()> callback) const;

private:
    friend class CancellationRegistration;
    struct State;
    std::shared_ptr<State> state_;
};

class CancellationRegistration {
public:
    CancellationRegistration() = default;
    CancellationRegistration(CancellationRegistration&& other) noexcept;
    CancellationRegistration& operator=(CancellationRegistration&& other) noexcept;
    CancellationRegistration(const CancellationRegistration&) = delete;
    CancellationRegistration& operator=(const CancellationRegistration&) = delete;
    ~CancellationRegistration();

    void reset();

private:
    friend class CancellationToken;
    CancellationRegistration(std::weak_ptr<CancellationToken::State> state, quint64 id)
        : state_(std::move(state)), id_(id) {}
    std::weak_ptr<CancellationToken::State> state_;
    quint64 id_ = 0;
};

} // namespace tolva
