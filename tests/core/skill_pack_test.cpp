/*
 * Checks the built-in skill packs and how switching them on or off changes the allowlist of skill
 * ids kept in user defaults. A pack lists bare base ids, while the allowlist holds ids with a
 * scope, such as "global:testing", so enable() and disable() are given the loaded skills to match
 * against. mergedAllowlist() works on plain sets instead and needs no defaults. The fixture reads
 * the stored list back as a set, so its order is not checked.
 */
#include "core/skill_pack.h"
#include "core/skills_settings_storage.h"
#include "support/temporary_home.h"

#include <QDir>
#include <QFileInfo>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using Ids = QSet<QString>;

// The scope follows from the id's prefix, with global as the fallback. The path stays empty, so a
// project skill belongs to no project until a test sets one.
Skill skill(const QString& id) {
    return Skill{
        id, skillBaseId(id), {}, {}, id.startsWith(u"project") ? Skill::Scope::project : Skill::Scope::global,
        {}};
}

QList<Skill> skills(std::initializer_list<const char*> ids) {
    QList<Skill> list;
    for (const char* id : ids) {
        list.append(skill(QString::fromUtf8(id)));
    }
    return list;
}

const SkillPack& pack(const char* id) {
    const auto& packs = SkillPack::builtInPacks();
    const auto found =
        std::find_if(packs.cbegin(), packs.cend(), [&](const SkillPack& p) { return p.id == id; });
    // qFatal() ends the process, so a mistyped id stops the run instead of dereferencing the end
    // iterator.
    if (found == packs.cend()) {
        qFatal("no pack %s", id);
    }
    return *found;
}

class SkillPacks : public testing::Test {
protected:
    Ids stored() const {
        // A key that was never written reads as an empty list.
        const QStringList list =
            defaults.stringList(SkillsSettingsStorage::kAllowlistKey).value_or(QStringList());
        return Ids(list.cbegin(), list.cend());
    }

    test::TemporaryHome home;
    // Declared after home because its file lies there. Each test gets its own file and so starts
    // unseeded.
    UserDefaults defaults{home.file(QStringLiteral("defaults.json"))};
};

TEST(SkillPackTable, TwentyOnePacksOfBuiltInSkills) {
    const auto& packs = SkillPack::builtInPacks();
    ASSERT_EQ(packs.size(), 21);
    EXPECT_EQ(packs.first().id, QStringLiteral("ios-dev"));
    EXPECT_EQ(packs.last().id, QStringLiteral("strategic-intel"));

    Ids inSomePack;
    Ids packIds;
    for (const SkillPack& p : packs) {
        packIds.insert(p.id);
        for (const QString& baseId : p.skillBaseIds) {
            EXPECT_TRUE(Skill::builtInBaseIds().contains(baseId))
                << p.id.toStdString() << ": " << baseId.toStdString();
            inSomePack.insert(baseId);
        }
    }
    // A set drops duplicates, so a size of 21 proves that the pack ids are distinct.
    EXPECT_EQ(packIds.size(), 21);
    // What is left after the subtraction are the built-in skills that no pack contains, so adding
    // one to a pack means changing this list.
    EXPECT_EQ(Skill::builtInBaseIds() - inSomePack,
              Ids({"plan", "spec", "argue", "test-generation", "code-review-pr", "regex"}));
    EXPECT_EQ(pack("devops").skillBaseIds.size(), 8);
    EXPECT_EQ(pack("mobile-cross-platform").description,
              QStringLiteral("Flutter/Dart, React Native, Swift iOS \u2014 build for every screen"));
}

TEST_F(SkillPacks, EnablingOnAFreshInstallationKeepsTheSeededDefaults) {
    pack("full-stack-web")
        .enable(skills({"global:react-nextjs", "global:api-design", "global:database-design",
                        "global:graphql", "global:code-review"}),
                defaults);
    // "global:documentation" was not among the skills passed in; it comes from the seeded
    // defaults.
    EXPECT_EQ(stored(), Ids({"global:code-review", "global:documentation", "global:react-nextjs",
                             "global:api-design", "global:database-design", "global:graphql"}));
}

