#pragma once

#include "brain/activity_store.h"
#include "brain/ambient_monitor.h"
#include "brain/autonomous_loop.h"
#include "os/clock.h"
#include "os/user_defaults.h"
#include "proactive/preference_learner.h"
#include "proactive/proactive_cron_scheduler.h"
#include "proactive/proactive_hook_registry.h"
#include "proactive/suggestion_channels.h"
#include "proactive/suggestion_dispatcher.h"
#include "proactive/suggestion_lifecycle_manager.h"

#include <QObject>
#include <QPointer>
#include <QTimeZone>
#include <functional>
#include <map>
#include <memory>

namespace tolva {

struct ProactiveEngineDependencies {
    UserDefaults& defaults;
    Clock& clock;
    // Where the banner, menu-bar and popover channels announce; none: nowhere.
    InAppSuggestionSink* inApp = &InAppSuggestionSink::none();
    SuggestionNotifier& notifier = SuggestionNotifier::unavailable();
    // Tolva is the application the user is looking at.
    std::function<bool()> isForeground = defaultIsForeground;
    // Where .tolva/preference_learner.json lives; none: the home folder.
    std::optional<QString> preferenceDirectory = std::nullopt;
    // The zone of the daily jobs' wall-clock times.
    QTimeZone timeZone = QTimeZone::systemTimeZone();
    ProactiveCronScheduler::StaggerSource stagger = {};

    static bool defaultIsForeground();
};

// The proactive engine: turns the clock, the tool-activity log and the desktop's
// context into suggestions, keeps those waiting for the user, and hands each new
// one to the dispatcher. Its scheduler is also the autonomous daemon's only clock.
// GUI thread.
class ProactiveEngine final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isEnabled READ isEnabled WRITE setEnabled NOTIFY isEnabledChanged)

public:
    inline static const QString kEnabledKey = QStringLiteral("ProactiveEngineEnabled");
    static constexpr double kCooldownSeconds = 300.0;
    static constexpr qint64 kStaggerMaxMs = 5000;
    inline static const QStringList kDeveloperApplications = {
        QStringLiteral("Xcode"), QStringLiteral("Terminal"), QStringLiteral("iTerm2"),
        QStringLiteral("VS Code"), QStringLiteral("Tolva")};

    explicit ProactiveEngine(ProactiveEngineDependencies dependencies, QObject* parent = nullptr);
    ~ProactiveEngine() override;

    // Registers the channels, hooks and jobs, wires both feeds (held weakly) and
    // starts the scheduler when enabled. Once.
    void bootstrap(ActivityStore* activityStore, AmbientMonitor* ambientMonitor);
    // What the "daemon-cycle" and "daemon-immune" jobs drive; unset: they do nothing.
    struct DaemonJobs {
        std::function<QCoro::Task<>()> tick;
        std::function<void()> immuneTick;
    };
    void setDaemon(DaemonJobs jobs) { daemon_ = std::move(jobs); }
    // The loop's own tick and health check; the loop must outlive the engine.
    static DaemonJobs jobsOf(AutonomousLoop& loop);

    // Where the in-app channels announce (before bootstrap); it must outlive the engine.
    void setInAppSink(InAppSuggestionSink& sink) { dependencies_.inApp = &sink; }

    bool isEnabled() const { return isEnabled_; }
    // Stores the switch, then starts or stops.
    void setEnabled(bool enabled);
    void start();
    void stop();
    bool isRunning() const { return isRunning_; }

    // Drops the suggestion during its kind's cooldown or while one of its kind is
    // pending; otherwise tracks and lists it, arms its expiry and dispatches it.
    // The checks and the listing are one step, so two of a kind in one turn give one.
    void enqueue(const ProactiveSuggestion& suggestion);

    const QList<ProactiveSuggestion>& pendingSuggestions() const { return pendingSuggestions_; }
    // A suggestion the lifecycle still tracks, by id.
    std::optional<ProactiveSuggestion> suggestion(const QString& id) const;
    // The user took the suggestion up or put it away: the lifecycle records the
    // answer, the preference learner learns from it, and it waits no longer.
    // Nothing for an id the lifecycle does not track.
    void respond(const QString& id, bool accepted);
    int suggestionBadgeCount() const { return static_cast<int>(pendingSuggestions_.size()); }
    int expiryTimerCount() const { return static_cast<int>(stalenessTimers_.size()); }

    ProactiveHookRegistry& hookRegistry() { return *hooks_; }
    ProactiveCronScheduler& cronScheduler() { return *scheduler_; }
    SuggestionChannelRegistry& channelRegistry() { return channels_; }
    SuggestionDispatcher& dispatcher() { return *dispatcher_; }
    SuggestionLifecycleManager& lifecycleManager() { return lifecycle_; }
    PreferenceLearner& preferenceLearner() { return learner_; }

    // The jobs' work, reachable for the jobs' own tests.
    void pollGitStatus();
    void checkFocusState();
    // Desktop activity seen, but no application switch in the last 30 minutes.
    static bool needsFocusReminder(const QList<AmbientContextEvent>& events, Date now);

Q_SIGNALS:
    void isEnabledChanged();
    void pendingSuggestionsChanged();

private:
    void registerHooks();
    void registerCronJobs();
    void wireAmbientMonitor();
    void wireActivityStore();
    void startStalenessTimer(const ProactiveSuggestion& suggestion);
    void expire(const QString& id);
    void recordDispatch(const ProactiveSuggestion& suggestion, const DispatchResult& result);

    ProactiveEngineDependencies dependencies_;
    std::unique_ptr<ProactiveHookRegistry> hooks_;
    std::unique_ptr<ProactiveCronScheduler> scheduler_;
    SuggestionChannelRegistry channels_;
    SuggestionLifecycleManager lifecycle_;
    PreferenceLearner learner_;
    std::unique_ptr<SuggestionDispatcher> dispatcher_;
    QList<ProactiveSuggestion> pendingSuggestions_;
    bool isEnabled_ = true;
    bool isRunning_ = false;
    std::map<QString, std::unique_ptr<ClockTimer>> stalenessTimers_;
    QPointer<ActivityStore> activityStore_;
    QPointer<AmbientMonitor> ambientMonitor_;
    DaemonJobs daemon_;
};

} // namespace tolva
