#pragma once

#include "os/clock.h"
#include "platform/focus_mode.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>

namespace tolva {

// The desktop's Focus state, read once per poll.
class FocusStateReader {
public:
    virtual ~FocusStateReader() = default;
    virtual QCoro::Task<FocusMode> read() = 0;
};

// Follows the desktop's Focus with a poll every kPollInterval and announces each
// change and the built-in configuration to apply as in-app notifications; it
// changes nothing else. The first poll runs when the service is made. GUI thread.
class FocusFilterService : public QObject {
    Q_OBJECT
    Q_PROPERTY(FocusMode currentFocusMode READ currentFocusMode NOTIFY currentFocusModeChanged)
    Q_PROPERTY(bool isFocusModeActive READ isFocusModeActive NOTIFY isFocusModeActiveChanged)

public:
    static constexpr Clock::Duration kPollInterval{10000};
    inline static const QString kFocusConfigurationChanged = QStringLiteral("FocusConfigurationChanged");
    inline static const QString kStartFocusSession = QStringLiteral("StartFocusSession");
    inline static const QString kFocusModeDidChange = QStringLiteral("FocusModeDidChange");

    // Posts an in-app notification by name with its user information.
    using Post = std::function<void(const QString& name, const QVariantMap& userInfo)>;

    FocusFilterService(std::unique_ptr<FocusStateReader> reader, Post post, Clock& clock,
                       QObject* parent = nullptr);
    ~FocusFilterService() override;

    FocusMode currentFocusMode() const { return currentFocusMode_; }
    bool isFocusModeActive() const { return isFocusModeActive_; }

    // The built-in table; never the stored configurations.
    static FocusConfiguration getConfiguration(FocusMode mode) { return FocusConfiguration::builtIn(mode); }
    // Posts "FocusConfigurationChanged" with the configuration; nothing else.
    void applyFocusConfiguration(const FocusConfiguration& configuration);

Q_SIGNALS:
    void currentFocusModeChanged(tolva::FocusMode mode);
    void isFocusModeActiveChanged(bool active);

private:
    void scheduleNextPoll();
    void checkCurrentFocusMode();
    void publish(FocusMode detected);

    std::unique_ptr<FocusStateReader> reader_;
    Post post_;
    Clock& clock_;
    FocusMode currentFocusMode_ = FocusMode::none;
    bool isFocusModeActive_ = false;
    std::unique_ptr<ClockTimer> focusObservationTimer_;
    // A poll still waiting for its read when the next is due is not doubled.
    bool polling_ = false;
};

} // namespace tolva
