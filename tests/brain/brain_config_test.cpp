/*
 * Checks how the configuration is decoded, stored and edited, with a temporary home for the tests
 * that touch files. decodeBrainConfigJson() is tested alone first; later tests use it to read back
 * what BrainConfigStore wrote. The store keeps the current value in memory and on disk.
 * BrainConfigModel sits on top and must follow it, because an edit replaces the whole
 * configuration and a stale copy would undo another writer's change.
 */
#include "brain/brain_config.h"
#include "support/event_wait.h"
#include "support/files.h"
#include "support/temporary_home.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using test::readAll;

// The exact bytes a first seeding must leave: sorted keys, four-space indentation, an empty list
// broken over two lines and a newline at the end. The comparison is byte for byte, so a new field
// or a changed default must be entered here too.
const QByteArray kDefaultsFile = R"({
    "conscienceEnabled": true,
    "daemonEnabled": false,
    "displayName": "",
    "elevenLabsKeychainKey": "elevenlabs-api-key",
    "elevenLabsModelId": "eleven_turbo_v2_5",
    "elevenLabsVoiceId": "21m00Tcm4TlvDq8ikWAM",
    "eyesCaptureIntervalSeconds": 10,
    "eyesEnabled": false,
    "eyesIgnoredBundleIDs": [
    ],
    "learningEnabled": true,
    "learningNoticesEnabled": true,
    "lessonInjectionCount": 5,
    "reflectionEveryNRuns": 5,
    "ttsEnabled": false,
    "useElevenLabs": false,
    "vaultEnabled": true,
    "voiceIdentifier": ""
}
)";