TEST_F(SkillPacks, EnablingWithoutMemberSkillsStillSeedsAndStores) {
    pack("devops").enable(skills({"global:code-review"}), defaults);
    EXPECT_EQ(defaults.boolean(SkillsSettingsStorage::kHasSeededKey), true);
    EXPECT_EQ(stored(), Ids({"global:code-review", "global:documentation"}));
}

// A project's skill is enabled for that project: its entry names the project's
// real path. One that lies nowhere in a project is enabled by nothing.
TEST_F(SkillPacks, EnablingMatchesEveryScopeAndBindsAProjectSkillToItsProject) {
    const QString project = home.file(QStringLiteral("app"));
    QDir().mkpath(project);
    // Testing is a member in both scopes. Deploy has a project but is no member of this pack, and
    // refactoring has no path to tie it to a project, so neither is stored.
    QList<Skill> loaded =
        skills({"global:testing", "project:testing", "project:deploy", "project:refactoring"});
    loaded[1].path = project + QStringLiteral("/.tolva/skills/testing");
    loaded[2].path = project + QStringLiteral("/.tolva/skills/deploy");
    pack("code-quality").enable(loaded, defaults);
    // canonicalFilePath() resolves links and returns an empty string for a missing folder, which
    // is why the project folder is created first.
    EXPECT_EQ(stored(), Ids({"global:code-review", "global:documentation", "global:testing",
                             QStringLiteral("project:testing@") + QFileInfo(project).canonicalFilePath()}));
}

TEST_F(SkillPacks, DisablingRemovesSharedMembersAndLeavesSkillsNotGiven) {
    SkillsSettingsStorage::storeAllowlist(
        {"global:documentation", "global:research", "global:testing", "project:testing", "project:mine"},
        defaults);
    // Marks seeding as done, so that enabling does not add the default skills to the list set up
    // here.
    defaults.set(SkillsSettingsStorage::kHasSeededKey, true);
    pack("research-writing").enable(skills({"global:research", "global:documentation"}), defaults);

    // Documentation belongs to both packs; switching one off switches it off.
    pack("code-quality")
        .disable(skills({"global:documentation", "global:testing", "global:unlisted"}), defaults);
    // The project-scoped testing skill shares its base id with a removed one but was not passed
    // in, so it stays. The unlisted skill was not stored and changes nothing.
    EXPECT_EQ(stored(), Ids({"global:research", "project:testing", "project:mine"}));
}

TEST(SkillPackMerge, AddsGlobalIdsOfSelectedPacksOnly) {
    const Ids start{"project:mine"};
    EXPECT_EQ(SkillPack::mergedAllowlist({}, start, SkillPack::builtInPacks()), start);

    // An unknown pack id is ignored and does not spoil the rest of the selection.
    const Ids merged =
        SkillPack::mergedAllowlist({"devops", "no-such-pack"}, start, SkillPack::builtInPacks());
    Ids expected = start;
    for (const QString& baseId : pack("devops").skillBaseIds) {
        expected.insert(QStringLiteral("global:") + baseId);
    }
    EXPECT_EQ(merged, expected);
    // One id from the start plus the eight of devops.
    EXPECT_EQ(merged.size(), 9);
}

TEST(SkillPackCoding, RoundTripsAndNeedsEveryKey) {
    const SkillPack& original = pack("ai-ml");
    const auto decoded = decodeSkillPack(encodeSkillPack(original));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, original);

    QJsonObject missing = encodeSkillPack(original);
    missing.remove(QStringLiteral("icon"));
    const auto failed = decodeSkillPack(missing);
    ASSERT_FALSE(failed);
    // The error names the missing key, so a caller can tell which field was absent.
    EXPECT_EQ(failed.error().path, QStringLiteral("icon"));
}

} // namespace
} // namespace tolva
