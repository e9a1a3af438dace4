#include "proactive/proactive_cron_scheduler.h"

#include "os/tolva_logger.h"

#include <QPointer>
#include <QRandomGenerator>
#include <cmath>

namespace tolva {

namespace {

constexpr double kDaySeconds = 86400.0;

// A plain function: the coroutine keeps its own copies of what it needs.
QCoro::Task<> runJob(QPointer<ProactiveCronScheduler> scheduler, QString id,
                     ProactiveCronJob::Handler handler) {
    const CronJobResult result = co_await handler();
    if (scheduler) {
        scheduler->applyJobResult(id, result);
    }
}

// The daily time on `day`; on a day whose clocks skip it, the same time an hour on.
std::optional<QDateTime> wallClockIn(const QTimeZone& zone, QDate day, const CronSchedule& schedule) {
    const QTime time(schedule.hour, schedule.minute, 0);
    if (!day.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    for (const QTime candidate : {time, time.addSecs(3600)}) {
        const QDateTime dateTime(day, candidate, zone);
        if (dateTime.isValid() && dateTime.time() == candidate && dateTime.date() == day) {
            return dateTime;
        }
    }
    return std::nullopt;
}

} // namespace

ProactiveCronScheduler::ProactiveCronScheduler(Clock& clock, QTimeZone timeZone, StaggerSource stagger,
                                               QObject* parent)
    : QObject(parent), clock_(clock), timeZone_(std::move(timeZone)), stagger_(std::move(stagger)) {
    if (!stagger_) {
        stagger_ = [](qint64 maxMs) {
            return maxMs <= 0 ? 0
                              : static_cast<qint64>(QRandomGenerator::global()->bounded(quint64(maxMs) + 1));
        };
    }
}

ProactiveCronScheduler::~ProactiveCronScheduler() = default;

void ProactiveCronScheduler::addJob(const QString& id, const QString& label, const CronSchedule& schedule,
                                    qint64 staggerMaxMs, ProactiveCronJob::Handler handler) {
    ProactiveCronJob job{.id = id, .label = label, .schedule = schedule, .handler = std::move(handler)};
    job.staggerMs = stagger_(staggerMaxMs);
    job.nextRun = computeNextRun(schedule, job.staggerMs);
    if (!jobs_.contains(id)) {
        order_.append(id);
    }
    jobs_.insert(id, job);
    qCInfo(TolvaLogger::proactive, "Cron job added: %s (%s)", qUtf8Printable(id), qUtf8Printable(label));
    if (isRunning_) {
        armTimer();
    }
}

void ProactiveCronScheduler::removeJob(const QString& id) {
    if (jobs_.remove(id) > 0) {
        order_.removeAll(id);
        if (isRunning_) {
            armTimer();
        }
    }
}

void ProactiveCronScheduler::start() {
    if (isRunning_) {
        return;
    }
    isRunning_ = true;
    qCInfo(TolvaLogger::proactive, "CronScheduler started with %lld jobs",
           static_cast<long long>(jobs_.size()));
    armTimer();
}

void ProactiveCronScheduler::stop() {
    isRunning_ = false;
    timer_.reset();
    qCInfo(TolvaLogger::proactive, "CronScheduler stopped");
}

void ProactiveCronScheduler::heartbeat() const {
    qsizetype disabled = 0;
    for (const ProactiveCronJob& job : jobs_) {
        disabled += job.disabled ? 1 : 0;
    }
    qCInfo(TolvaLogger::proactive, "CronScheduler heartbeat: %lld active, %lld disabled, %lld total",
           static_cast<long long>(jobs_.size() - disabled), static_cast<long long>(disabled),
           static_cast<long long>(jobs_.size()));
}

std::optional<ProactiveCronJob> ProactiveCronScheduler::job(const QString& id) const {
    const auto found = jobs_.constFind(id);
    return found == jobs_.cend() ? std::nullopt : std::optional(*found);
}

void ProactiveCronScheduler::armTimer() {
    timer_.reset();
    if (!isRunning_) {
        return;
    }
    const ProactiveCronJob* earliest = nullptr;
    for (const QString& id : std::as_const(order_)) {
        const ProactiveCronJob& job = jobs_[id];
        if (job.disabled || inFlight_.contains(id) || !job.nextRun) {
            continue;
        }
        if (!earliest || *job.nextRun < *earliest->nextRun) {
            earliest = &job;
        }
    }
    if (!earliest) {
        return;
    }
    const double delaySeconds = earliest->nextRun->secondsSince(clock_.now());
    // Rounded up: a timer that fired a fraction of a millisecond early would find
    // nothing due and re-arm for that fraction again and again.
    const double delayMs =
        std::isnan(delaySeconds) || delaySeconds < 0 ? 0 : std::ceil(delaySeconds * 1000.0);
    const QPointer self(this);
    timer_ = clock_.schedule(Clock::Duration(static_cast<qint64>(delayMs)), [self] {
        if (self) {
            self->tick();
        }
    });
}

void ProactiveCronScheduler::tick() {
    const Date now = clock_.now();
    QStringList due;
    for (const QString& id : std::as_const(order_)) {
        const ProactiveCronJob& job = jobs_[id];
        if (!job.disabled && !inFlight_.contains(id) && job.nextRun && *job.nextRun <= now) {
            due.append(id);
        }
    }
    for (const QString& id : due) {
        const auto found = jobs_.constFind(id);
        if (found == jobs_.cend()) {
            continue;
        }
        inFlight_.insert(id);
        // Runs on its own; its result comes back through applyJobResult.
        runJob(QPointer(this), id, found->handler);
    }
    if (isRunning_) {
        armTimer();
    }
}

void ProactiveCronScheduler::applyJobResult(const QString& jobId, const CronJobResult& result) {
    const auto found = jobs_.find(jobId);
    if (found == jobs_.end()) {
        return;
    }
    inFlight_.remove(jobId);
    ProactiveCronJob& job = *found;
    const Date now = clock_.now();
    job.lastRun = now;
    switch (result.kind) {
    case CronJobResult::Kind::success:
        job.errorCount = 0;
        job.backoffMs = 0;
        job.nextRun = computeNextRun(job.schedule, job.staggerMs);
        qCDebug(TolvaLogger::proactive, "Cron job %s completed successfully", qUtf8Printable(jobId));
        break;
    case CronJobResult::Kind::skip:
        job.nextRun = computeNextRun(job.schedule, job.staggerMs);
        break;
    case CronJobResult::Kind::error:
        ++job.errorCount;
        job.backoffMs = job.backoffMs == 0 ? kInitialBackoffMs : std::min(job.backoffMs * 2, kMaxBackoffMs);
        if (job.errorCount >= kFailuresBeforeDisable) {
            job.disabled = true;
            qCCritical(TolvaLogger::proactive, "Cron job %s auto-disabled after %lld consecutive failures",
                       qUtf8Printable(jobId), static_cast<long long>(job.errorCount));
        } else {
            job.nextRun = now.addingSeconds(static_cast<double>(job.backoffMs) / 1000.0);
            qCCritical(TolvaLogger::proactive, "Cron job %s failed (%lldx): %s. Backoff: %lldms",
                       qUtf8Printable(jobId), static_cast<long long>(job.errorCount),
                       qUtf8Printable(result.message), static_cast<long long>(job.backoffMs));
        }
        break;
    }
    // A one-shot job has had its run: its date would otherwise stay due forever.
    if (job.schedule.kind == CronSchedule::Kind::oneShot && result.kind != CronJobResult::Kind::error) {
        job.disabled = true;
    }
    if (isRunning_) {
        armTimer();
    }
}

Date ProactiveCronScheduler::computeNextRun(const CronSchedule& schedule, qint64 staggerMs) const {
    const Date now = clock_.now();
    const double stagger = static_cast<double>(staggerMs) / 1000.0;
    switch (schedule.kind) {
    case CronSchedule::Kind::interval:
        return now.addingSeconds(schedule.seconds + stagger);
    case CronSchedule::Kind::oneShot:
        return schedule.date.addingSeconds(stagger);
    case CronSchedule::Kind::dailyAt: {
        const QDate today = now.toDateTime().toTimeZone(timeZone_).date();
        std::optional<QDateTime> target = wallClockIn(timeZone_, today, schedule);
        if (!target) {
            return now.addingSeconds(kDaySeconds);
        }
        if (!(now < Date::fromDateTime(*target))) {
            // A calendar day, so the wall-clock time holds across a daylight-saving change.
            target = wallClockIn(timeZone_, today.addDays(1), schedule);
            if (!target) {
                return now.addingSeconds(kDaySeconds);
            }
        }
        return Date::fromDateTime(*target).addingSeconds(stagger);
    }
    }
    return now;
}

} // namespace tolva

#include "moc_proactive_cron_scheduler.cpp"
