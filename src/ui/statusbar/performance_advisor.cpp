#include "ui/statusbar/performance_advisor.h"

#include <QCoreApplication>
#include <QThread>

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

bool isHot(ThermalState state) {
    return state == ThermalState::serious || state == ThermalState::critical;
}

} // namespace

PerformanceReadings& PerformanceReadings::system() {
    static SystemReadings readings;
    return readings;
}

PerformanceAdvisor::PerformanceAdvisor(PerformanceReadings& readings, Clock& clock, QObject* parent)
    : QObject(parent), readings_(readings), clock_(clock) {
    systemMemoryGB_ = static_cast<double>(readings_.physicalMemoryBytes()) / kBytesPerGB;
    // The first reading goes through no rule.
    thermalState_ = readings_.thermalState();
    scheduleTick();
    readProcessMemory();
}

PerformanceAdvisor::~PerformanceAdvisor() = default;

PerformanceAdvisor& PerformanceAdvisor::shared() {
    static PerformanceAdvisor* const instance = [] {
        QCoreApplication* app = QCoreApplication::instance();
        Q_ASSERT_X(app && QThread::currentThread() == app->thread(), "PerformanceAdvisor",
                   "made on the GUI thread, with the application object");
        return new PerformanceAdvisor(PerformanceReadings::system(), Clock::system(), app);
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
    readProcessMemory();
    if (readings_.thermalState() != thermalState_) {
        handleThermalChange();
    }
    const MemoryPressureLevel level = pressureLevel(readings_.memory());
    if (level != lastMemoryReading_) {
        lastMemoryReading_ = level;
        if (level != MemoryPressureLevel::normal) {
            handleMemoryPressure(level);
        }
    }
    Q_EMIT changed();
}

void PerformanceAdvisor::readProcessMemory() {
    const std::optional<quint64> bytes = readings_.residentBytes();
    appMemoryMB_ = bytes ? static_cast<double>(*bytes) / kBytesPerMB : 0.0;
}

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
    using Severity = PerformanceAdvisory::Severity;
    thermalState_ = readings_.thermalState();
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
    if (advisories_.size() > kMaxAdvisories) {
        advisories_.resize(kMaxAdvisories);
    }
}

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
