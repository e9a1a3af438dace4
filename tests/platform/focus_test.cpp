/*
 * Checks how focus configurations are stored and decoded, and how polled focus modes become
 * notifications. The store tests write through a UserDefaults kept in a temporary folder, with a
 * manual clock they do not advance, so the time stamped into a key name is known beforehand. The
 * service tests drive the polling by hand: a test sets the fixture's mode, advances the clock by
 * the poll interval, then reads the list the service's callback has filled. The session test
 * appends to that same list from its own callback, which lets it check the order across both
 * senders.
 */
#include "platform/focus_configuration_store.h"
#include "platform/focus_filter_service.h"
#include "platform/focus_intents.h"
#include "support/log_capture.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using Category = FocusNotificationCategory;

class FocusStoreTest : public testing::Test {
protected:
    // A missing key reads as empty bytes. Those parse to an empty object, as does malformed JSON,
    // so storedModes() then gives an empty list.
    QByteArray stored() const {
        return defaults.data(FocusConfigurationStore::kConfigurationsKey).value_or(QByteArray());
    }
    // QJsonObject returns its keys sorted, so expected lists must be alphabetical, whatever order
    // the modes were saved in.
    QStringList storedModes() const { return QJsonDocument::fromJson(stored()).object().keys(); }

    // The order of these members matters: the defaults need the folder's path and the clock, and
    // the store needs both the defaults and the clock. Destruction runs the other way, so the
    // folder goes last.
    QTemporaryDir folder;
    // This instant is 2027-01-15 08:00:00 UTC, the source of the "20270115T080000Z" suffix
    // expected below.
    ManualClock clock{Date::fromUnixSeconds(1800000000)};
    UserDefaults defaults{folder.filePath(QStringLiteral("defaults.json")), clock};
    FocusConfigurationStore store{defaults, clock};
};

// All modes share one stored JSON object, so saving a mode has to decode what is already there. If
// one entry cannot be decoded, the whole old value moves to a second key and the new value holds
// just the mode being saved.
TEST_F(FocusStoreTest, SavesKeepOtherModesAndAnUndecodableValueIsKeptAside) {
    const QJsonObject work = FocusConfiguration::builtIn(FocusMode::work).encode();
    // Each spoiled object differs from a valid one in a single field, so a refusal can only come
    // from that field.
    QJsonObject lackingSounds = work;
    lackingSounds.remove(QStringLiteral("enableSounds"));
    QJsonObject unknownCategory = work;
    unknownCategory.insert(QStringLiteral("allowedNotifications"),
                           QJsonArray{QStringLiteral("TOLVA_SOMETHING")});
    const auto json = [](const QJsonObject& object) {
        return QJsonDocument(object).toJson(QJsonDocument::Compact);
    };
    struct Case {
        const char* name;
        // Empty means the key is absent, which is an ordinary first save and leaves nothing to
        // keep aside.
        std::optional<QByteArray> before;
        QStringList modesAfter;
        bool keptAside;
    };
    const Case cases[] = {
        {"nothing stored", std::nullopt, {"gaming"}, false},
        {"work and personal stored",
         json({{"work", work}, {"personal", work}}),
         {"gaming", "personal", "work"},
         false},
        {"the same mode replaced", json({{"gaming", work}}), {"gaming"}, false},
        {"not JSON", QByteArray("{not json"), {"gaming"}, true},
        {"a value lacking enableSounds", json({{"work", lackingSounds}}), {"gaming"}, true},
        {"an unknown category", json({{"work", unknownCategory}}), {"gaming"}, true},
        {"an unknown mode", json({{"Work", work}}), {"gaming"}, true},
    };
    const FocusConfiguration gaming = FocusConfiguration::builtIn(FocusMode::gaming);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        defaults.remove(FocusConfigurationStore::kConfigurationsKey);
        const QString aside =
            FocusConfigurationStore::kConfigurationsKey + QStringLiteral(".unreadable-20270115T080000Z");
        // The clock stands still, so every case would use this same key. Without the removal, a
        // copy left by an earlier case would make a later one look as if it had kept something
        // aside.
        defaults.remove(aside);
        if (c.before) {
            defaults.setData(FocusConfigurationStore::kConfigurationsKey, *c.before);
        }
        // Made anew for each case and before the save, so that it is in place when the save logs.
        test::LogCapture log;
        store.save(gaming, FocusMode::gaming);
        EXPECT_EQ(storedModes(), c.modesAfter);
        EXPECT_EQ(store.load(FocusMode::gaming), gaming);
        EXPECT_EQ(defaults.contains(aside), c.keptAside);
        if (c.keptAside) {
            // The copy must equal the old bytes exactly, malformed or not, so that nothing the
            // user had is lost.
            EXPECT_EQ(defaults.data(aside), c.before);
            // The log has to name the key, since that is how someone would find the copy.
            EXPECT_NE(log.text().find(aside.toStdString()), std::string::npos);
        }
    }
}

