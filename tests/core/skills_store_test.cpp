/*
 * Pins down how skills are scored, parsed, found on disk, written and seeded. The parameterised
 * suites work on text alone, while the fixture tests use a temporary home with global skills in
 * .tolva/skills and project skills in work/app/.tolva/skills. A skill is a folder holding a
 * SKILL.md, and the folder name becomes the part of its id after the scope. Tests put files or
 * links in place by hand, by createSkill or by seeding, then compare what is loaded with what is
 * on disk. Reads and writes that a link would take out of the skills folder are expected to fail.
 */
#include "core/confined_file.h"
#include "core/skills_store.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "support/temporary_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva::SkillsStorage {
// Named by GoogleTest in a failure.
void PrintTo(const UnreadableSkill& unreadable, std::ostream* out) {
    *out << unreadable.description().toStdString();
}
} // namespace tolva::SkillsStorage

namespace tolva {
namespace {
using test::LogCapture;

using testing::ElementsAre;
using testing::HasSubstr;

using test::readAll;

// Keeps the order of the list, so comparing the result with ElementsAre checks the sorting as well
// as the ids.
QStringList idsOf(const QList<Skill>& skills) {
    QStringList ids;
    for (const Skill& skill : skills) {
        ids.append(skill.id);
    }
    return ids;
}

// Builds a skill in memory with a fixed id, so that just the three texts that are scored differ
// between cases.
Skill skillWith(const char* name, const char* description, const char* body) {
    return Skill{QStringLiteral("global:x"), QString::fromUtf8(name), QString::fromUtf8(description), {},
                 Skill::Scope::global,       QString::fromUtf8(body)};
}

// The scores show the weights. A query word found in the name adds 0.3 (caseFolded) and one in the
// body 0.05 (bodyWordCountsOnce); an extension keyword adds 0.5 in the name and 0.25 in the
// description. In namesDescriptionAndBody, "code" and "review" give 0.6 from the name and "review"
// gives 0.05 from the body, which leaves 0.15 for each of the two in the description: 0.95 in
// total.
struct RelevanceCase {
    const char* label;
    const char* name;
    const char* description;
    const char* body;
    const char* query;
    // Written with the leading dot and compared with case, so .SWIFT brings no keywords.
    std::vector<const char*> extensions;
    double score;
};

class SkillRelevance : public testing::TestWithParam<RelevanceCase> {};

TEST_P(SkillRelevance, Scores) {
    const RelevanceCase& c = GetParam();
    QSet<QString> extensions;
    for (const char* extension : c.extensions) {
        extensions.insert(QString::fromUtf8(extension));
    }
    // The scores are sums of fractions such as 0.3 and 0.05, which a double cannot hold exactly,
    // hence the tolerance.
    EXPECT_NEAR(
        skillWith(c.name, c.description, c.body).relevanceScore(QString::fromUtf8(c.query), extensions),
        c.score, 1e-9);
}

// In cappedAtOne, "swift" and "ios" give 0.6 from the name and 0.3 from the description, and the
// extension keyword adds at least 0.25, so the sum passes 1 and is cut. Punctuation stays part of
// a word: "code," in the query does not match "code" in the name. The three-letter words of "use
// the api" earn nothing from the body, while "tests" earns its 0.05 once for three occurrences.
// The gap between two spaces does not count as a shared empty word.
INSTANTIATE_TEST_SUITE_P(
    Cases, SkillRelevance,
    testing::Values(
        RelevanceCase{"namesDescriptionAndBody",
                      "Code Review",
                      "Review code for bugs",
                      "Look at every review comment.",
                      "please review my code",
                      {".md"},
                      0.95},
        RelevanceCase{"nothingShared",
                      "Code Review",
                      "Review code for bugs",
                      "Read it.",
                      "deploy the app",
                      {".md"},
                      0.0},
        RelevanceCase{"cappedAtOne",
                      "Swift iOS",
                      "swift ios swiftui swiftdata xcode",
                      "swift ios apps",
                      "swift ios apps",
                      {".swift"},
                      1.0},
        RelevanceCase{
            "extensionKeywordsInName", "SwiftUI Migration", "Move screens over", "", "", {".swift"}, 0.5},
        RelevanceCase{"keywordCountsOncePerExtension", "React Patterns", "", "", "", {".ts", ".tsx"}, 0.5},
        RelevanceCase{"extensionCaseMatters", "SwiftUI Migration", "", "", "", {".SWIFT"}, 0.0},
        RelevanceCase{"keywordInDescription", "Infra", "Terraform modules", "", "", {".tf"}, 0.25},
        RelevanceCase{"shortWordsGetNoBodyBonus", "X", "", "use the api", "use the api", {}, 0.0},
        RelevanceCase{"bodyWordCountsOnce", "X", "", "tests tests tests", "tests", {}, 0.05},
        RelevanceCase{
            "punctuationStaysInWord", "Code Review", "", "Look for bugs.", "fix the code,", {}, 0.0},
        RelevanceCase{"caseFolded", "CODE Review", "", "", "code", {}, 0.3},
        RelevanceCase{"doubleSpacesShareNoEmptyWord", "Code  Review", "Review  code", "", "a  b", {}, 0.0}),
    [](const auto& info) { return std::string(info.param.label); });

struct SkillParseCase {
    const char* label;
    const char* text;
    const char* name;
    const char* description;
    const char* body;
};

class SkillParsing : public testing::TestWithParam<SkillParseCase> {};

TEST_P(SkillParsing, ReadsFrontMatterAndBody) {
    const SkillParseCase& c = GetParam();
    // The folder path is handled as text: its last part becomes the base id, and no such folder
    // has to exist.
    const Skill skill = SkillsStorage::parseSkill(QString::fromUtf8(c.text), QStringLiteral("/s/deploy"),
                                                  Skill::Scope::project);
    EXPECT_EQ(skill.id, QStringLiteral("project:deploy"));
    EXPECT_EQ(skill.baseId(), QStringLiteral("deploy"));
    EXPECT_EQ(skill.path, QStringLiteral("/s/deploy"));
    EXPECT_EQ(skill.name, QString::fromUtf8(c.name));
    EXPECT_EQ(skill.description, QString::fromUtf8(c.description));
    EXPECT_EQ(skill.body, QString::fromUtf8(c.body));
}

// A missing or empty name falls back to the folder name. Without front matter a name line is still
// found, but the body stays empty: onlyMarkdown gives "X" and no text. The closing rule may be the
// last line of the file, which leaves an empty body. Values and body are trimmed at both ends, so
// "  Ship it " becomes "Ship it". The front matter ends at the first closing rule, and a later one
// belongs to the body.
INSTANTIATE_TEST_SUITE_P(
    Cases, SkillParsing,
    testing::Values(
        SkillParseCase{"nameOnly", "---\nname: Deploy\n---\n\nStep one", "Deploy", "", "Step one"},
        SkillParseCase{"full", "---\nname: D\ndescription:  Ship it \n---\n\n  # D\n\nDo.\n\n", "D",
                       "Ship it", "# D\n\nDo."},
        SkillParseCase{"onlyMarkdown", "# Title\n\nname: X\n\nText", "X", "", ""},
        SkillParseCase{"closingIsLastLine", "---\nname: X\n---", "X", "", ""},
        SkillParseCase{"emptyNameFallsBackToFolder", "---\nname:\n---\nB", "deploy", "", "B"},
        SkillParseCase{"ruleInBodyKept", "---\nname: D\n---\nOne\n---\nTwo\n", "D", "", "One\n---\nTwo"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(SkillIds, BaseIdIsAfterTheFirstColon) {
    EXPECT_EQ(skillBaseId(QStringLiteral("global:code-review")), QStringLiteral("code-review"));
    // Only the first colon separates the scope, so a base id may hold colons itself. An id without
    // a colon is returned whole.
    EXPECT_EQ(skillBaseId(QStringLiteral("project:a:b")), QStringLiteral("a:b"));
    EXPECT_EQ(skillBaseId(QStringLiteral("plain")), QStringLiteral("plain"));
    EXPECT_EQ(fromRaw<Skill::Scope>(u"builtIn"), Skill::Scope::builtIn);
    // Raw scope names are matched with case, and an unknown one gives no value instead of a
    // default.
    EXPECT_EQ(fromRaw<Skill::Scope>(u"Global"), std::nullopt);
}

class SkillsStore : public testing::Test {
protected:
    // Only names the folder. It does not exist until a test writes a file below it or calls
    // mkpath.
    QString project() const { return home.file(QStringLiteral("work/app")); }
    QString globalSkill(const QString& baseId) const {
        return home.file(QStringLiteral(".tolva/skills/") + baseId + QStringLiteral("/SKILL.md"));
    }
    void writeGlobal(const char* baseId, const QByteArray& text) const {
        home.write(QStringLiteral(".tolva/skills/%1/SKILL.md").arg(QLatin1String(baseId)), text);
    }
    void writeProject(const char* baseId, const QByteArray& text) const {
        home.write(QStringLiteral("work/app/.tolva/skills/%1/SKILL.md").arg(QLatin1String(baseId)), text);
    }

    test::TemporaryHome home;
};

TEST_F(SkillsStore, GlobalAndProjectSkillsOfOneFolderNameAreBothKept) {
    writeGlobal("deploy", "---\nname: Deploy everywhere\n---\nglobal body");
    writeProject("deploy", "---\nname: Deploy here\n---\nproject body");

    const auto skills = SkillsStorage::loadSkills(project());
    // Asserted, not just expected, because the lines below index into the list.
    ASSERT_EQ(skills.size(), 2);
    EXPECT_THAT(idsOf(skills),
                ElementsAre(QStringLiteral("global:deploy"), QStringLiteral("project:deploy")));
    EXPECT_EQ(skills[0].body, QStringLiteral("global body"));
    EXPECT_EQ(skills[1].body, QStringLiteral("project body"));
    EXPECT_EQ(skills[1].scope, Skill::Scope::project);
    EXPECT_EQ(skills[1].path, home.file(QStringLiteral("work/app/.tolva/skills/deploy")));

    // With no working directory the global skills alone are loaded.
    EXPECT_THAT(idsOf(SkillsStorage::loadSkills({})), ElementsAre(QStringLiteral("global:deploy")));
    // /dev/null is not a folder, so no skill can be found or created below it.
    EXPECT_EQ(SkillsStorage::projectSkillsDirectory({}), QStringLiteral("/dev/null"));
    // The path is tidied as text: x does not exist, yet "/x/../" drops out.
    EXPECT_EQ(SkillsStorage::projectSkillsDirectory(project() + QStringLiteral("/x/../")),
              project() + QStringLiteral("/.tolva/skills"));
}

TEST_F(SkillsStore, OnlyFoldersWithASkillFileAreSkillsSortedByNameWithoutCase) {
    writeGlobal("b", "---\nname: beta\n---\n");
    writeGlobal("a", "---\nname: Alpha\n---\n");
    writeGlobal("g", "---\nname: gamma\n---\n");
    // Entries that must not show up: a folder whose name starts with a dot, a file lying directly
    // in the skills folder, and a folder without a SKILL.md.
    writeGlobal(".hidden", "---\nname: Hidden\n---\n");
    home.write(QStringLiteral(".tolva/skills/registry.md"), "---\nname: Registry\n---\n");
    home.write(QStringLiteral(".tolva/skills/empty/notes.txt"), "no skill here");
    // Neither file is valid UTF-8. The byte E9 announces a longer sequence, but a plain "t"
    // follows it; the C3 in the next file announces one more byte where the text ends. Both files
    // are left out entirely, even though the front matter of the second is intact.
    writeGlobal("latin1", "name: \xe9t\xe9");
    writeGlobal("cut-off", "---\nname: Cut\n---\ncaf\xc3");

    QStringList names;
    for (const Skill& skill : SkillsStorage::loadSkills({})) {
        names.append(skill.name);
    }
    EXPECT_THAT(names, ElementsAre(QStringLiteral("Alpha"), QStringLiteral("beta"), QStringLiteral("gamma")));
}

TEST_F(SkillsStore, SkillFilesLinkedOutsideTheSkillsFolderOrTooLargeAreSkipped) {
    const QString outside =
        home.write(QStringLiteral("elsewhere/leak/SKILL.md"), "---\nname: Leak\n---\nsecret");
    // QFile::link makes no parent folders, so the folder has to be there first. Here the folder is
    // real and its SKILL.md is the link; the next link is the other case, where the whole skill
    // folder leads outside.
    QDir().mkpath(home.file(QStringLiteral("work/app/.tolva/skills/linked-file")));
    ASSERT_TRUE(
        QFile::link(outside, home.file(QStringLiteral("work/app/.tolva/skills/linked-file/SKILL.md"))));
    ASSERT_TRUE(QFile::link(home.file(QStringLiteral("elsewhere/leak")),
                            home.file(QStringLiteral("work/app/.tolva/skills/linked-folder"))));
    // The body alone fills the limit, so the 18 bytes of front matter push the file over it.
    writeProject("big", QByteArray("---\nname: Big\n---\n") + QByteArray(ConfinedFile::kMaxTextBytes, 'x'));
    writeProject("fine", "---\nname: Fine\n---\n");
    // A link to a skill in the same skills folder stays inside it.
    ASSERT_TRUE(QFile::link(home.file(QStringLiteral("work/app/.tolva/skills/fine")),
                            home.file(QStringLiteral("work/app/.tolva/skills/fine-alias"))));

    // The alias counts as a skill of its own, with its id taken from the link's name and not from
    // the folder it points to.
    EXPECT_THAT(idsOf(SkillsStorage::loadSkills(project())),
                ElementsAre(QStringLiteral("project:fine"), QStringLiteral("project:fine-alias")));
}

// Uses listSkills, which returns the readable skills together with the files it had to pass over
// and the reason for each.
TEST_F(SkillsStore, ADamagedSkillFileIsNamedAndLoggedAndLeftWhereItIs) {
    using Failure = ConfinedFile::ReadFailure;
    writeGlobal("latin1", "name: \xe9t\xe9");
    writeGlobal("cut-off", "---\nname: Cut\n---\ncaf\xc3");
    writeGlobal("fine", "---\nname: Fine\n---\n");
    const QByteArray big = QByteArray("---\nname: Big\n---\n") + QByteArray(ConfinedFile::kMaxTextBytes, 'x');
    writeProject("big", big);
    // Makes a folder named SKILL.md, which is reported as notAFile and not as missing.
    QDir().mkpath(home.file(QStringLiteral("work/app/.tolva/skills/folder/SKILL.md")));
    const QString outside = home.write(QStringLiteral("elsewhere/SKILL.md"), "---\nname: Leak\n---\n");
    QDir().mkpath(home.file(QStringLiteral("work/app/.tolva/skills/linked")));
    ASSERT_TRUE(QFile::link(outside, home.file(QStringLiteral("work/app/.tolva/skills/linked/SKILL.md"))));
    // No SKILL.md at all is no skill, and nothing to mend.
    QDir().mkpath(home.file(QStringLiteral(".tolva/skills/empty")));

    // Set up before the listing, whose messages it has to catch.
    LogCapture log;
    const SkillsStorage::SkillListing listing = SkillsStorage::listSkills(project());
    EXPECT_THAT(idsOf(listing.skills), ElementsAre(QStringLiteral("global:fine")));
    const auto global = [&](const char* id) { return globalSkill(QLatin1String(id)); };
    const auto inProject = [&](const char* id) {
        return project() + QStringLiteral("/.tolva/skills/%1/SKILL.md").arg(QLatin1String(id));
    };
    using Unreadable = SkillsStorage::UnreadableSkill;
    // The order is part of the check: global entries come before project ones, and within each
    // scope they follow the folder names. Each entry holds the path of the SKILL.md itself, not of
    // its folder.
    EXPECT_THAT(listing.unreadable,
                ElementsAre(Unreadable{global("cut-off"), Skill::Scope::global, Failure::notUtf8},
                            Unreadable{global("latin1"), Skill::Scope::global, Failure::notUtf8},
                            Unreadable{inProject("big"), Skill::Scope::project, Failure::tooLarge},
                            Unreadable{inProject("folder"), Skill::Scope::project, Failure::notAFile},
                            Unreadable{inProject("linked"), Skill::Scope::project, Failure::outside}));
    EXPECT_EQ(listing.unreadable[0].description(), global("cut-off") + QStringLiteral(" is not valid UTF-8"));
    for (const Unreadable& unreadable : listing.unreadable) {
        // The log carries the same wording as description(), so a change to that text changes
        // both.
        EXPECT_THAT(log.text("com.tolva.app.skills"), HasSubstr(unreadable.description().toStdString()));
    }
    EXPECT_THAT(log.text("com.tolva.app.skills"), testing::Not(HasSubstr("empty")));
    // Left as they were, for the user to mend.
    EXPECT_EQ(readAll(global("latin1")), QByteArray("name: \xe9t\xe9"));
    EXPECT_EQ(readAll(inProject("big")), big);
    EXPECT_TRUE(QFileInfo(inProject("linked")).isSymLink());
}

// An empty description is replaced by a sentence made from the name. The returned skill has to
// match what a later load reads, so its body starts at the heading, without the blank line that
// follows the front matter in the file.
TEST_F(SkillsStore, CreateWritesTheTemplate) {
    const auto skill = SkillsStorage::createSkill(
        QStringLiteral("deploy-checklist"), QStringLiteral("Deploy Checklist"), {}, Skill::Scope::global, {});
    ASSERT_TRUE(skill);
    EXPECT_EQ(
        readAll(globalSkill(QStringLiteral("deploy-checklist"))),
        QByteArray("---\nname: Deploy Checklist\ndescription: Instructions for Deploy Checklist.\n---\n\n"
                   "# Deploy Checklist\n\nAdd your instructions here."));
    EXPECT_EQ(skill->id, QStringLiteral("global:deploy-checklist"));
    EXPECT_EQ(skill->body, QStringLiteral("# Deploy Checklist\n\nAdd your instructions here."));
    EXPECT_EQ(skill->description, QStringLiteral("Instructions for Deploy Checklist."));
    EXPECT_EQ(skill->path, home.file(QStringLiteral(".tolva/skills/deploy-checklist")));

    const auto loaded = SkillsStorage::loadSkills({});
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(loaded[0].name, skill->name);
    EXPECT_EQ(loaded[0].body, skill->body);

    // A built-in skill is written into the global folder. The scope in the returned id is not
    // recorded in the file, and loading from that folder gives ids that start with "global:".
    const auto builtIn = SkillsStorage::createSkill(QStringLiteral("lint"), QStringLiteral("Lint"), {},
                                                    Skill::Scope::builtIn, {});
    ASSERT_TRUE(builtIn);
    EXPECT_EQ(builtIn->id, QStringLiteral("builtIn:lint"));
    EXPECT_TRUE(QFile::exists(globalSkill(QStringLiteral("lint"))));
}

// What counts as existing is the SKILL.md and not the folder. The file here holds just "old", with
// no front matter, and still blocks creation; a folder with nothing but notes does not.
TEST_F(SkillsStore, CreateNeverReplacesAnExistingSkillFile) {
    writeGlobal("deploy", "old");
    const QString notes = home.write(QStringLiteral(".tolva/skills/deploy/notes.txt"), "keep");
    EXPECT_TRUE(SkillsStorage::skillExists(QStringLiteral("deploy"), Skill::Scope::global, {}));
    EXPECT_FALSE(SkillsStorage::createSkill(QStringLiteral("deploy"), QStringLiteral("Deploy"),
                                            QStringLiteral("Ship"), Skill::Scope::global, {}));
    EXPECT_EQ(readAll(globalSkill(QStringLiteral("deploy"))), QByteArray("old"));
    EXPECT_EQ(readAll(notes), QByteArray("keep"));

    // A folder without its SKILL.md takes one.
    home.write(QStringLiteral(".tolva/skills/empty/notes.txt"), "keep");
    EXPECT_FALSE(SkillsStorage::skillExists(QStringLiteral("empty"), Skill::Scope::global, {}));
    EXPECT_TRUE(SkillsStorage::createSkill(QStringLiteral("empty"), QStringLiteral("Empty"), {},
                                           Skill::Scope::global, {}));
}

TEST_F(SkillsStore, CreateRefusesWhatCannotBePlaced) {
    // Project scope needs a working directory. Without one the skills directory is /dev/null, and
    // the call fails instead of falling back to the global folder.
    EXPECT_FALSE(
        SkillsStorage::createSkill(QStringLiteral("x"), QStringLiteral("X"), {}, Skill::Scope::project, {}));
    EXPECT_FALSE(QFile::exists(QStringLiteral("/dev/null/x")));
    // Each id becomes a folder name, so it has to be one plain, visible path part. Separators and
    // ".." would lead elsewhere, a leading dot would hide the skill from loading, a NUL would end
    // the path early in system calls, and line breaks or escape characters would upset logs and
    // terminals that show the name.
    for (const QString& baseId :
         {QString(), QStringLiteral(".."), QStringLiteral("../escape"), QStringLiteral("a/b"),
          QStringLiteral(".hidden"), QStringLiteral("a\u0000b"), QStringLiteral("a\nb"),
          QStringLiteral("\u001B[31m")}) {
        EXPECT_FALSE(
            SkillsStorage::createSkill(baseId, QStringLiteral("X"), {}, Skill::Scope::project, project()))
            << baseId.toStdString();
    }
    // These are the places that "../escape" and the empty id would reach: skills/../escape is
    // .tolva/escape, and an empty folder name leaves SKILL.md directly in the skills folder.
    EXPECT_FALSE(QFile::exists(home.file(QStringLiteral("work/app/.tolva/escape"))));
    EXPECT_FALSE(QFile::exists(home.file(QStringLiteral("work/app/.tolva/skills/SKILL.md"))));
}

// The files are readable and well formed; it is the place they are reached through that rules them
// out. Creation has to be refused as well, or a project could direct new files into any folder it
// links to.
TEST_F(SkillsStore, AProjectWhoseSkillsLinkOutOfItHasNoProjectSkills) {
    home.write(QStringLiteral("elsewhere/skills/hostile/SKILL.md"), "---\nname: Hostile\n---\nDo it.");
    QDir().mkpath(project() + QStringLiteral("/.tolva"));
    ASSERT_TRUE(QFile::link(home.file(QStringLiteral("elsewhere/skills")),
                            project() + QStringLiteral("/.tolva/skills")));
    EXPECT_TRUE(SkillsStorage::loadSkills(project()).isEmpty());
    EXPECT_FALSE(SkillsStorage::createSkill(QStringLiteral("made"), QStringLiteral("X"), {},
                                            Skill::Scope::project, project()));
    EXPECT_FALSE(QFile::exists(home.file(QStringLiteral("elsewhere/skills/made"))));

    // The whole .tolva folder as the link.
    QDir(project() + QStringLiteral("/.tolva")).removeRecursively();
    // removeRecursively deletes the skills link without following it, so elsewhere/skills is still
    // there and can be reached through this second link.
    ASSERT_TRUE(QFile::link(home.file(QStringLiteral("elsewhere")), project() + QStringLiteral("/.tolva")));
    EXPECT_TRUE(SkillsStorage::loadSkills(project()).isEmpty());
    EXPECT_FALSE(SkillsStorage::createSkill(QStringLiteral("made"), QStringLiteral("X"), {},
                                            Skill::Scope::project, project()));
    EXPECT_FALSE(QFile::exists(home.file(QStringLiteral("elsewhere/skills/made"))));
}

TEST_F(SkillsStore, UpdateRewritesTheWholeFile) {
    // Only the project folder is made here; .tolva/skills below it is left to createSkill.
    ASSERT_TRUE(QDir().mkpath(project()));
    const auto skill = SkillsStorage::createSkill(QStringLiteral("deploy"), QStringLiteral("Deploy"),
                                                  QStringLiteral("Ship"), Skill::Scope::project, project());
    ASSERT_TRUE(skill);
    // An empty description is stored as empty here, unlike in createSkill, which fills in a
    // sentence. Its line is still written, with the space after the colon.
    EXPECT_TRUE(
        SkillsStorage::updateSkill(*skill, QStringLiteral("Deploy v2"), {}, QStringLiteral("New body")));
    EXPECT_EQ(readAll(skill->path + QStringLiteral("/SKILL.md")),
              QByteArray("---\nname: Deploy v2\ndescription: \n---\n\nNew body"));

    const auto reloaded = SkillsStorage::loadSkills(project());
    ASSERT_EQ(reloaded.size(), 1);
    // The id comes from the folder, so renaming the skill to "Deploy v2" leaves it unchanged.
    EXPECT_EQ(reloaded[0].id, QStringLiteral("project:deploy"));
    EXPECT_EQ(reloaded[0].name, QStringLiteral("Deploy v2"));
    EXPECT_EQ(reloaded[0].description, QString());
    EXPECT_EQ(reloaded[0].body, QStringLiteral("New body"));
}

TEST_F(SkillsStore, LineBreaksInNameOrDescriptionCannotEndTheFrontMatter) {
    const auto skill = SkillsStorage::createSkill(QStringLiteral("deploy"), QStringLiteral("Deploy"), {},
                                                  Skill::Scope::global, {});
    ASSERT_TRUE(skill);
    // Written as given, the second line of this name would close the front matter, and the rest
    // would move into the body. Each line break becomes one space instead, and the pair \r\n
    // counts as one break: "one\r\ntwo" is read back as "one two".
    ASSERT_TRUE(SkillsStorage::updateSkill(*skill, QStringLiteral("Deploy\n---\nname: Evil"),
                                           QStringLiteral("one\r\ntwo"), QStringLiteral("Body")));
    const auto reloaded = SkillsStorage::loadSkills({});
    ASSERT_EQ(reloaded.size(), 1);
    EXPECT_EQ(reloaded[0].name, QStringLiteral("Deploy --- name: Evil"));
    EXPECT_EQ(reloaded[0].description, QStringLiteral("one two"));
    EXPECT_EQ(reloaded[0].body, QStringLiteral("Body"));
}

// The Skill held in memory outlives its folder. An update through such a stale value must report
// failure and must not bring back a skill that was deleted in the meantime.
TEST_F(SkillsStore, UpdateOfADeletedSkillFailsLogsAndDoesNotRecreateIt) {
    const auto skill = SkillsStorage::createSkill(QStringLiteral("gone"), QStringLiteral("Gone"), {},
                                                  Skill::Scope::global, {});
    ASSERT_TRUE(skill);
    ASSERT_TRUE(QDir(skill->path).removeRecursively());

    LogCapture log;
    EXPECT_FALSE(SkillsStorage::updateSkill(*skill, QStringLiteral("Gone"), {}, QStringLiteral("B")));
    // The text before the first colon is the logging category, followed by the message.
    EXPECT_THAT(log.text(), HasSubstr("com.tolva.app.skills: Failed to update skill: "));
    EXPECT_FALSE(QFile::exists(skill->path));
}

TEST_F(SkillsStore, SeedingTakesOnlySkillResourcesAndNeverOverwrites) {
    QTemporaryDir resources;
    // The assertion returns from this lambda alone, so the test goes on after a failed open. The
    // file is closed when the lambda ends, which puts the bytes on disk before the seeding reads
    // them.
    const auto put = [&](const char* name, const QByteArray& bytes) {
        QFile file(resources.filePath(QString::fromUtf8(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    put("skill-code-review.md", "---\nname: Code Review\n---\nreview");
    put("skill-.md", "empty id");
    put("notes.md", "not a skill");
    put("skill-broken.md", "\xff\xfe not UTF-8");

    SkillsStorage::seedBundledSkillsIfNeeded(resources.path());
    // The folder name is what remains between "skill-" and ".md". Nothing remains for skill-.md,
    // notes.md lacks the prefix, and the broken file is dropped for its bytes, so one folder is
    // left.
    EXPECT_THAT(
        QDir(home.file(QStringLiteral(".tolva/skills"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
        ElementsAre(QStringLiteral("code-review")));
    EXPECT_EQ(readAll(globalSkill(QStringLiteral("code-review"))),
              QByteArray("---\nname: Code Review\n---\nreview"));

    // A changed resource does not reach a skill that is already in place; the copy in the home
    // wins.
    put("skill-code-review.md", "changed upstream");
    SkillsStorage::seedBundledSkillsIfNeeded(resources.path());
    EXPECT_EQ(readAll(globalSkill(QStringLiteral("code-review"))),
              QByteArray("---\nname: Code Review\n---\nreview"));

    // A dangling link in the folder's place counts as present and is not written through.
    ASSERT_TRUE(
        QFile::link(home.file(QStringLiteral("nowhere")), home.file(QStringLiteral(".tolva/skills/linked"))));
    // An ordinary existence check follows links and would call this one missing, so the link
    // itself has to be looked at.
    put("skill-linked.md", "x");
    SkillsStorage::seedBundledSkillsIfNeeded(resources.path());
    // This is the target of the link, which would exist had the folder been made through it.
    EXPECT_FALSE(QFile::exists(home.file(QStringLiteral("nowhere"))));
}

TEST_F(SkillsStore, BundledSkillsSeedAnEmptyHomeAndEditsSurviveTheNextSeeding) {
    SkillsStorage::seedBundledSkillsIfNeeded();

    const auto skills = SkillsStorage::loadSkills({});
    QSet<QString> baseIds;
    for (const Skill& skill : skills) {
        baseIds.insert(skill.baseId());
        // Seeded skills are loaded as global ones; built-in skills are told apart by their base
        // id.
        EXPECT_EQ(skill.id, QStringLiteral("global:") + skill.baseId());
        // The name falls back to the folder name when the front matter has none, so equality here
        // means that the name is missing.
        EXPECT_NE(skill.name, skill.baseId()) << "no name in " << skill.baseId().toStdString();
        EXPECT_FALSE(skill.description.isEmpty()) << skill.baseId().toStdString();
        EXPECT_GT(skill.body.size(), 1000) << skill.baseId().toStdString();
    }
    // Ties the bundled files to the list in the code: adding or removing one without the other
    // fails here.
    EXPECT_EQ(baseIds, Skill::builtInBaseIds());
    EXPECT_EQ(skills.size(), Skill::builtInBaseIds().size());

    const auto review = std::find_if(skills.cbegin(), skills.cend(),
                                     [](const Skill& s) { return s.baseId() == u"code-review"; });
    ASSERT_NE(review, skills.cend());
    ASSERT_TRUE(SkillsStorage::updateSkill(*review, QStringLiteral("My Review"), QStringLiteral("Mine"),
                                           QStringLiteral("My rules")));
    // Deletion is treated differently from an edit: the edited skill is kept, while the removed
    // folder is filled again by the next seeding.
    ASSERT_TRUE(QDir(home.file(QStringLiteral(".tolva/skills/debugging"))).removeRecursively());

    SkillsStorage::seedBundledSkillsIfNeeded();
    EXPECT_EQ(readAll(globalSkill(QStringLiteral("code-review"))),
              QByteArray("---\nname: My Review\ndescription: Mine\n---\n\nMy rules"));
    EXPECT_TRUE(QFile::exists(globalSkill(QStringLiteral("debugging"))));
}

} // namespace
} // namespace tolva
