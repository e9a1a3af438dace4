#pragma once

#include "core/raw_enum.h"
#include "os/clock.h"
#include "os/date.h"
#include "os/system_health.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <memory>
#include <optional>

namespace tolva {

// Where the advisor's figures come from: the machine itself, or a test double.
class PerformanceReadings {
public:
    virtual ~PerformanceReadings() = default;
    virtual ThermalState thermalState() const = 0;
    virtual MemoryReading memory() const = 0;
    // None when the process's size cannot be read.
    virtual std::optional<quint64> residentBytes() const = 0;
    virtual quint64 physicalMemoryBytes() const = 0;

    // The Linux system files.
    static PerformanceReadings& system();
};

// Watches the machine's thermal state, its memory pressure and the size of this
// process, keeps a short log of advisories and recommends how many agent tasks
// to run at once. The platform delivers no change events here, so every 5 s a
// tick reads all figures and hands a change on as its event would be: a new
// thermal state, or memory pressure that rises to warning or critical. A tick
// whose figures match the last ones handed on (the same thermal state and
// pressure level, the process within a megabyte) hands nothing on, so an idle
// machine leaves the advisor and its readers asleep. The ticks run on the
// clock given, or on a reading thread of their own; the published values are
// changed on the GUI thread only. Monitoring starts with the constructor and
// never stops.
class PerformanceAdvisor final : public QObject {
    Q_OBJECT

public:
    enum class MemoryPressureLevel { normal, warning, critical };

    struct PerformanceAdvisory {
        enum class Severity { info, warning, critical };
        QUuid id;
        Date timestamp;
        Severity severity = Severity::warning;
        QString message;
        QString suggestion;
    };

    static constexpr Clock::Duration kPollInterval{5000};
    static constexpr qsizetype kMaxAdvisories = 50;
    // Pressure-stall share of the last 10 s, and the share of memory still available.
    static constexpr double kPressureStallPercent = 10.0;
    static constexpr double kWarningAvailableShare = 0.10;
    static constexpr double kCriticalAvailableShare = 0.05;

    // What one tick read.
    struct Sample {
        ThermalState thermal = ThermalState::nominal;
        MemoryPressureLevel memory = MemoryPressureLevel::normal;
        std::optional<quint64> residentBytes;
    };
    // A tick hands a sample on only when it differs from the last one in a
    // level, or in the process size by this much.
    static constexpr quint64 kResidentStepBytes = 1ULL << 20;
    static Sample read(const PerformanceReadings& readings);
    static bool isNews(const Sample& sample, const Sample& last);

    // Ticks on `clock`, reading on the thread that made the advisor.
    PerformanceAdvisor(PerformanceReadings& readings, Clock& clock, QObject* parent = nullptr);
    // Ticks every 5 s on a thread of its own, which reads the machine and wakes
    // the GUI thread only with news; `readings` must bear reading from there.
    struct OnReadingThread {};
    PerformanceAdvisor(PerformanceReadings& readings, OnReadingThread, QObject* parent = nullptr);
    ~PerformanceAdvisor() override;

    // The one instance of the application, over the system readings; made on
    // the GUI thread with the application object.
    static PerformanceAdvisor& shared();

    ThermalState thermalState() const { return thermalState_; }
    MemoryPressureLevel memoryPressure() const { return memoryPressure_; }
    double appMemoryMB() const { return appMemoryMB_; }
    double systemMemoryGB() const { return systemMemoryGB_; }
    bool isUnderPressure() const { return isUnderPressure_; }
    // Newest first.
    const QList<PerformanceAdvisory>& advisories() const { return advisories_; }

    int recommendedMaxConcurrency() const;
    QString statusSummary() const;

    // The level a memory reading stands for: critical when the full stall or the
    // available memory says so, else warning, else normal.
    static MemoryPressureLevel pressureLevel(const MemoryReading& reading);

    // The deliveries of the two event sources: a thermal state change (read
    // from the readings) and a memory-pressure event of the given level.
    void handleThermalChange();
    void handleMemoryPressure(MemoryPressureLevel level);
    // The tick: a fresh reading, handed on when it is news.
    void poll();

Q_SIGNALS:
    // Any published value changed, or the memory reading was refreshed.
    void changed();

private:
    class ReadingThread;

    // Hands a sample on: process memory, then whatever changed.
    void apply(const Sample& sample);
    void takeFirstReading();
    void applyThermal(ThermalState state);
    void addAdvisory(PerformanceAdvisory::Severity severity, const QString& message,
                     const QString& suggestion);
    void scheduleTick();

    PerformanceReadings& readings_;
    Clock& clock_;
    std::unique_ptr<ClockTimer> monitorTimer_;
    std::unique_ptr<ReadingThread> readingThread_;
    // The last sample handed on (ticks on the clock).
    Sample lastSample_;
    ThermalState thermalState_ = ThermalState::nominal;
    MemoryPressureLevel memoryPressure_ = MemoryPressureLevel::normal;
    // The level of the last reading, which may be normal again while the
    // published level keeps the last event's.
    MemoryPressureLevel lastMemoryReading_ = MemoryPressureLevel::normal;
    double appMemoryMB_ = 0;
    double systemMemoryGB_ = 0;
    bool isUnderPressure_ = false;
    QList<PerformanceAdvisory> advisories_;
};

template<> struct RawValues<PerformanceAdvisor::MemoryPressureLevel> {
    static constexpr std::pair<PerformanceAdvisor::MemoryPressureLevel, std::u16string_view> table[] = {
        {PerformanceAdvisor::MemoryPressureLevel::normal, u"Normal"},
        {PerformanceAdvisor::MemoryPressureLevel::warning, u"Warning"},
        {PerformanceAdvisor::MemoryPressureLevel::critical, u"Critical"},
    };
};

template<> struct RawValues<PerformanceAdvisor::PerformanceAdvisory::Severity> {
    using Severity = PerformanceAdvisor::PerformanceAdvisory::Severity;
    static constexpr std::pair<Severity, std::u16string_view> table[] = {
        {Severity::info, u"Info"},
        {Severity::warning, u"Warning"},
        {Severity::critical, u"Critical"},
    };
};

} // namespace tolva
