/*
 * Keeps one flag and a table of callbacks in a state that token copies share and registrations
 * watch through a weak pointer. The mutex settles each race between cancelling and registering: a
 * callback either enters the table before cancel() swaps it out, or finds the flag set and is run
 * by onCancel() itself. Callbacks run outside the lock, so they may use the same token without
 * deadlock.
 */
#include "core/cancellation_token.h"

#include <QMutexLocker>

namespace tolva {

struct CancellationToken::State {
    std::atomic<bool> cancelled{false};
    QMutex mutex;
    // Starts at 1 because a registration with id 0 holds nothing.
    quint64 nextId = 1;
    std::map<quint64, std::function<void()>> callbacks;
};

CancellationToken::CancellationToken() : state_(std::make_shared<State>()) {}

void CancellationToken::cancel() const {
    std::map<quint64, std::function<void()>> callbacks;
    {
        QMutexLocker lock(&state_->mutex);
        if (state_->cancelled.exchange(true)) {
            return;
        }
        callbacks.swap(state_->callbacks);
    }
    for (auto& [id, callback] : callbacks) {
        callback();
    }
}

bool CancellationToken::isCancelled() const {
    return state_->cancelled.load();
}

CancellationRegistration CancellationToken::onCancel(std::function<void()> callback) const {
    {
        QMutexLocker lock(&state_->mutex);
        if (!state_->cancelled.load()) {
            const quint64 id = state_->nextId++;
            state_->callbacks.emplace(id, std::move(callback));
            return CancellationRegistration(state_, id);
        }
    }
    callback();
    return {};
}

CancellationRegistration::CancellationRegistration(CancellationRegistration&& other) noexcept
    : state_(std::move(other.state_)), id_(std::exchange(other.id_, 0)) {}

CancellationRegistration& CancellationRegistration::operator=(CancellationRegistration&& other) noexcept {
    if (this != &other) {
        // Unregisters the callback held so far, whose id would otherwise be lost.
        reset();
        state_ = std::move(other.state_);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

CancellationRegistration::~CancellationRegistration() {
    reset();
}

void CancellationRegistration::reset() {
    if (auto state = state_.lock(); state && id_ != 0) {
        QMutexLocker lock(&state->mutex);
        // Finds nothing once cancel() has swapped the map out.
        state->callbacks.erase(id_);
    }
    state_.reset();
    id_ = 0;
}

} // namespace tolva
