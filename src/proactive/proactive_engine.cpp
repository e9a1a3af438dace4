#include "proactive/proactive_engine.h"

#include "os/tolva_logger.h"
#include "proactive/suggestion_factory.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace tolva {

namespace {

const QString kEditTools[] = {QStringLiteral("write_file"), QStringLiteral("edit_file"),
                              QStringLiteral("create_file")};
constexpr qsizetype kGitPollWindow = 30;
constexpr double kFocusWindowSeconds = 1800.0;

// The whole text a decimal integer, optionally signed; an absent key reads as 0.
std::optional<int> integerIn(const QHash<QString, QString>& payload, const QString& key) {
    const QString text = payload.value(key, QStringLiteral("0"));
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    if (!integer.match(text).hasMatch()) {
        return std::nullopt;
    }
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

// An activity event as the hooks read it; "outcome" only where the entry knows it.
QHash<QString, QString> payloadOf(const ActivityEntry& entry) {
    QHash<QString, QString> payload{
        {QStringLiteral("toolName"), entry.toolName},
        {QStringLiteral("success"), entry.success ? QStringLiteral("true") : QStringLiteral("false")},
        {QStringLiteral("summary"), entry.summary},
    };
    if (entry.outcome) {
        payload.insert(QStringLiteral("outcome"), rawValue(*entry.outcome));
    }
    return payload;
}

// A test run that ran and failed: a refusal, a denial, a missing tool or an
// unrecognised project ran no test and says nothing of the code.
bool isTestFailure(const QHash<QString, QString>& payload) {
    if (payload.value(QStringLiteral("toolName")) != u"run_tests") {
        return false;
    }
    const auto outcome = payload.constFind(QStringLiteral("outcome"));
    return outcome == payload.cend() || *outcome == rawValue(ToolOutcome::nonZeroExit);
}

// What the run printed, where the event carries no error of its own.
QString failureText(const QHash<QString, QString>& payload) {
    for (const QString& key : {QStringLiteral("error"), QStringLiteral("summary")}) {
        if (const QString text = payload.value(key); !text.isEmpty()) {
            return text;
        }
    }
    return QStringLiteral("Unknown error");
}

QCoro::Task<> dispatchEnqueued(QPointer<ProactiveEngine> engine, QPointer<SuggestionDispatcher> dispatcher,
                               const PreferenceLearner* learner, bool appInForeground,
                               ProactiveSuggestion suggestion,
                               std::function<void(const ProactiveSuggestion&, const DispatchResult&)> done) {
    const DispatchResult result = co_await dispatcher->dispatch(suggestion, *learner, appInForeground);
    if (engine) {
        done(suggestion, result);
    }
}

} // namespace

bool ProactiveEngineDependencies::defaultIsForeground() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
           QGuiApplication::applicationState() == Qt::ApplicationActive;
}

ProactiveEngine::ProactiveEngine(ProactiveEngineDependencies dependencies, QObject* parent)
    : QObject(parent), dependencies_(std::move(dependencies)),
      hooks_(std::make_unique<ProactiveHookRegistry>()),
      scheduler_(std::make_unique<ProactiveCronScheduler>(dependencies_.clock, dependencies_.timeZone,
                                                          dependencies_.stagger)),
      lifecycle_(dependencies_.clock),
      learner_(dependencies_.preferenceDirectory, dependencies_.clock, dependencies_.timeZone),
      dispatcher_(std::make_unique<SuggestionDispatcher>(channels_, *hooks_, dependencies_.clock)),
      isEnabled_(dependencies_.defaults.boolean(kEnabledKey).value_or(true)) {}

ProactiveEngine::~ProactiveEngine() = default;

void ProactiveEngine::bootstrap(ActivityStore* activityStore, AmbientMonitor* ambientMonitor) {
    activityStore_ = activityStore;
    ambientMonitor_ = ambientMonitor;
    channels_.registerChannel(std::make_shared<BannerChannel>(*dependencies_.inApp));
    channels_.registerChannel(std::make_shared<NotificationChannel>(dependencies_.notifier));
    channels_.registerChannel(std::make_shared<MenuBarChannel>(*dependencies_.inApp));
    channels_.registerChannel(std::make_shared<PopoverChannel>(*dependencies_.inApp));
    registerHooks();
    registerCronJobs();
    wireAmbientMonitor();
    wireActivityStore();
    if (isEnabled_) {
        start();
    }
    qCInfo(TolvaLogger::proactive, "ProactiveEngine bootstrapped");
}

void ProactiveEngine::setEnabled(bool enabled) {
    dependencies_.defaults.set(kEnabledKey, enabled);
    const bool changed = isEnabled_ != enabled;
    isEnabled_ = enabled;
    if (enabled) {
        start();
    } else {
        stop();
    }
    if (changed) {
        Q_EMIT isEnabledChanged();
    }
}

