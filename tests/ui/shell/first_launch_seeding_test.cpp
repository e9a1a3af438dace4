/*
 * Checks what the first launch writes below the home folder, and how the brain configuration found
 * there is read. Each test makes a temporary home first, since run() and eyesEnabled() take no
 * path and work on the current home. Seeding fills in what is absent and leaves existing files as
 * they are, item by item. Reading is strict: one known key of the wrong type makes the screen
 * observation setting read as off.
 */
#include "brain/brain_config_file.h"
#include "brain/brain_paths.h"
#include "core/soul_file.h"
#include "support/files.h"
#include "support/temporary_home.h"
#include "ui/shell/first_launch_seeding.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using test::readAll;

TEST(FirstLaunchSeeding, ACleanHomeGetsEveryBrainFileWithItsDefaultText) {
    test::TemporaryHome home;
    FirstLaunchSeeding::run();

    EXPECT_FALSE(QDir(home.file(QStringLiteral(".tolva/skills"))).isEmpty());
    EXPECT_EQ(readAll(home.file(QStringLiteral(".tolva/SOUL.md"))), SoulStorage::kDefaultSoulText.toUtf8());
    EXPECT_EQ(readAll(home.file(QStringLiteral(".tolva/MIND.md"))),
              FirstLaunchSeeding::kDefaultMindText.toUtf8());
    // The text is compared byte by byte above, so an added final newline would change what a new
    // home receives.
    EXPECT_FALSE(FirstLaunchSeeding::kDefaultMindText.endsWith(u'\n'));

    const QByteArray brain = readAll(home.file(QStringLiteral(".tolva/brain.json")));
    // Comparing the parsed objects ignores layout; the order of the keys is checked separately on
    // the raw bytes below.
    EXPECT_EQ(QJsonDocument::fromJson(brain).object(), BrainConfigFile::defaults());
    // Adding or removing a default key means changing this count as well.
    EXPECT_EQ(BrainConfigFile::defaults().size(), 17);
    // One key per line, in sorted order.
    EXPECT_LT(brain.indexOf("\"conscienceEnabled\""), brain.indexOf("\"daemonEnabled\""));
    EXPECT_LT(brain.indexOf("\"useElevenLabs\""), brain.indexOf("\"vaultEnabled\""));

    // The index folder is appended by hand because the seeding makes it without its being one of
    // the listed vault folders.
    for (const QString& folder : FirstLaunchSeeding::vaultFolders() + QStringList{QStringLiteral(".index")}) {
        EXPECT_TRUE(QFileInfo(home.file(QStringLiteral(".tolva/vault/") + folder)).isDir())
            << folder.toStdString();
    }
    EXPECT_EQ(readAll(home.file(QStringLiteral(".tolva/vault/WorkingMemory/Current.md"))),
              BrainPaths::workingMemoryNote().toUtf8());
}

TEST(FirstLaunchSeeding, ExistingFilesAreNeverReplacedAndMissingOnesStillCome) {
    test::TemporaryHome home;
    // Differs from every default text and is not even valid JSON, so a file that was rewritten or
    // repaired would be noticed.
    const QByteArray edited("# my own words\n");
    const QStringList kept{QStringLiteral(".tolva/SOUL.md"), QStringLiteral(".tolva/MIND.md"),
                           QStringLiteral(".tolva/brain.json"),
                           QStringLiteral(".tolva/vault/WorkingMemory/Current.md")};
    for (const QString& file : kept) {
        home.write(file, edited);
    }
    // Even an empty file is the user's.
    home.write(QStringLiteral(".tolva/skills/api-design/SKILL.md"), QByteArray());

    FirstLaunchSeeding::run();

    for (const QString& file : kept) {
        EXPECT_EQ(readAll(home.file(file)), edited) << file.toStdString();
    }
    // The check has to be for existence and not for content: treating an empty file as missing
    // would fill this one with the default skill.
    EXPECT_TRUE(readAll(home.file(QStringLiteral(".tolva/skills/api-design/SKILL.md"))).isEmpty());
    // The vault already exists here because of the note written above, yet its other folders must
    // still be made; seeding cannot stop at the first thing it finds.
    EXPECT_TRUE(QFileInfo(home.file(QStringLiteral(".tolva/vault/Decisions"))).isDir());
}

TEST(BrainConfigFile, ScreenObservationIsOnOnlyWhenAWellTypedFileSaysSo) {
    struct Case {
        const char* name;
        // No value means that no file is written at all, which is a different case from a file
        // with bad content.
        std::optional<QByteArray> file;
        bool eyesEnabled;
    };
    // Missing and unknown keys are accepted, but a known key with a bad type spoils the file as a
    // whole: with eyesEnabled true and reflectionEveryNRuns given as the text "5", the result is
    // false. The same goes for 2.5 as a count and a number in the bundle list.
    const Case cases[] = {
        {"no file", std::nullopt, false},
        {"defaults", QJsonDocument(BrainConfigFile::defaults()).toJson(), false},
        {"only eyes on", QByteArray(R"({"eyesEnabled": true})"), true},
        {"eyes on, unknown key", QByteArray(R"({"eyesEnabled": true, "somethingNew": 1})"), true},
        {"eyes null", QByteArray(R"({"eyesEnabled": null})"), false},
        {"eyes as text", QByteArray(R"({"eyesEnabled": "true"})"), false},
        {"another key mistyped", QByteArray(R"({"eyesEnabled": true, "reflectionEveryNRuns": "5"})"), false},
        {"fractional count", QByteArray(R"({"eyesEnabled": true, "lessonInjectionCount": 2.5})"), false},
        {"bundle list with a number", QByteArray(R"({"eyesEnabled": true, "eyesIgnoredBundleIDs": [1]})"),
         false},
        {"array", QByteArray(R"([{"eyesEnabled": true}])"), false},
        {"not JSON", QByteArray("eyesEnabled = true"), false},
    };
    for (const Case& c : cases) {
        // A new home for each case, so that the file of the case before cannot answer for this
        // one.
        test::TemporaryHome home;
        if (c.file) {
            home.write(QStringLiteral(".tolva/brain.json"), *c.file);
        }
        EXPECT_EQ(BrainConfigFile::eyesEnabled(), c.eyesEnabled) << c.name;
    }
}

} // namespace
} // namespace tolva