TEST_F(FocusStoreTest, AConfigurationRoundTripsAndDecodingIsStrict) {
    const FocusConfiguration work = FocusConfiguration::builtIn(FocusMode::work);
    EXPECT_EQ(FocusConfiguration::decode(work.encode()), work);
    // Pins the number of encoded fields, so adding or dropping one fails here and prompts a look
    // at values already stored.
    EXPECT_EQ(work.encode().keys().size(), 6);
    QJsonObject wrongType = work.encode();
    // The string "true" is not converted to a Boolean; one field of the wrong type refuses the
    // whole record.
    wrongType.insert(QStringLiteral("autoStartAgent"), QStringLiteral("true"));
    EXPECT_FALSE(FocusConfiguration::decode(wrongType));
    // Loading a mode with no entry gives an empty result, not that mode's built-in configuration.
    EXPECT_FALSE(store.load(FocusMode::reading));
}

TEST(FocusModeTest, NamesAndTheBuiltInTable) {
    EXPECT_EQ(displayName(FocusMode::mindfulness), QStringLiteral("Mindfulness"));
    // Raw names match exactly: neither a capital letter nor a leading space is forgiven.
    EXPECT_EQ(fromRaw<FocusMode>(u"Work"), std::nullopt);
    EXPECT_EQ(fromRaw<FocusMode>(u" work"), std::nullopt);
    const FocusConfiguration work = FocusFilterService::getConfiguration(FocusMode::work);
    EXPECT_EQ(work.allowedNotifications, (QList<Category>{Category::taskComplete, Category::buildResult}));
    EXPECT_EQ(work.agentModeId, QStringLiteral("build"));
    EXPECT_TRUE(work.autoStartAgent);
    EXPECT_EQ(FocusFilterService::getConfiguration(FocusMode::reading).agentModeId, QStringLiteral("spec"));
    EXPECT_TRUE(FocusFilterService::getConfiguration(FocusMode::gaming).allowedNotifications.isEmpty());
    // These modes have no table entry of their own and share the standard configuration.
    for (const FocusMode mode : {FocusMode::none, FocusMode::sleep, FocusMode::driving, FocusMode::exercise,
                                 FocusMode::mindfulness}) {
        EXPECT_EQ(FocusFilterService::getConfiguration(mode), FocusConfiguration::standard());
    }
    EXPECT_EQ(FocusConfiguration::standard().allowedNotifications.size(), 4);
}

// Answers each poll with the mode the test set.
class ScriptedFocusReader final : public FocusStateReader {
public:
    // Keeps references to the fixture's fields, so a test can change the mode and read the count
    // after the reader has moved into the service. Both fields must outlive the reader.
    explicit ScriptedFocusReader(FocusMode& mode, int& reads) : mode_(mode), reads_(reads) {}
    // Nothing is awaited here, so the answer is ready as soon as the call returns and tests can
    // check the service right after advancing the clock.
    QCoro::Task<FocusMode> read() override {
        ++reads_;
        co_return mode_;
    }

private:
    FocusMode& mode_;
    int& reads_;
};

struct Posted {
    QString name;
    QVariantMap userInfo;
};

class FocusFilterServiceTest : public testing::Test {
protected:
    std::unique_ptr<FocusFilterService> make() {
        // The callback captures the fixture, so the service must be destroyed before it; the tests
        // keep it in a local variable.
        return std::make_unique<FocusFilterService>(
            std::make_unique<ScriptedFocusReader>(mode, reads),
            [this](const QString& name, const QVariantMap& userInfo) { posted.append({name, userInfo}); },
            clock);
    }
    QStringList postedNames() const {
        QStringList names;
        for (const Posted& p : posted) {
            names.append(p.name);
        }
        return names;
    }

    ManualClock clock;
    FocusMode mode = FocusMode::none;
    int reads = 0;
    QList<Posted> posted;
};

