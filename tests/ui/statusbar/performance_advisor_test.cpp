/*
 * Drives a PerformanceAdvisor with scripted readings and a hand-moved clock, and checks the
 * levels, advisories, agent limit and summary it derives. Input reaches the advisor by two paths:
 * handleThermalChange() and handleMemoryPressure() act at once, while a changed reading is picked
 * up when the clock reaches the next poll. A test therefore sets the readings first, then sends
 * the event or advances the clock. The static rules behind a poll, pressureLevel() and isNews(),
 * are also checked without an advisor object.
 */
#include "ui/statusbar/performance_advisor.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using Level = PerformanceAdvisor::MemoryPressureLevel;
using Severity = PerformanceAdvisor::PerformanceAdvisory::Severity;

constexpr quint64 kGiB = 1ULL << 30;
constexpr quint64 kMiB = 1ULL << 20;

// Whatever the test says the machine reads.
class FakeReadings final : public PerformanceReadings {
public:
    ThermalState thermalState() const override { return thermal; }
    MemoryReading memory() const override { return memoryReading; }
    std::optional<quint64> residentBytes() const override { return resident; }
    quint64 physicalMemoryBytes() const override { return physical; }

    // Replaces the whole reading, so no figure from an earlier call lingers. The value 20 is above
    // the limit of 10 in pressureLevel(): as someAvg10 it means warning, as fullAvg10 critical.
    // Level::normal leaves the reading empty, which counts as normal.
    void pressure(Level level) {
        memoryReading = {};
        if (level == Level::warning) {
            memoryReading.someAvg10 = 20;
        } else if (level == Level::critical) {
            memoryReading.fullAvg10 = 20;
        }
    }

    ThermalState thermal = ThermalState::nominal;
    MemoryReading memoryReading;
    std::optional<quint64> resident = 300 * kMiB;
    quint64 physical = 16 * kGiB;
};

// The advisor goes on reading from readings and clock after it is made, so both are declared
// before it and outlive it.
class PerformanceAdvisorTest : public testing::Test {
protected:
    // An advisor made after the readings are set, as at launch.
    PerformanceAdvisor& make() {
        // Replaces the advisor of an earlier call, so a loop can start each case with a fresh
        // level, flag and log.
        advisor = std::make_unique<PerformanceAdvisor>(readings, clock);
        return *advisor;
    }
    // The handler takes no state and asks the readings for it, so the reading has to change before
    // the call.
    void thermalNotification(ThermalState state) {
        readings.thermal = state;
        advisor->handleThermalChange();
    }

    FakeReadings readings;
    ManualClock clock;
    std::unique_ptr<PerformanceAdvisor> advisor;
};