void ProactiveEngine::start() {
    if (isRunning_) {
        return;
    }
    isRunning_ = true;
    scheduler_->start();
    // What waited through a stop goes stale again when its time comes.
    for (const ProactiveSuggestion& suggestion : std::as_const(pendingSuggestions_)) {
        if (!stalenessTimers_.contains(suggestion.id)) {
            startStalenessTimer(suggestion);
        }
    }
    qCInfo(TolvaLogger::proactive, "ProactiveEngine started");
}

void ProactiveEngine::stop() {
    isRunning_ = false;
    scheduler_->stop();
    stalenessTimers_.clear();
    qCInfo(TolvaLogger::proactive, "ProactiveEngine stopped");
}

void ProactiveEngine::enqueue(const ProactiveSuggestion& suggestion) {
    if (!isEnabled_) {
        return;
    }
    const QString kind = rawValue(suggestion.type);
    if (learner_.isInCooldown(suggestion.type, kCooldownSeconds)) {
        qCDebug(TolvaLogger::proactive, "Suggestion %s skipped (cooldown)", qUtf8Printable(kind));
        return;
    }
    const bool pending = std::ranges::any_of(pendingSuggestions_, [&](const ProactiveSuggestion& entry) {
        return entry.type == suggestion.type && !entry.state.isFinishing();
    });
    if (pending) {
        qCDebug(TolvaLogger::proactive, "Suggestion %s skipped (already pending)", qUtf8Printable(kind));
        return;
    }
    lifecycle_.track(suggestion);
    // After the last entry of equal or higher score: equal scores keep their order.
    const auto at = std::ranges::find_if(pendingSuggestions_, [&](const ProactiveSuggestion& entry) {
        return entry.urgency.score < suggestion.urgency.score;
    });
    pendingSuggestions_.insert(at - pendingSuggestions_.begin(), suggestion);
    Q_EMIT pendingSuggestionsChanged();
    // A stopped engine arms no expiry; start() arms it.
    if (isRunning_) {
        startStalenessTimer(suggestion);
    }
    dispatchEnqueued(QPointer(this), QPointer(dispatcher_.get()), &learner_, dependencies_.isForeground(),
                     suggestion, [this](const ProactiveSuggestion& dispatched, const DispatchResult& result) {
                         recordDispatch(dispatched, result);
                     });
}

void ProactiveEngine::recordDispatch(const ProactiveSuggestion& suggestion, const DispatchResult& result) {
    if (result.skipped) {
        qCDebug(TolvaLogger::proactive, "Suggestion dispatch skipped: %s",
                qUtf8Printable(rawValue(*result.skipped)));
        return;
    }
    // Only what some channel put before the user counts as dispatched.
    const bool shown = std::ranges::any_of(result.results, [](const DeliveryResult& delivery) {
        return delivery.kind == DeliveryResult::Kind::delivered;
    });
    if (!shown) {
        qCDebug(TolvaLogger::proactive, "Suggestion %s was shown by no channel",
                qUtf8Printable(rawValue(suggestion.type)));
        return;
    }
    lifecycle_.transition(suggestion.id, SuggestionState::dispatched(QStringLiteral("auto")));
    qCInfo(TolvaLogger::proactive, "Suggestion dispatched: %s", qUtf8Printable(rawValue(suggestion.type)));
}

std::optional<ProactiveSuggestion> ProactiveEngine::suggestion(const QString& id) const {
    const auto found = lifecycle_.suggestions().constFind(id);
    return found == lifecycle_.suggestions().cend() ? std::nullopt : std::optional(*found);
}

void ProactiveEngine::respond(const QString& id, bool accepted) {
    const std::optional<ProactiveSuggestion> answered = suggestion(id);
    if (!answered) {
        return;
    }
    lifecycle_.transition(id, accepted ? SuggestionState::accepted() : SuggestionState::dismissed());
    learner_.record(answered->type, accepted ? PreferenceRecord::UserAction::accepted
                                             : PreferenceRecord::UserAction::dismissed);
    stalenessTimers_.erase(id);
    if (pendingSuggestions_.removeIf([&](const ProactiveSuggestion& entry) { return entry.id == id; }) > 0) {
        Q_EMIT pendingSuggestionsChanged();
    }
    qCInfo(TolvaLogger::proactive, "Suggestion %s %s", qUtf8Printable(rawValue(answered->type)),
           accepted ? "accepted" : "dismissed");
}

