/*
 * Turns small text files under the sysfs and procfs roots into thermal and memory figures.
 * readThermalState() visits each thermal zone, gathers its trip points and keeps the worst
 * verdict, while readMemory() and readResidentBytes() pick numbers out of text by label or
 * position. A missing or unparsable number travels up as an empty optional, which the thermal path
 * skips and the memory readers hand to their caller. physicalMemoryBytes() asks sysconf instead
 * and answers 0 on failure. No reading is kept between calls.
 */
#include "os/system_health.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <unistd.h>

namespace tolva::SystemHealth {

namespace {

// 10 °C, in the thousandths of a degree the zone files use.
constexpr qint64 kFairMarginMilliCelsius = 10'000;

std::optional<QByteArray> readSmallFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // A read that fails after the open gives empty bytes, not an absent value; the parsers then
    // find no number in them.
    return file.read(64 * 1024);
}

std::optional<qint64> readNumber(const QString& path) {
    const std::optional<QByteArray> bytes = readSmallFile(path);
    if (!bytes) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 value = bytes->trimmed().toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

// One zone's thresholds in thousandths of a degree. A zone may list several points of a kind, so
// the lowest of each is kept; a kind with no usable point stays empty.
struct TripPoints {
    std::optional<qint64> lowestPassive;
    std::optional<qint64> hot;
    std::optional<qint64> critical;
};

void lower(std::optional<qint64>& slot, qint64 value) {
    slot = slot ? std::min(*slot, value) : value;
}

TripPoints tripPointsOf(const QDir& zone) {
    TripPoints points;
    static const QRegularExpression typeFile(QStringLiteral("^trip_point_(\\d+)_type$"));
    const QStringList names = zone.entryList({QStringLiteral("trip_point_*_type")}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        // The wildcard above also lets through names without a number. The captured digits pair
        // the two files: trip_point_3_type leads to trip_point_3_temp.
        const QRegularExpressionMatch match = typeFile.match(name);
        if (!match.hasMatch()) {
            continue;
        }
        const std::optional<QByteArray> type = readSmallFile(zone.filePath(name));
        const std::optional<qint64> temperature =
            readNumber(zone.filePath(QStringLiteral("trip_point_%1_temp").arg(match.captured(1))));
        // Disabled trip points report zero or less.
        if (!type || !temperature || *temperature <= 0) {
            continue;
        }
        const QByteArray kind = type->trimmed();
        if (kind == "passive") {
            lower(points.lowestPassive, *temperature);
        } else if (kind == "hot") {
            lower(points.hot, *temperature);
        } else if (kind == "critical") {
            lower(points.critical, *temperature);
        }
    }
    return points;
}

// Tested from the hottest step down, so the first match wins. With passive at 80000 and hot at
// 95000, 96000 is critical, 85000 serious, 72000 fair and 69999 nominal. A zone without a passive
// point can only be nominal or critical.
ThermalState judge(qint64 temperature, const TripPoints& points) {
    const std::optional<qint64> hot = points.hot ? points.hot : points.critical;
    if (hot && temperature >= *hot) {
        return ThermalState::critical;
    }
    if (points.lowestPassive) {
        if (temperature >= *points.lowestPassive) {
            return ThermalState::serious;
        }
        if (temperature >= *points.lowestPassive - kFairMarginMilliCelsius) {
            return ThermalState::fair;
        }
    }
    return ThermalState::nominal;
}

std::optional<double> pressureAverage(const QByteArray& text, QByteArrayView line) {
    for (const QByteArray& row : text.split('\n')) {
        if (!row.startsWith(line)) {
            continue;
        }
        // In "some avg10=1.25 avg60=0.80" the second field matches, and what follows its
        // six-character label parses as 1.25.
        for (const QByteArray& field : row.split(' ')) {
            if (field.startsWith("avg10=")) {
                bool ok = false;
                const double value = field.mid(6).toDouble(&ok);
                return ok ? std::optional(value) : std::nullopt;
            }
        }
    }
    return std::nullopt;
}

std::optional<quint64> meminfoKiB(const QByteArray& text, QByteArrayView key) {
    for (const QByteArray& row : text.split('\n')) {
        if (!row.startsWith(key)) {
            continue;
        }
        // For "MemTotal:   16384 kB" the key is cut off and the padding collapsed, leaving "16384"
        // as the first field. A row with nothing after its key yields an empty field, which fails
        // to parse.
        const QList<QByteArray> fields = row.mid(key.size()).simplified().split(' ');
        bool ok = false;
        const quint64 value = fields.value(0).toULongLong(&ok);
        return ok ? std::optional(value) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace

ThermalState readThermalState(const QString& sysRoot) {
    const QDir thermal(sysRoot + QStringLiteral("/class/thermal"));
    ThermalState hottest = ThermalState::nominal;
    const QStringList zones =
        thermal.entryList({QStringLiteral("thermal_zone*")}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : zones) {
        const QDir zone(thermal.filePath(name));
        const std::optional<qint64> temperature = readNumber(zone.filePath(QStringLiteral("temp")));
        if (!temperature) {
            continue;
        }
        // max() works because the enumerators' values rise with severity.
        hottest = std::max(hottest, judge(*temperature, tripPointsOf(zone)));
    }
    return hottest;
}

MemoryReading readMemory(const QString& procRoot) {
    MemoryReading reading;
    if (const std::optional<QByteArray> pressure =
            readSmallFile(procRoot + QStringLiteral("/pressure/memory"))) {
        reading.someAvg10 = pressureAverage(*pressure, "some ");
        reading.fullAvg10 = pressureAverage(*pressure, "full ");
    }
    if (const std::optional<QByteArray> meminfo = readSmallFile(procRoot + QStringLiteral("/meminfo"))) {
        reading.totalKiB = meminfoKiB(*meminfo, "MemTotal:");
        reading.availableKiB = meminfoKiB(*meminfo, "MemAvailable:");
    }
    return reading;
}

std::optional<quint64> readResidentBytes(const QString& statmPath) {
    const std::optional<QByteArray> statm = readSmallFile(statmPath);
    if (!statm) {
        return std::nullopt;
    }
    const QList<QByteArray> fields = statm->simplified().split(' ');
    bool ok = false;
    // The second field of statm counts resident pages; value(1) is empty when the text is too
    // short, so the conversion fails. With 4096-byte pages, 2500 pages make 10240000 bytes.
    const quint64 pages = fields.value(1).toULongLong(&ok);
    if (!ok) {
        return std::nullopt;
    }
    return pages * static_cast<quint64>(sysconf(_SC_PAGESIZE));
}

quint64 physicalMemoryBytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // sysconf reports failure as -1, which the unsigned casts below would turn into a huge size.
    if (pages <= 0 || pageSize <= 0) {
        return 0;
    }
    return static_cast<quint64>(pages) * static_cast<quint64>(pageSize);
}

} // namespace tolva::SystemHealth
