/*
 * Checks that the stored set of allowed skills is seeded with two defaults on the first load and
 * read back from then on. A boolean flag kept beside the list decides between the two paths, so an
 * empty or malformed list under a true flag is read as empty instead of being seeded again. The
 * tests share one settings file inside a temporary home and look at both the returned set and the
 * raw stored values.
 */
#include "core/skills_settings_storage.h"
#include "support/temporary_home.h"

#include <QJsonArray>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using Storage = QSet<QString>;

const QString kAllowlist = SkillsSettingsStorage::kAllowlistKey;
const QString kSeeded = SkillsSettingsStorage::kHasSeededKey;

class SkillsAllowlist : public testing::Test {
protected:
    // Must stay declared before defaults, whose initialiser asks home for its file path.
    test::TemporaryHome home;
    UserDefaults defaults{home.file(QStringLiteral("defaults.json"))};
};

TEST_F(SkillsAllowlist, FirstCallSeedsOnceAndLaterCallsReadBack) {
    // Whatever was stored before the first call is replaced.
    defaults.set(kAllowlist, QJsonArray{QStringLiteral("global:old")});

    const Storage seeded{QStringLiteral("global:code-review"), QStringLiteral("global:documentation")};
    EXPECT_EQ(SkillsSettingsStorage::loadAllowlist(defaults), seeded);
    EXPECT_EQ(defaults.boolean(kSeeded), true);
    // Compared as a list, so the order in the file counts, although the loaded set has none.
    EXPECT_EQ(defaults.stringList(kAllowlist),
              QStringList({QStringLiteral("global:code-review"), QStringLiteral("global:documentation")}));
    EXPECT_EQ(SkillsSettingsStorage::loadAllowlist(defaults), seeded);

    // The stored settings survive a restart.
    UserDefaults reopened(defaults.filePath());
    // The first object is still alive here, so reopened sees just what has already reached the
    // file.
    EXPECT_EQ(SkillsSettingsStorage::loadAllowlist(reopened), seeded);
}

TEST_F(SkillsAllowlist, AnEmptiedListIsNeverSeededAgain) {
    (void)SkillsSettingsStorage::loadAllowlist(defaults);
    SkillsSettingsStorage::storeAllowlist({}, defaults);
    // Clearing stores an empty array and does not remove the key.
    EXPECT_EQ(defaults.value(kAllowlist), QJsonValue(QJsonArray()));
    EXPECT_EQ(SkillsSettingsStorage::loadAllowlist(defaults), Storage());
    EXPECT_EQ(SkillsSettingsStorage::loadAllowlist(defaults), Storage());
}

struct StoredCase {
    const char* label;
    // Must be a real boolean true to stop seeding: the string "true" in flagNotABooleanSeeds still
    // seeds and replaces the list.
    QJsonValue seededFlag;
    QJsonValue stored; // undefined: absent
    Storage expected;
};

class SkillsAllowlistStored : public SkillsAllowlist, public testing::WithParamInterface<StoredCase> {};

TEST_P(SkillsAllowlistStored, Reads) {
    const StoredCase& c = GetParam();
    defaults.set(kSeeded, c.seededFlag);
    // An undefined value means the key is never set, which absentKey needs.
    if (!c.stored.isUndefined()) {
        defaults.set(kAllowlist, c.stored);
    }
    EXPECT_EQ(SkillsSettingsStorage::loadAllowlist(defaults), c.expected);
}

// One number among the strings voids the whole list, so "global:a" is lost too. Ids that differ
// just in scope stay apart, while exact repeats collapse: three entries become two.
INSTANTIATE_TEST_SUITE_P(
    Cases, SkillsAllowlistStored,
    testing::Values(
        StoredCase{"absentKey", true, QJsonValue(QJsonValue::Undefined), {}},
        StoredCase{"notAnArray", true, QStringLiteral("global:code-review"), {}},
        StoredCase{"numberAmongStrings", true, QJsonArray{QStringLiteral("global:a"), 3}, {}},
        StoredCase{
            "duplicatesCollapse",
            true,
            QJsonArray{QStringLiteral("global:a"), QStringLiteral("project:a"), QStringLiteral("global:a")},
            {QStringLiteral("global:a"), QStringLiteral("project:a")}},
        StoredCase{"flagFalseSeeds",
                   false,
                   QJsonArray{QStringLiteral("global:a")},
                   {QStringLiteral("global:code-review"), QStringLiteral("global:documentation")}},
        StoredCase{"flagNotABooleanSeeds",
                   QStringLiteral("true"),
                   QJsonArray{QStringLiteral("global:a")},
                   {QStringLiteral("global:code-review"), QStringLiteral("global:documentation")}}),
    [](const auto& info) { return std::string(info.param.label); });

} // namespace
} // namespace tolva
