/*
 * Samples the machine's thermal state, memory pressure and process size, and turns changes into
 * published values, advisories and a recommended number of agent tasks. Either a clock tick calls
 * poll(), or a reading thread queues its samples to the advisor's own thread. Both paths drop what
 * isNews() rejects and meet in apply(), which updates the published values and emits changed().
 * The first reading has to be taken before either path starts, because it is the baseline they
 * compare with.
 */
#include "ui/statusbar/performance_advisor.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <cmath>

namespace tolva {

namespace {

constexpr double kBytesPerMB = 1048576.0;
constexpr double kBytesPerGB = 1073741824.0;

class SystemReadings final : public PerformanceReadings {
public:
    ThermalState thermalState() const override { return SystemHealth::readThermalState(); }
    MemoryReading memory() const override { return SystemHealth::readMemory(); }
    std::optional<quint64> residentBytes() const override { return SystemHealth::readResidentBytes(); }
    quint64 physicalMemoryBytes() const override { return SystemHealth::physicalMemoryBytes(); }
};

QString thermalWord(ThermalState state) {
    switch (state) {
    case ThermalState::nominal:
        return QStringLiteral("Cool");
    case ThermalState::fair:
        return QStringLiteral("Warm");
    case ThermalState::serious:
        return QStringLiteral("Hot");
    case ThermalState::critical:
        return QStringLiteral("Throttled");
    }
    return QStringLiteral("Unknown");
}

// A size that could not be read counts as 0, so statusSummary() prints 0 MB for it.
double megabytes(std::optional<quint64> bytes) {
    return bytes ? static_cast<double>(*bytes) / kBytesPerMB : 0.0;
}

// The two states in which applyThermal() raises the pressure flag by itself;
// handleMemoryPressure() asks here so that easing memory does not clear a flag that heat still
// holds up.
bool isHot(ThermalState state) {
    return state == ThermalState::serious || state == ThermalState::critical;
}

} // namespace

PerformanceReadings& PerformanceReadings::system() {
    static SystemReadings readings;
    return readings;
}

// Reads the machine on its own thread every 5 s and posts a sample to the
// advisor only when it is news.
class PerformanceAdvisor::ReadingThread final {
public:
    ReadingThread(PerformanceAdvisor& advisor, PerformanceReadings& readings, Sample first) {
        thread_.setObjectName(QStringLiteral("PerformanceReadings"));
        // No parent, since Qt does not move an object that has one to another thread. A QTimer
        // must be started from the thread it lives in, hence the detour through the started
        // signal, connected before the thread starts.
        auto* timer = new QTimer();
        timer->setInterval(kPollInterval);
        timer->moveToThread(&thread_);
        QObject::connect(&thread_, &QThread::started, timer, qOverload<>(&QTimer::start));
        // Deleted as the thread ends, on it: a deferred delete posted by that
        // signal was left undone at the application's quit, and the timer with it.
        QObject::connect(&thread_, &QThread::finished, timer, [timer] { delete timer; });
        QObject::connect(
            timer, &QTimer::timeout, timer,
            [advisor = QPointer<PerformanceAdvisor>(&advisor), &readings, last = first]() mutable {
                const Sample sample = read(readings);
                if (!isNews(sample, last)) {
                    return;
                }
                // Moves only with news, so slow growth adds up: at 0.4 MiB a tick, the third tick
                // is 1.2 MiB from the baseline and gets posted.
                last = sample;
                // Queued to the advisor's event loop, so apply() changes the published values on
                // the advisor's thread and they need no lock.
                QMetaObject::invokeMethod(
                    advisor.data(),
                    [advisor, sample] {
                        if (advisor) {
                            advisor->apply(sample);
                        }
                    },
                    Qt::QueuedConnection);
            });
        thread_.start(QThread::LowPriority);
    }
    // wait() blocks until a tick in progress is done and the event loop has returned; destroying a
    // QThread that still runs would abort the program.
    ~ReadingThread() {
        thread_.quit();
        thread_.wait();
    }

private:
    QThread thread_;
};

// The raw memory figures shrink to a level here, so a swing of available memory within one level
// is no news.
PerformanceAdvisor::Sample PerformanceAdvisor::read(const PerformanceReadings& readings) {
    return Sample{.thermal = readings.thermalState(),
                  .memory = pressureLevel(readings.memory()),
                  .residentBytes = readings.residentBytes()};
}

// A level that changes either way is news, and so is a size that becomes readable or stops being
// so. Otherwise the size has to move by a full step: from 200 MiB, both 201 and 199 MiB are news,
// 200.9 MiB is not.
bool PerformanceAdvisor::isNews(const Sample& sample, const Sample& last) {
    if (sample.thermal != last.thermal || sample.memory != last.memory ||
        sample.residentBytes.has_value() != last.residentBytes.has_value()) {
        return true;
    }
    if (!sample.residentBytes) {
        return false;
    }
    const quint64 now = *sample.residentBytes;
    const quint64 before = *last.residentBytes;
    // The smaller is taken from the larger because the values are unsigned: 3 - 5 would wrap to a
    // huge number and pass as news.
    return (now > before ? now - before : before - now) >= kResidentStepBytes;
}

PerformanceAdvisor::PerformanceAdvisor(PerformanceReadings& readings, Clock& clock, QObject* parent)
    : QObject(parent), readings_(readings), clock_(clock) {
    takeFirstReading();
    scheduleTick();
}

PerformanceAdvisor::PerformanceAdvisor(PerformanceReadings& readings, OnReadingThread, QObject* parent)
    : QObject(parent), readings_(readings), clock_(Clock::system()) {
    takeFirstReading();
    // The thread gets its own copy of the first sample as baseline. No tick is scheduled on clock_
    // in this mode; it stamps the advisories.
    readingThread_ = std::make_unique<ReadingThread>(*this, readings_, lastSample_);
}

// Defined where ReadingThread is complete, as the unique_ptr needs that to delete it; doing so
// stops and joins the thread.
PerformanceAdvisor::~PerformanceAdvisor() = default;

// The first reading goes through no rule; pressure already high at launch is
// news to the first tick, as its event would be.
void PerformanceAdvisor::takeFirstReading() {
    systemMemoryGB_ = static_cast<double>(readings_.physicalMemoryBytes()) / kBytesPerGB;
    lastSample_ = read(readings_);
    lastSample_.memory = MemoryPressureLevel::normal;
    // Taken over without applyThermal(): a start in serious adds no advisory, yet
    // recommendedMaxConcurrency() returns 2 at once.
    thermalState_ = lastSample_.thermal;
    appMemoryMB_ = megabytes(lastSample_.residentBytes);
}

PerformanceAdvisor& PerformanceAdvisor::shared() {
    // Built on the first call with the application object as parent, which deletes it and so joins
    // the reading thread. The reference is good only while that object lives.
    static PerformanceAdvisor* const instance = [] {
        QCoreApplication* app = QCoreApplication::instance();
        Q_ASSERT_X(app && QThread::currentThread() == app->thread(), "PerformanceAdvisor",
                   "made on the GUI thread, with the application object");
        return new PerformanceAdvisor(PerformanceReadings::system(), OnReadingThread{}, app);
    }();
    return *instance;
}

void PerformanceAdvisor::scheduleTick() {
    monitorTimer_ = clock_.schedule(kPollInterval, [this] {
        scheduleTick();
        poll();
    });
}

void PerformanceAdvisor::poll() {
    const Sample sample = read(readings_);
    if (isNews(sample, lastSample_)) {
        lastSample_ = sample;
        apply(sample);
    }
}

void PerformanceAdvisor::apply(const Sample& sample) {
    appMemoryMB_ = megabytes(sample.residentBytes);
    // Compared with the published state, as handleThermalChange() may already have applied this
    // one; a second pass would add its advisory twice.
    if (sample.thermal != thermalState_) {
        applyThermal(sample.thermal);
    }
    // Compared with the last reading, not with memoryPressure_, which a normal reading leaves
    // alone. Warning, normal, warning thus adds two advisories, and in between memoryPressure_
    // still says warning.
    if (sample.memory != lastMemoryReading_) {
        lastMemoryReading_ = sample.memory;
        if (sample.memory != MemoryPressureLevel::normal) {
            handleMemoryPressure(sample.memory);
        }
    }
    Q_EMIT changed();
}

// Either source can raise the level by itself, and a missing figure drops out; with none at all
// the result is normal. Without stalls, 1200000 of 16000000 KiB available is a share of 0.075 and
// gives warning; 700000 is about 0.044 and gives critical. A stall of exactly 10 counts, a share
// of exactly 0.10 does not.
PerformanceAdvisor::MemoryPressureLevel PerformanceAdvisor::pressureLevel(const MemoryReading& reading) {
    std::optional<double> availableShare;
    if (reading.totalKiB && reading.availableKiB && *reading.totalKiB > 0) {
        availableShare = static_cast<double>(*reading.availableKiB) / static_cast<double>(*reading.totalKiB);
    }
    if ((reading.fullAvg10 && *reading.fullAvg10 >= kPressureStallPercent) ||
        (availableShare && *availableShare < kCriticalAvailableShare)) {
        return MemoryPressureLevel::critical;
    }
    if ((reading.someAvg10 && *reading.someAvg10 >= kPressureStallPercent) ||
        (availableShare && *availableShare < kWarningAvailableShare)) {
        return MemoryPressureLevel::warning;
    }
    return MemoryPressureLevel::normal;
}

void PerformanceAdvisor::handleThermalChange() {
    applyThermal(readings_.thermalState());
}

void PerformanceAdvisor::applyThermal(ThermalState state) {
    using Severity = PerformanceAdvisory::Severity;
    thermalState_ = state;
    switch (thermalState_) {
    case ThermalState::nominal:
        isUnderPressure_ = false;
        break;
    case ThermalState::fair:
        isUnderPressure_ = memoryPressure_ != MemoryPressureLevel::normal;
        break;
    case ThermalState::serious:
        addAdvisory(Severity::warning, QStringLiteral("System is thermally throttling (Serious)"),
                    QStringLiteral("Reduce concurrent agent tasks. Consider pausing heavy operations."));
        isUnderPressure_ = true;
        break;
    case ThermalState::critical:
        addAdvisory(Severity::critical, QStringLiteral("System thermal state is Critical"),
                    QStringLiteral("Agent concurrency reduced automatically. Stop non-essential tasks."));
        isUnderPressure_ = true;
        break;
    }
    Q_EMIT changed();
}

// Also takes normal, which adds no advisory and leaves the flag to the heat; apply() never passes
// it.
void PerformanceAdvisor::handleMemoryPressure(MemoryPressureLevel level) {
    using Severity = PerformanceAdvisory::Severity;
    memoryPressure_ = level;
    if (level == MemoryPressureLevel::warning) {
        addAdvisory(Severity::warning, QStringLiteral("System memory pressure: Warning"),
                    QStringLiteral("Close unused conversations to free memory."));
    } else if (level == MemoryPressureLevel::critical) {
        addAdvisory(Severity::critical, QStringLiteral("System memory pressure: Critical"),
                    QStringLiteral("Memory critically low. Reduce open conversations and stop agent tasks."));
    }
    isUnderPressure_ = level != MemoryPressureLevel::normal || isHot(thermalState_);
    Q_EMIT changed();
}

void PerformanceAdvisor::addAdvisory(PerformanceAdvisory::Severity severity, const QString& message,
                                     const QString& suggestion) {
    advisories_.prepend(PerformanceAdvisory{
        .id = QUuid::createUuid(),
        .timestamp = clock_.now(),
        .severity = severity,
        .message = message,
        .suggestion = suggestion,
    });
    // New entries go in front, so cutting the tail drops the oldest: the 51st advisory pushes out
    // the first.
    if (advisories_.size() > kMaxAdvisories) {
        advisories_.resize(kMaxAdvisories);
    }
}

// Heat and memory decide before the size of the machine is looked at: 64 GB in critical heat gives
// 1. The tiers compare the unrounded figure, so an untroubled machine with 15.6 GB gets 3, though
// the summary prints 16.
int PerformanceAdvisor::recommendedMaxConcurrency() const {
    if (thermalState_ == ThermalState::critical || memoryPressure_ == MemoryPressureLevel::critical) {
        return 1;
    }
    if (thermalState_ == ThermalState::serious || memoryPressure_ == MemoryPressureLevel::warning) {
        return 2;
    }
    if (systemMemoryGB_ >= 32) {
        return 8;
    }
    if (systemMemoryGB_ >= 16) {
        return 5;
    }
    if (systemMemoryGB_ >= 8) {
        return 3;
    }
    return 2;
}

QString PerformanceAdvisor::statusSummary() const {
    return QStringLiteral("Memory: %1 MB \u00B7 Thermal: %2 \u00B7 RAM: %3 GB \u00B7 Max Agents: %4")
        .arg(QString::number(appMemoryMB_, 'f', 0), thermalWord(thermalState_),
             QString::number(systemMemoryGB_, 'f', 0), QString::number(recommendedMaxConcurrency()));
}

} // namespace tolva

#include "moc_performance_advisor.cpp"
