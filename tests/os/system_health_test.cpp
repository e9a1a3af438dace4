/*
 * Checks the health readings against small sysfs and procfs trees built for each case, so the
 * temperatures, pressures and memory sizes are known numbers and not those of the machine.
 * FileTree writes such a tree into a temporary directory, and its root path is handed to the
 * reader in place of the real one. The last test reads the live process instead, with ps as a
 * second opinion on its resident size.
 */
#include "os/system_health.h"
#include "support/event_wait.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace tolva {
namespace {

// A sysfs or procfs tree written file by file.
class FileTree {
public:
    void write(const QString& relative, const QByteArray& bytes) const {
        const QString path = root.filePath(relative);
        // QFile does not create missing folders, so the parents are made first. mkpath also
        // succeeds when they exist, which lets several files share one zone folder.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // A zone at `milliCelsius` with (type, temperature) trip points.
    void zone(int number, qint64 milliCelsius, const QList<std::pair<QByteArray, qint64>>& trips) const {
        const QString zone = QStringLiteral("class/thermal/thermal_zone%1/").arg(number);
        write(zone + QStringLiteral("temp"), QByteArray::number(milliCelsius) + '\n');
        // Each trip point is spread over two files that share the index i. An empty list leaves a
        // zone with a temperature and nothing to compare it with.
        for (qsizetype i = 0; i < trips.size(); ++i) {
            write(zone + QStringLiteral("trip_point_%1_type").arg(i), trips[i].first + '\n');
            write(zone + QStringLiteral("trip_point_%1_temp").arg(i),
                  QByteArray::number(trips[i].second) + '\n');
        }
    }
    QString path() const { return root.path(); }

    QTemporaryDir directory;
    // Members are built in declaration order, and this one needs the path of `directory`, so it
    // has to stay below it.
    QDir root{directory.path()};
};

TEST(SystemHealthTest, ThermalStateFollowsTheTripPointsOfTheHottestZone) {
    // The lowest passive point is deliberately not the first. Against 90'000 the reading of 85'000
    // would be within 10 degrees and only fair; against 85'000 it is at the point and serious.
    const QList<std::pair<QByteArray, qint64>> trips = {
        {"passive", 90'000}, {"passive", 85'000}, {"hot", 100'000}, {"critical", 105'000}};
    struct Case {
        const char* name;
        qint64 temperature;
        ThermalState expected;
    };
    const Case cases[] = {
        {"more than 10 degrees under the lowest passive point", 74'999, ThermalState::nominal},
        {"10 degrees under it", 75'000, ThermalState::fair},
        {"at the lowest passive point", 85'000, ThermalState::serious},
        {"at the hot point", 100'000, ThermalState::critical},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FileTree tree;
        // Zone 0 is cool enough to be nominal, so a reader that stopped at the first zone would
        // fail three of the four cases.
        tree.zone(0, 40'000, trips);
        tree.zone(1, c.temperature, trips);
        EXPECT_EQ(SystemHealth::readThermalState(tree.path()), c.expected);
    }
}

TEST(SystemHealthTest, ZonesWithoutUsableTripPointsAndMissingZonesReadAsNominal) {
    FileTree none;
    EXPECT_EQ(SystemHealth::readThermalState(none.path()), ThermalState::nominal);

    FileTree untripped;
    // 120 degrees alone makes no state: without a trip point there is no limit to hold the
    // temperature against.
    untripped.zone(0, 120'000, {});
    // A disabled trip point reports zero; an active one is a fan step, not a limit.
    untripped.zone(1, 120'000, {{"passive", 0}, {"active", 50'000}});
    untripped.write(QStringLiteral("class/thermal/thermal_zone2/temp"), "not a number\n");
    EXPECT_EQ(SystemHealth::readThermalState(untripped.path()), ThermalState::nominal);

    FileTree criticalOnly;
    // A critical point is enough without any passive or hot one beside it.
    criticalOnly.zone(0, 96'000, {{"critical", 95'000}});
    EXPECT_EQ(SystemHealth::readThermalState(criticalOnly.path()), ThermalState::critical);
}

TEST(SystemHealthTest, MemoryReadingTakesThePressureAveragesAndMeminfo) {
    FileTree tree;
    // The three averages in each line differ, so taking the wrong column shows up as a wrong
    // number.
    tree.write(QStringLiteral("pressure/memory"), "some avg10=12.50 avg60=3.00 avg300=1.00 total=123\n"
                                                  "full avg10=0.40 avg60=0.10 avg300=0.00 total=45\n");
    tree.write(QStringLiteral("meminfo"), "MemTotal:       16000000 kB\nMemFree:  100 kB\n"
                                          "MemAvailable:    1500000 kB\n");
    const MemoryReading reading = SystemHealth::readMemory(tree.path());
    EXPECT_EQ(reading.someAvg10, 12.5);
    EXPECT_EQ(reading.fullAvg10, 0.4);
    EXPECT_EQ(reading.totalKiB, 16000000U);
    EXPECT_EQ(reading.availableKiB, 1500000U);

    FileTree bare;
    const MemoryReading nothing = SystemHealth::readMemory(bare.path());
    EXPECT_FALSE(nothing.someAvg10 || nothing.fullAvg10 || nothing.totalKiB || nothing.availableKiB);
}

TEST(SystemHealthTest, ResidentSizeMatchesWhatPsReports) {
    QProcess ps;
    ps.start(QStringLiteral("ps"),
             {QStringLiteral("-o"), QStringLiteral("rss="), QStringLiteral("-p"), QString::number(getpid())});
    ASSERT_TRUE(ps.waitForFinished(test::hangBoundMs()));
    const std::optional<quint64> resident = SystemHealth::readResidentBytes();
    ASSERT_TRUE(resident.has_value());
    // ps gives the size in units of 1024 bytes. Text that is no number becomes 0, which the next
    // assertion stops before it could shrink the tolerance to nothing.
    const double psBytes = ps.readAllStandardOutput().trimmed().toDouble() * 1024.0;
    ASSERT_GT(psBytes, 0);
    // The two readings are taken one after the other and memory use may move between them, hence
    // the one percent.
    EXPECT_NEAR(static_cast<double>(*resident), psBytes, psBytes * 0.01);

    EXPECT_EQ(SystemHealth::readResidentBytes(QStringLiteral("/nonexistent/statm")), std::nullopt);
    EXPECT_GT(SystemHealth::physicalMemoryBytes(), 0U);
}

} // namespace
} // namespace tolva