void ProactiveEngine::startStalenessTimer(const ProactiveSuggestion& suggestion) {
    if (!suggestion.expiresAt) {
        return;
    }
    const double delay = suggestion.expiresAt->secondsSince(dependencies_.clock.now());
    const double delayMs = std::isnan(delay) || delay < 0 ? 0 : std::ceil(delay * 1000.0);
    const QString id = suggestion.id;
    const QPointer self(this);
    stalenessTimers_[id] =
        dependencies_.clock.schedule(Clock::Duration(static_cast<qint64>(delayMs)), [self, id] {
            if (self) {
                self->expire(id);
            }
        });
}

void ProactiveEngine::expire(const QString& id) {
    stalenessTimers_.erase(id);
    const auto entry = std::ranges::find(pendingSuggestions_, id, &ProactiveSuggestion::id);
    if (entry == pendingSuggestions_.end()) {
        return;
    }
    const QString kind = rawValue(entry->type);
    pendingSuggestions_.erase(entry);
    Q_EMIT pendingSuggestionsChanged();
    lifecycle_.transition(id, SuggestionState::expired());
    qCDebug(TolvaLogger::proactive, "Suggestion expired: %s", qUtf8Printable(kind));
}

void ProactiveEngine::registerHooks() {
    const QPointer self(this);
    Clock& clock = dependencies_.clock;
    hooks_->registerHook(ProactiveEventType::activity, ProactiveEventAction::toolFailed,
                         [self, &clock](const ProactiveEvent& event) {
                             if (self && isTestFailure(event.payload)) {
                                 self->enqueue(SuggestionFactory::testFailure(
                                     QStringLiteral("test suite"), failureText(event.payload), clock.now()));
                             }
                         });
    hooks_->registerHook(
        ProactiveEventType::git, ProactiveEventAction::uncommitted,
        [self, &clock](const ProactiveEvent& event) {
            const auto hours = integerIn(event.payload, QStringLiteral("hours"));
            if (self && hours && *hours >= 2) {
                const int files = integerIn(event.payload, QStringLiteral("fileCount")).value_or(0);
                self->enqueue(SuggestionFactory::uncommittedChanges(files, *hours, clock.now()));
            }
        });
    hooks_->registerHook(ProactiveEventType::git, ProactiveEventAction::behind,
                         [self, &clock](const ProactiveEvent& event) {
                             const auto behind = integerIn(event.payload, QStringLiteral("behindBy"));
                             if (self && behind && *behind >= 5) {
                                 self->enqueue(SuggestionFactory::branchStale(*behind, clock.now()));
                             }
                         });
    hooks_->registerHook(ProactiveEventType::ambient, ProactiveEventAction::appSwitch,
                         [self, &clock](const ProactiveEvent& event) {
                             const auto from = event.payload.constFind(QStringLiteral("from"));
                             const auto to = event.payload.constFind(QStringLiteral("to"));
                             if (!self || from == event.payload.cend() || to == event.payload.cend() ||
                                 !kDeveloperApplications.contains(*from) ||
                                 !kDeveloperApplications.contains(*to) || *from == *to) {
                                 return;
                             }
                             self->enqueue(SuggestionFactory::contextSwitch(*from, *to, clock.now()));
                         });
    qCInfo(TolvaLogger::proactive, "Built-in hooks registered");
}

void ProactiveEngine::registerCronJobs() {
    const QPointer self(this);
    Clock& clock = dependencies_.clock;
    // Each job's work, done with the engine when it still exists; a skip otherwise.
    const auto withEngine = [self](std::function<void(ProactiveEngine&)> work) {
        return [self, work]() -> QCoro::Task<CronJobResult> {
            if (!self) {
                co_return CronJobResult::skip();
            }
            work(*self);
            co_return CronJobResult::success();
        };
    };
    const auto add = [this](const char* id, const char* label, CronSchedule schedule,
                            ProactiveCronJob::Handler handler) {
        scheduler_->addJob(QString::fromLatin1(id), QString::fromLatin1(label), schedule, kStaggerMaxMs,
                           std::move(handler));
    };
    add("git-poll", "Git Status Poll", CronSchedule::interval(300),
        withEngine([](ProactiveEngine& engine) { engine.pollGitStatus(); }));
    add("daily-review", "End of Day Review", CronSchedule::dailyAt(17, 30),
        withEngine([&clock](ProactiveEngine& engine) {
            engine.enqueue(SuggestionFactory::endOfDayReview(clock.now()));
        }));
    add("morning-brief", "Morning Brief", CronSchedule::dailyAt(8, 30),
        withEngine([&clock](ProactiveEngine& engine) {
            engine.enqueue(SuggestionFactory::morningBrief(clock.now()));
        }));
    add("focus-check", "Focus Check", CronSchedule::interval(1800),
        withEngine([](ProactiveEngine& engine) { engine.checkFocusState(); }));
    add("orphan-cleanup", "Orphan Cleanup", CronSchedule::interval(3600),
        withEngine([](ProactiveEngine& engine) { engine.lifecycle_.cleanupOrphans(); }));
    add("heartbeat", "Scheduler Heartbeat", CronSchedule::interval(900),
        withEngine([](ProactiveEngine& engine) { engine.scheduler_->heartbeat(); }));
    add("daemon-cycle", "Autonomous Daemon", CronSchedule::interval(60),
        [self]() -> QCoro::Task<CronJobResult> {
            if (self && self->daemon_.tick) {
                // Its own copy: the coroutine may outlive the engine.
                const std::function<QCoro::Task<>()> tick = self->daemon_.tick;
                co_await tick();
            }
            co_return CronJobResult::success();
        });
    add("daemon-immune", "Daemon Immune Check", CronSchedule::interval(3600),
        [self]() -> QCoro::Task<CronJobResult> {
            if (self && self->daemon_.immuneTick) {
                self->daemon_.immuneTick();
            }
            co_return CronJobResult::success();
        });
    qCInfo(TolvaLogger::proactive, "Cron jobs registered");
}

