#pragma once

#include "os/clock.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimeZone>
#include <functional>
#include <memory>
#include <optional>

namespace tolva {

// When a job runs: every so many seconds, daily at a wall-clock time, or once.
struct CronSchedule {
    enum class Kind { interval, dailyAt, oneShot };

    Kind kind = Kind::interval;
    double seconds = 0;
    int hour = 0;
    int minute = 0;
    Date date;

    static CronSchedule interval(double seconds) { return {Kind::interval, seconds, 0, 0, {}}; }
    static CronSchedule dailyAt(int hour, int minute) { return {Kind::dailyAt, 0, hour, minute, {}}; }
    static CronSchedule oneShot(Date date) { return {Kind::oneShot, 0, 0, 0, date}; }
};

struct CronJobResult {
    enum class Kind { error, success, skip };

    Kind kind = Kind::success;
    QString message;

    static CronJobResult error(QString message) { return {Kind::error, std::move(message)}; }
    static CronJobResult success() { return {Kind::success, {}}; }
    static CronJobResult skip() { return {Kind::skip, {}}; }
};

struct ProactiveCronJob {
    using Handler = std::function<QCoro::Task<CronJobResult>()>;

    QString id;
    QString label;
    CronSchedule schedule;
    Handler handler;
    std::optional<Date> lastRun;
    std::optional<Date> nextRun;
    qint64 errorCount = 0;
    qint64 backoffMs = 0;
    bool disabled = false;
    qint64 staggerMs = 0;
};

// The proactive engine's jobs on one timer, armed for the earliest next run. Due
// jobs run concurrently, never one job twice at a time; an error backs the job off
// (5 s doubling to an hour) and the fifth in a row switches it off. Daily times are
// wall-clock times in the given time zone. GUI thread.
class ProactiveCronScheduler final : public QObject {
    Q_OBJECT

public:
    static constexpr qint64 kInitialBackoffMs = 5000;
    static constexpr qint64 kMaxBackoffMs = 3'600'000;
    static constexpr qint64 kFailuresBeforeDisable = 5;

    // Draws a job's stagger from 0 to the given maximum, both included.
    using StaggerSource = std::function<qint64(qint64 maxMs)>;

    explicit ProactiveCronScheduler(Clock& clock, QTimeZone timeZone = QTimeZone::systemTimeZone(),
                                    StaggerSource stagger = {}, QObject* parent = nullptr);
    ~ProactiveCronScheduler() override;

    void addJob(const QString& id, const QString& label, const CronSchedule& schedule, qint64 staggerMaxMs,
                ProactiveCronJob::Handler handler);
    void removeJob(const QString& id);
    void start();
    void stop();
    void heartbeat() const;

    bool isRunning() const { return isRunning_; }
    bool isTimerArmed() const { return timer_ && timer_->isPending(); }
    std::optional<ProactiveCronJob> job(const QString& id) const;
    QList<ProactiveCronJob> allJobs() const { return jobs_.values(); }
    bool isInFlight(const QString& id) const { return inFlight_.contains(id); }

    Date computeNextRun(const CronSchedule& schedule, qint64 staggerMs) const;
    // Runs the due jobs; the timer calls it.
    void tick();
    void applyJobResult(const QString& jobId, const CronJobResult& result);

private:
    void armTimer();

    Clock& clock_;
    QTimeZone timeZone_;
    StaggerSource stagger_;
    QHash<QString, ProactiveCronJob> jobs_;
    // Job order as added, so equal due times pick the same job every time.
    QStringList order_;
    QSet<QString> inFlight_;
    std::unique_ptr<ClockTimer> timer_;
    bool isRunning_ = false;
};

} // namespace tolva
