/*
 * Polls a reader for the current Focus and turns changes into Qt signals and posted notifications.
 * Each timer callback arms the next one and starts a read, whose result reaches publish() through
 * a coroutine. The remembered mode starts as none, so a first reading of none announces nothing.
 */
#include "platform/focus_filter_service.h"

#include <QPointer>

namespace tolva {

namespace {

// A plain function, so the coroutine keeps its own copies.
QCoro::Task<> runPoll(QPointer<FocusFilterService> service, QCoro::Task<FocusMode> read,
                      std::function<void(FocusMode)> publish) {
    const FocusMode detected = co_await std::move(read);
    // The pointer is null once the service is destroyed. The callback uses the service without a
    // check of its own and relies on this one.
    if (service) {
        publish(detected);
    }
}

} // namespace

FocusFilterService::FocusFilterService(std::unique_ptr<FocusStateReader> reader, Post post, Clock& clock,
                                       QObject* parent)
    : QObject(parent), reader_(std::move(reader)), post_(std::move(post)), clock_(clock) {
    scheduleNextPoll();
    checkCurrentFocusMode();
}

FocusFilterService::~FocusFilterService() = default;

void FocusFilterService::applyFocusConfiguration(const FocusConfiguration& configuration) {
    post_(kFocusConfigurationChanged,
          {{QStringLiteral("configuration"), QVariant::fromValue(configuration)}});
}

void FocusFilterService::scheduleNextPoll() {
    const QPointer<FocusFilterService> self(this);
    focusObservationTimer_ = clock_.schedule(kPollInterval, [self] {
        if (self) {
            self->scheduleNextPoll();
            self->checkCurrentFocusMode();
        }
    });
}

void FocusFilterService::checkCurrentFocusMode() {
    // A due poll is skipped, not queued. If a read begun at 0 s takes 25 s, the polls at 10 s and
    // 20 s do nothing and the next read starts at 30 s.
    if (polling_) {
        return;
    }
    // Set before the read starts, since a read that completes at once clears it during the call;
    // setting it afterwards would block every later poll.
    polling_ = true;
    const QPointer<FocusFilterService> self(this);
    // Runs on by itself once started; the service may be gone when the read ends.
    (void)runPoll(self, reader_->read(), [self](FocusMode detected) {
        self->polling_ = false;
        self->publish(detected);
    });
}

void FocusFilterService::publish(FocusMode detected) {
    if (detected == currentFocusMode_) {
        return;
    }
    const FocusMode old = currentFocusMode_;
    currentFocusMode_ = detected;
    Q_EMIT currentFocusModeChanged(detected);
    // From none to work both signals fire; from work to reading only the mode signal does, as the
    // state stays active. Going back to none posts the mode change but no configuration.
    const bool active = detected != FocusMode::none;
    if (active != isFocusModeActive_) {
        isFocusModeActive_ = active;
        Q_EMIT isFocusModeActiveChanged(active);
    }
    if (active) {
        applyFocusConfiguration(getConfiguration(detected));
    }
    post_(kFocusModeDidChange,
          {{QStringLiteral("oldMode"), rawValue(old)}, {QStringLiteral("newMode"), rawValue(detected)}});
}

} // namespace tolva

#include "moc_focus_filter_service.cpp"