void ProactiveEngine::wireAmbientMonitor() {
    if (!ambientMonitor_) {
        return;
    }
    const QPointer self(this);
    ambientMonitor_->setOnContextEvent([self](const AmbientContextEvent& desktop) {
        if (!self) {
            return;
        }
        ProactiveEventAction action;
        switch (desktop.type) {
        case AmbientContextEvent::EventType::appSwitch:
            action = ProactiveEventAction::appSwitch;
            break;
        case AmbientContextEvent::EventType::clipboardChange:
            action = ProactiveEventAction::clipboardChange;
            break;
        default:
            return;
        }
        self->hooks_->triggerHook(ProactiveEvent::make(ProactiveEventType::ambient, action,
                                                       self->dependencies_.clock.now(), desktop.data));
    });
}

void ProactiveEngine::wireActivityStore() {
    if (!activityStore_) {
        return;
    }
    // Appends only: a reload of the list or the trim after an append is no new run.
    connect(activityStore_, &ActivityStore::entryAppended, this, [this](const ActivityEntry& entry) {
        hooks_->triggerHook(ProactiveEvent::make(ProactiveEventType::activity,
                                                 entry.success ? ProactiveEventAction::toolCompleted
                                                               : ProactiveEventAction::toolFailed,
                                                 dependencies_.clock.now(), payloadOf(entry)));
    });
}

void ProactiveEngine::pollGitStatus() {
    if (!activityStore_ || activityStore_->entries().isEmpty()) {
        return;
    }
    const QList<ActivityEntry>& entries = activityStore_->entries();
    const auto edits = std::ranges::count_if(entries.mid(0, kGitPollWindow), [](const ActivityEntry& entry) {
        return entry.success && std::ranges::find(kEditTools, entry.toolName) != std::end(kEditTools);
    });
    const auto commit = std::ranges::find_if(entries, [](const ActivityEntry& entry) {
        return entry.success && entry.toolName == QStringLiteral("git_commit");
    });
    const qint64 hours =
        commit == entries.end()
            ? 0
            : static_cast<qint64>(dependencies_.clock.now().secondsSince(commit->timestamp) / 3600.0);
    if (edits < 3 || hours < 2) {
        return;
    }
    hooks_->triggerHook(ProactiveEvent::make(ProactiveEventType::git, ProactiveEventAction::uncommitted,
                                             dependencies_.clock.now(),
                                             {{QStringLiteral("fileCount"), QString::number(edits)},
                                              {QStringLiteral("hours"), QString::number(hours)}}));
}

bool ProactiveEngine::needsFocusReminder(const QList<AmbientContextEvent>& events, Date now) {
    const bool switched = std::ranges::any_of(events, [&](const AmbientContextEvent& event) {
        return event.type == AmbientContextEvent::EventType::appSwitch &&
               now.secondsSince(event.timestamp) < kFocusWindowSeconds;
    });
    return !events.isEmpty() && !switched;
}

void ProactiveEngine::checkFocusState() {
    const Date now = dependencies_.clock.now();
    if (needsFocusReminder(ambientMonitor_ ? ambientMonitor_->recentEvents() : QList<AmbientContextEvent>(),
                           now)) {
        enqueue(SuggestionFactory::focusReminder(QStringLiteral("current file"), 120, now));
    }
}

ProactiveEngine::DaemonJobs ProactiveEngine::jobsOf(AutonomousLoop& loop) {
    return DaemonJobs{.tick = [&loop] { return loop.tick(); }, .immuneTick = [&loop] { loop.immuneTick(); }};
}

} // namespace tolva

#include "moc_proactive_engine.cpp"