TEST(BrainConfig, TheFileIsDecodedKeyByKeyAndAnyMistypedKeySpoilsIt) {
    BrainConfig daemonOn;
    daemonOn.daemonEnabled = true;
    BrainConfig whole;
    // 5 is the default as well, so the row that expects this value is about 5.0 being accepted as
    // a whole number; the bundle list is what sets it apart from BrainConfig{}.
    whole.lessonInjectionCount = 5;
    whole.eyesIgnoredBundleIDs = {QStringLiteral("com.example")};
    struct Case {
        const char* name;
        QByteArray file;
        std::optional<BrainConfig> expected;
    };
    const Case cases[] = {
        {"only the daemon", R"({"daemonEnabled": true})", daemonOn},
        {"null and unknown keys", R"({"daemonEnabled": true, "vaultEnabled": null, "later": 1})", daemonOn},
        {"a whole number written with a point",
         R"({"lessonInjectionCount": 5.0, "eyesIgnoredBundleIDs": ["com.example"]})", whole},
        {"a count as text", R"({"daemonEnabled": true, "reflectionEveryNRuns": "5"})", std::nullopt},
        {"a fractional count", R"({"lessonInjectionCount": 5.5})", std::nullopt},
        {"a number for a text", R"({"displayName": 3})", std::nullopt},
        {"a bundle list that is not one", R"({"eyesIgnoredBundleIDs": "com.x"})", std::nullopt},
        {"an array", R"([{"daemonEnabled": true}])", std::nullopt},
        {"empty", "", std::nullopt},
        {"not JSON", "daemonEnabled = true", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto decoded = decodeBrainConfigJson(c.file);
        // A failed decoding becomes std::nullopt, so that refused and accepted files go through
        // one comparison.
        EXPECT_EQ(decoded ? std::optional(*decoded) : std::nullopt, c.expected) << c.name;
    }
}

TEST(BrainConfigStore, SeedingWritesTheSortedPrettyDefaultsThatReadBackEqual) {
    test::TemporaryHome home;
    const QString path = home.file(QStringLiteral(".tolva/brain.json"));
    BrainConfigStore store(path);
    store.seedIfNeeded();
    EXPECT_EQ(readAll(path), kDefaultsFile);
    EXPECT_EQ(*decodeBrainConfigJson(readAll(path)), BrainConfig{});

    // jq's own sorting changes nothing.
    QProcess jq;
    // -S sorts the keys and -c drops the whitespace, so the two outputs can differ only in key
    // order. jq has to be installed: if it cannot start, waitForFinished() returns false and the
    // test stops.
    jq.start(QStringLiteral("jq"), {QStringLiteral("-S"), QStringLiteral("-c"), QStringLiteral("."), path});
    ASSERT_TRUE(jq.waitForFinished(test::hangBoundMs()));
    QProcess plain;
    plain.start(QStringLiteral("jq"), {QStringLiteral("-c"), QStringLiteral("."), path});
    ASSERT_TRUE(plain.waitForFinished(test::hangBoundMs()));
    EXPECT_EQ(jq.readAllStandardOutput(), plain.readAllStandardOutput());

    // Present already: nothing is written, whatever it holds.
    home.write(QStringLiteral(".tolva/brain.json"), "{}");
    // An empty object is not the defaults text, so a second seeding that wrote the defaults would
    // show in the bytes.
    store.seedIfNeeded();
    EXPECT_EQ(readAll(path), "{}");
}

TEST(BrainConfigStore, AnUndecodableFileGivesTheDefaultsAndIsKeptAsideAtTheNextSave) {
    test::TemporaryHome home;
    const QByteArray spoiled = R"({"daemonEnabled": true, "reflectionEveryNRuns": "5"})";
    const QString path = home.write(QStringLiteral(".tolva/brain.json"), spoiled);
    BrainConfigStore store(path);
    // daemonEnabled is true in the file, yet the plain defaults are used: one bad key costs the
    // good ones too.
    EXPECT_EQ(store.current(), BrainConfig{});
    BrainConfig changed;
    changed.ttsEnabled = true;
    EXPECT_TRUE(store.save(changed));
    EXPECT_EQ(*decodeBrainConfigJson(readAll(path)), changed);
    const QStringList aside = QDir(home.file(QStringLiteral(".tolva")))
                                  .entryList({QStringLiteral("brain.json.unreadable-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readAll(home.file(QStringLiteral(".tolva/") + aside.first())), spoiled);
}

TEST(BrainConfigStore, AFailedWriteIsReportedButTheNewValueHoldsInMemory) {
    test::TemporaryHome home;
    // A file where the folder should be.
    home.write(QStringLiteral("blocked"), "x");
    // A path that runs through a regular file cannot be created by any user, so the write fails
    // even under root, where permission bits would not stop it.
    BrainConfigStore store(home.file(QStringLiteral("blocked/brain.json")));
    BrainConfig changed;
    changed.daemonEnabled = true;
    EXPECT_FALSE(store.save(changed));
    EXPECT_EQ(store.current(), changed);
}

TEST(BrainConfigModel, FollowsEveryChangeOfTheStoreAndSavesOnlyWhatDiffers) {
    test::TemporaryHome home;
    const QString path = home.file(QStringLiteral(".tolva/brain.json"));
    BrainConfigStore store(path);
    BrainConfigModel model(store);
    QSignalSpy saves(&store, &BrainConfigStore::changed);

    model.setConfig(model.config());
    EXPECT_EQ(saves.count(), 0);
    EXPECT_FALSE(QFile::exists(path));

    // The daemon switches itself off while the settings screen is open.
    BrainConfig daemonOff = store.current();
    // false is the default already; the display name is what makes this value differ from the
    // stored one.
    daemonOff.daemonEnabled = false;
    daemonOff.displayName = QStringLiteral("from the daemon");
    store.save(daemonOff);
    // The test runs no event loop between the save and this check, so the model has to be up to
    // date when save() returns.
    EXPECT_EQ(model.config(), daemonOff);

    // The screen's next edit starts from that value, so it does not undo it.
    BrainConfig edited = model.config();
    edited.ttsEnabled = true;
    model.setConfig(edited);
    EXPECT_EQ(store.current(), edited);
    EXPECT_EQ(*decodeBrainConfigJson(readAll(path)), edited);
}

} // namespace
} // namespace tolva