TEST_F(PerformanceAdvisorTest, RecommendedConcurrencyFollowsTheFirstRuleThatHolds) {
    struct Case {
        const char* name;
        double gib;
        ThermalState thermal;
        Level memory;
        int expected;
    };
    // The tiers include their lower bound: 32 GiB gives 8, while 31.9 GiB falls to the next tier
    // and gives 5. Critical heat or memory gives 1, and serious heat or a memory warning gives 2,
    // even with 64 GiB, which would otherwise give 8.
    const Case cases[] = {
        {"32 GiB", 32, ThermalState::nominal, Level::normal, 8},
        {"16 GiB", 16, ThermalState::nominal, Level::normal, 5},
        {"8 GiB", 8, ThermalState::nominal, Level::normal, 3},
        {"31.9 GiB", 31.9, ThermalState::nominal, Level::normal, 5},
        {"4 GiB", 4, ThermalState::nominal, Level::normal, 2},
        {"64 GiB, memory warning", 64, ThermalState::nominal, Level::warning, 2},
        {"64 GiB, critical heat", 64, ThermalState::critical, Level::normal, 1},
        {"64 GiB, serious heat", 64, ThermalState::serious, Level::normal, 2},
        {"64 GiB, fair heat does not lower it", 64, ThermalState::fair, Level::normal, 8},
        {"memory critical", 64, ThermalState::nominal, Level::critical, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        readings.physical = static_cast<quint64>(c.gib * static_cast<double>(kGiB));
        readings.thermal = c.thermal;
        // The heat arrives here as the first reading, with no notification. That is enough to
        // lower the limit, which follows the current state and not the pressure flag.
        PerformanceAdvisor& subject = make();
        if (c.memory != Level::normal) {
            subject.handleMemoryPressure(c.memory);
        }
        EXPECT_EQ(subject.recommendedMaxConcurrency(), c.expected);
    }
}

TEST_F(PerformanceAdvisorTest, TheFirstReadingGoesThroughNoRuleAndMemoryIsReadAtOnceAndEveryFiveSeconds) {
    // Critical heat at launch is stored as the state, yet it posts no advisory and raises no flag.
    readings.thermal = ThermalState::critical;
    PerformanceAdvisor& subject = make();
    EXPECT_EQ(subject.thermalState(), ThermalState::critical);
    EXPECT_FALSE(subject.isUnderPressure());
    EXPECT_TRUE(subject.advisories().isEmpty());
    EXPECT_DOUBLE_EQ(subject.appMemoryMB(), 300);
    EXPECT_DOUBLE_EQ(subject.systemMemoryGB(), 16);

    readings.resident = 512 * kMiB + kMiB / 2;
    // The poll falls exactly on the five-second mark: at 4999 ms the old 300 stands, and one more
    // millisecond brings in 512.5.
    clock.advance(std::chrono::milliseconds(4999));
    EXPECT_DOUBLE_EQ(subject.appMemoryMB(), 300);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_DOUBLE_EQ(subject.appMemoryMB(), 512.5);
    // A size that cannot be read shows as 0, not as the last known value.
    readings.resident.reset();
    clock.advance(PerformanceAdvisor::kPollInterval);
    EXPECT_DOUBLE_EQ(subject.appMemoryMB(), 0);
}

TEST_F(PerformanceAdvisorTest, ThermalNotificationsSetThePressureFlagByTheirRules) {
    PerformanceAdvisor& subject = make();
    subject.handleMemoryPressure(Level::warning);
    ASSERT_TRUE(subject.isUnderPressure());
    thermalNotification(ThermalState::fair);
    EXPECT_TRUE(subject.isUnderPressure());
    // Nominal clears it although memory is still at warning.
    thermalNotification(ThermalState::nominal);
    EXPECT_FALSE(subject.isUnderPressure());
    EXPECT_EQ(subject.memoryPressure(), Level::warning);

    // Repeated notifications of one state each post an advisory, unlike polls, which post on a
    // change. New entries go to the front, so indexes 0 to 2 are the three just posted.
    const qsizetype before = subject.advisories().size();
    for (int i = 0; i < 3; ++i) {
        thermalNotification(ThermalState::serious);
    }
    ASSERT_EQ(subject.advisories().size(), before + 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(subject.advisories()[i].message,
                  QStringLiteral("System is thermally throttling (Serious)"));
        EXPECT_EQ(subject.advisories()[i].severity, Severity::warning);
    }
    EXPECT_NE(subject.advisories()[0].id, subject.advisories()[1].id);

    thermalNotification(ThermalState::critical);
    EXPECT_EQ(subject.advisories().front().severity, Severity::critical);
    EXPECT_EQ(subject.advisories().front().suggestion,
              QStringLiteral("Agent concurrency reduced automatically. Stop non-essential tasks."));
    EXPECT_EQ(
        subject.statusSummary(),
        QStringLiteral("Memory: 300 MB \u00B7 Thermal: Throttled \u00B7 RAM: 16 GB \u00B7 Max Agents: 1"));

    // A state outside the four is kept and changes nothing else.
    thermalNotification(static_cast<ThermalState>(7));
    // The flag is still up from the critical notification before it.
    EXPECT_TRUE(subject.isUnderPressure());
    EXPECT_TRUE(subject.statusSummary().contains(QStringLiteral("Thermal: Unknown")));
}

TEST_F(PerformanceAdvisorTest, MemoryEventsUnderFairHeat) {
    readings.thermal = ThermalState::fair;
    PerformanceAdvisor& subject = make();
    subject.handleMemoryPressure(Level::warning);
    EXPECT_TRUE(subject.isUnderPressure());
    subject.handleMemoryPressure(Level::critical);
    EXPECT_EQ(subject.advisories().front().severity, Severity::critical);
    EXPECT_EQ(subject.advisories().front().message, QStringLiteral("System memory pressure: Critical"));
    EXPECT_EQ(subject.recommendedMaxConcurrency(), 1);
}

TEST_F(PerformanceAdvisorTest, TheLogKeepsTheNewestFifty) {
    PerformanceAdvisor& subject = make();
    // This critical event is the oldest of 51 and the one entry that is not a warning. The full
    // log drops entries from the back, so the last one left must be a warning with another id.
    subject.handleMemoryPressure(Level::critical);
    const QUuid first = subject.advisories().front().id;
    for (int i = 0; i < 50; ++i) {
        subject.handleMemoryPressure(Level::warning);
    }
    ASSERT_EQ(subject.advisories().size(), PerformanceAdvisor::kMaxAdvisories);
    EXPECT_NE(subject.advisories().back().id, first);
    EXPECT_EQ(subject.advisories().back().severity, Severity::warning);
}

TEST_F(PerformanceAdvisorTest, PollingPostsOnlyLevelChanges) {
    PerformanceAdvisor& subject = make();
    readings.pressure(Level::warning);
    // Three polls see the same warning, and the log gains one entry, for the step up from normal.
    clock.advance(PerformanceAdvisor::kPollInterval * 3);
    ASSERT_EQ(subject.advisories().size(), 1);
    EXPECT_EQ(subject.memoryPressure(), Level::warning);

    // A reading that eases does not post, nor lower the level the last event set.
    readings.pressure(Level::normal);
    clock.advance(PerformanceAdvisor::kPollInterval * 2);
    EXPECT_EQ(subject.advisories().size(), 1);
    EXPECT_EQ(subject.memoryPressure(), Level::warning);

    // Both signs of trouble at once are one critical event.
    readings.memoryReading = {.someAvg10 = 40, .fullAvg10 = 15};
    // Both averages pass the limit of 10 and the critical rule wins. The second poll finds the
    // level unchanged, so the log grows from 1 to 2 and no further.
    clock.advance(PerformanceAdvisor::kPollInterval * 2);
    ASSERT_EQ(subject.advisories().size(), 2);
    EXPECT_EQ(subject.advisories().front().severity, Severity::critical);

    readings.thermal = ThermalState::serious;
    clock.advance(PerformanceAdvisor::kPollInterval * 4);
    EXPECT_EQ(subject.advisories().size(), 3);
    EXPECT_EQ(subject.thermalState(), ThermalState::serious);
}

TEST(PerformanceAdvisorLevels, PressureLevelFromAReading) {
    struct Case {
        const char* name;
        MemoryReading reading;
        Level expected;
    };
    // Stall limits include their bound: 10 counts, 9.99 does not. The limits on available memory
    // are strict: 100 of 1000 KiB is exactly 10% and normal, 99 is a warning and 49 is critical.
    // Without a total there is no share to work out, so the level stays normal.
    const Case cases[] = {
        {"nothing readable", {}, Level::normal},
        {"quiet",
         {.someAvg10 = 9.99, .fullAvg10 = 9.99, .totalKiB = 1000, .availableKiB = 100},
         Level::normal},
        {"some stall", {.someAvg10 = 10}, Level::warning},
        {"full stall", {.fullAvg10 = 10}, Level::critical},
        {"under 10% available", {.totalKiB = 1000, .availableKiB = 99}, Level::warning},
        {"under 5% available", {.totalKiB = 1000, .availableKiB = 49}, Level::critical},
        {"no total", {.availableKiB = 1}, Level::normal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PerformanceAdvisor::pressureLevel(c.reading), c.expected);
    }
    // The match depends on the capital letter, and text that does not match gives nullopt rather
    // than a default level.
    EXPECT_EQ(fromRaw<Level>(u"Critical"), Level::critical);
    EXPECT_EQ(fromRaw<Level>(u"warning"), std::nullopt);
    EXPECT_EQ(fromRaw<Level>(u""), std::nullopt);
}

TEST(PerformanceAdvisorTicks, OnlyALevelOrAMegabyteOfProcessSizeIsNews) {
    using Sample = PerformanceAdvisor::Sample;
    // The baseline for the cases. A size must move by a full MiB, up or down, to be news; one byte
    // less is not enough. A known size that becomes unknown is news too.
    const Sample last{.thermal = ThermalState::fair, .memory = Level::warning, .residentBytes = 300 * kMiB};
    const struct {
        Sample sample;
        bool news;
    } cases[] = {
        {last, false},
        {{ThermalState::fair, Level::warning, 300 * kMiB + kMiB - 1}, false},
        {{ThermalState::fair, Level::warning, 300 * kMiB - kMiB + 1}, false},
        {{ThermalState::fair, Level::warning, 301 * kMiB}, true},
        {{ThermalState::fair, Level::warning, 299 * kMiB}, true},
        {{ThermalState::fair, Level::warning, std::nullopt}, true},
        {{ThermalState::nominal, Level::warning, 300 * kMiB}, true},
        {{ThermalState::fair, Level::normal, 300 * kMiB}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PerformanceAdvisor::isNews(c.sample, last), c.news)
            << int(c.sample.thermal) << int(c.sample.memory) << c.sample.residentBytes.value_or(0);
    }
    // Two samples without a size count as equal, so a size that stays unreadable does not cause a
    // signal at every poll.
    const Sample unread{
        .thermal = ThermalState::fair, .memory = Level::warning, .residentBytes = std::nullopt};
    EXPECT_FALSE(PerformanceAdvisor::isNews(unread, unread));
}

TEST_F(PerformanceAdvisorTest, AQuietTickTellsNoOne) {
    PerformanceAdvisor& subject = make();
    QSignalSpy changed(&subject, &PerformanceAdvisor::changed);
    readings.resident = *readings.resident + kMiB / 2;
    clock.advance(PerformanceAdvisor::kPollInterval * 4);
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_DOUBLE_EQ(subject.appMemoryMB(), 300);
    // The size is now 301 MiB: half a MiB above the previous poll, but a full MiB above the 300
    // last announced. Comparing with the announced value lets slow growth through in the end.
    readings.resident = *readings.resident + kMiB / 2;
    clock.advance(PerformanceAdvisor::kPollInterval);
    EXPECT_EQ(changed.size(), 1);
    EXPECT_DOUBLE_EQ(subject.appMemoryMB(), 301);
}

TEST(PerformanceAdvisorSummary, RoundsBothMemoryValues) {
    FakeReadings readings;
    readings.resident = static_cast<quint64>(412.6 * kMiB);
    ManualClock clock;
    PerformanceAdvisor subject(readings, clock);
    EXPECT_EQ(subject.statusSummary(),
              QStringLiteral("Memory: 413 MB \u00B7 Thermal: Cool \u00B7 RAM: 16 GB \u00B7 Max Agents: 5"));
}

} // namespace
} // namespace tolva
