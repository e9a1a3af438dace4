#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace tolva {

// How hot the machine runs, in the platform's four steps; the numbers are the
// stored raw values.
enum class ThermalState : int { nominal = 0, fair = 1, serious = 2, critical = 3 };

// The kernel's view of memory: the pressure-stall averages and the meminfo
// figures. A field is absent when its file or line is.
struct MemoryReading {
    // "some avg10" and "full avg10" of pressure/memory, in percent.
    std::optional<double> someAvg10;
    std::optional<double> fullAvg10;
    std::optional<quint64> totalKiB;
    std::optional<quint64> availableKiB;
};

// Readers of the Linux process and system files. Each takes the root it reads
// under, so tests hand in a fixture tree; the defaults are the live system.
namespace SystemHealth {

// The hottest zone under `sysRoot`/class/thermal, judged against its own trip
// points: fair within 10 °C below the lowest passive one, serious at or above
// it, critical at or above its hot point (its critical point when it has no hot
// one). No zones, unreadable temperatures or no trip points read as nominal.
ThermalState readThermalState(const QString& sysRoot = QStringLiteral("/sys"));

// `procRoot`/pressure/memory and `procRoot`/meminfo.
MemoryReading readMemory(const QString& procRoot = QStringLiteral("/proc"));

// The resident size of the process whose statm file this is, in bytes.
std::optional<quint64> readResidentBytes(const QString& statmPath = QStringLiteral("/proc/self/statm"));

// The installed physical memory, in bytes.
quint64 physicalMemoryBytes();

} // namespace SystemHealth

} // namespace tolva