TEST_F(FocusFilterServiceTest, EachPollPublishesAChangeOnlyAndAnnouncesTheConfiguration) {
    auto service = make();
    // The service reads once on construction, before the clock moves. The mode read equals the
    // starting one, so nothing is posted.
    EXPECT_EQ(reads, 1);
    EXPECT_TRUE(posted.isEmpty());
    mode = FocusMode::reading;
    // One tick short of the interval the new mode is still unseen; the single tick that follows
    // triggers the poll.
    clock.advance(FocusFilterService::kPollInterval - Clock::Duration(1));
    EXPECT_EQ(service->currentFocusMode(), FocusMode::none);
    clock.advance(Clock::Duration(1));
    EXPECT_EQ(service->currentFocusMode(), FocusMode::reading);
    EXPECT_TRUE(service->isFocusModeActive());
    // The configuration comes first, so it is already out when listeners hear of the mode change.
    ASSERT_EQ(postedNames(), (QStringList{"FocusConfigurationChanged", "FocusModeDidChange"}));
    EXPECT_EQ(posted[0].userInfo.value("configuration").value<FocusConfiguration>(),
              FocusConfiguration::builtIn(FocusMode::reading));
    EXPECT_EQ(posted[1].userInfo, (QVariantMap{{"oldMode", "none"}, {"newMode", "reading"}}));

    posted.clear();
    // A poll that finds the same mode again posts nothing.
    clock.advance(FocusFilterService::kPollInterval);
    EXPECT_TRUE(posted.isEmpty());

    mode = FocusMode::none;
    clock.advance(FocusFilterService::kPollInterval);
    EXPECT_FALSE(service->isFocusModeActive());
    // Leaving focus announces the mode change alone, because none brings no configuration to
    // apply.
    ASSERT_EQ(postedNames(), QStringList{"FocusModeDidChange"});
    EXPECT_EQ(posted[0].userInfo, (QVariantMap{{"oldMode", "reading"}, {"newMode", "none"}}));

    // Gone, the service polls no more.
    service.reset();
    // Taken after the service is gone; three more intervals must leave the count as it is.
    const int before = reads;
    clock.advance(FocusFilterService::kPollInterval * 3);
    EXPECT_EQ(reads, before);
}

TEST_F(FocusFilterServiceTest, FocusVerbsStoreAndAnnounceWithoutTouchingTheObservedMode) {
    const FocusIntents::SetFocusParameters reading{.focusMode = FocusMode::reading};
    // With no options given the result is the standard configuration, not the built-in one for
    // reading.
    const FocusConfiguration standard = FocusIntents::configuration(reading);
    EXPECT_EQ(standard, FocusConfiguration::standard());
    auto quiet = reading;
    quiet.enableNotifications = false;
    quiet.agentMode = FocusAgentMode::debate;
    EXPECT_TRUE(FocusIntents::configuration(quiet).allowedNotifications.isEmpty());
    EXPECT_EQ(FocusIntents::configuration(quiet).agentModeId, QStringLiteral("debate"));

    auto service = make();
    const auto post = [this](const QString& name, const QVariantMap& userInfo) {
        posted.append({name, userInfo});
    };
    struct Case {
        FocusMode mode;
        // No value and an empty string differ: the first leaves "task" out of the posted map, the
        // second posts it as "".
        std::optional<QString> task;
        QVariantMap userInfo;
        QString dialog;
    };
    const Case cases[] = {
        {FocusMode::work,
         std::nullopt,
         {{"focusMode", "work"}, {"autoStart", true}},
         "Started Work focus session"},
        {FocusMode::gaming,
         QStringLiteral("Ship it"),
         {{"focusMode", "gaming"}, {"autoStart", false}, {"task", "Ship it"}},
         "Started Gaming focus session"},
        {FocusMode::none,
         QString(),
         {{"focusMode", "none"}, {"autoStart", false}, {"task", ""}},
         "Started None focus session"},
    };
    for (const Case& c : cases) {
        posted.clear();
        EXPECT_EQ(FocusIntents::startFocusSession(*service, post, c.mode, c.task), c.dialog);
        ASSERT_EQ(postedNames(), (QStringList{"FocusConfigurationChanged", "StartFocusSession"}));
        EXPECT_EQ(posted[0].userInfo.value("configuration").value<FocusConfiguration>(),
                  FocusFilterService::getConfiguration(c.mode));
        EXPECT_EQ(posted[1].userInfo, c.userInfo);
        // The scripted reader still reports none, so starting a session must not pass for an
        // observed focus, even for work or gaming.
        EXPECT_EQ(service->currentFocusMode(), FocusMode::none);
        EXPECT_FALSE(service->isFocusModeActive());
    }
}

} // namespace
} // namespace tolva
