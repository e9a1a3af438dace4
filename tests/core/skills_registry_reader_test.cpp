/*
 * Checks how a Markdown file is parsed into a skill and how a folder of such files becomes a
 * sorted list. The parsing cases pass a file name and text straight to KelpoSkill::parse(),
 * without touching the disk. The folder tests write files under a temporary home, call
 * loadInstalledSkills() and then look at the list, the change signal and the log. The list
 * reflects the folder only as of the last load, so a change on disk needs another call.
 */
#include "core/skills_registry_reader.h"
#include "support/log_capture.h"
#include "support/temporary_home.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {
using test::LogCapture;

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

QStringList namesOf(const QList<KelpoSkill>& skills) {
    QStringList names;
    for (const KelpoSkill& skill : skills) {
        names.append(skill.name);
    }
    return names;
}

struct ParseCase {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* label;
    const char* fileName;
    const char* content;
    const char* name;
    const char* description;
    std::vector<const char*> keywords;
    const char* author;
    const char* version;
};

class RegistrySkillParsing : public testing::TestWithParam<ParseCase> {};

TEST_P(RegistrySkillParsing, Reads) {
    const ParseCase& c = GetParam();
    const QString content = QString::fromUtf8(c.content);
    const KelpoSkill skill =
        KelpoSkill::parse(QString::fromUtf8(c.fileName), content, QStringLiteral("/k/f.md"));
    QStringList keywords;
    for (const char* keyword : c.keywords) {
        keywords.append(QString::fromUtf8(keyword));
    }
    // The name starts as the file name without its suffixes ("lint.skill.md" gives lint), front
    // matter replaces it, and a "# " heading met in the text scan replaces it again. The scan is
    // skipped when front matter gave a description, which is why "Other heading" does not displace
    // Linter.
    EXPECT_EQ(skill.name, QString::fromUtf8(c.name));
    // Without a description in front matter, this is the first line that is not blank, a heading
    // or a rule. Its indentation is kept, as in "  Indented text".
    EXPECT_EQ(skill.description, QString::fromUtf8(c.description));
    // The value is split at commas and each piece trimmed, but empty pieces stay: "swift, lint ,,
    // style" gives four keywords, the third empty.
    EXPECT_EQ(skill.keywords, keywords);
    // A later line for the same field wins, with one exception: "author:" with nothing after the
    // colon is ignored and Ann stays, while spaces after the colon set the field to empty.
    EXPECT_EQ(skill.author, QString::fromUtf8(c.author));
    EXPECT_EQ(skill.version, QString::fromUtf8(c.version));
    EXPECT_EQ(skill.path, QStringLiteral("/k/f.md"));
    // The text is kept whole, front matter included.
    EXPECT_EQ(skill.content, content);
}

// Front matter needs an opening fence and at least one more line; a lone "---" does not count. If
// the closing fence is missing, fields are read to the end of the text and lines without a colon
// are passed over, so "description: late" still applies. Only the first colon after any leading
// ones separates key from value, and key case does not matter, as "Name" shows.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistrySkillParsing,
    testing::Values(
        ParseCase{"plainFile", "deploy.md", "", "deploy", "", {}, "", ""},
        ParseCase{"skillSuffix", "lint.skill.md", "\n\n", "lint", "", {}, "", ""},
        ParseCase{"doubledSuffix", "a.md.md", "", "a", "", {}, "", ""},
        ParseCase{"headingThenText",
                  "notes.md",
                  "# Release notes\n\nSteps to ship.\nMore.",
                  "Release notes",
                  "Steps to ship.",
                  {},
                  "",
                  ""},
        ParseCase{"subHeadingsAndRulesSkipped",
                  "n.md",
                  "## Part\n---\n  \n  Indented text",
                  "n",
                  "  Indented text",
                  {},
                  "",
                  ""},
        ParseCase{
            "frontMatter",
            "x.md",
            "---\nName: Linter\nkeywords: swift, lint ,, style\nversion: 2.1\ndescription: Lints code\n---\n"
            "# Other heading\nText",
            "Linter",
            "Lints code",
            {"swift", "lint", "", "style"},
            "",
            "2.1"},
        ParseCase{"laterColonsStay",
                  "x.md",
                  "---\ndescription: Note: read first\n---\n",
                  "x",
                  "Note: read first",
                  {},
                  "",
                  ""},
        ParseCase{"emptyAfterColonIgnored",
                  "x.md",
                  "---\nauthor: Ann\nauthor:\ndescription: d\n---\n",
                  "x",
                  "d",
                  {},
                  "Ann",
                  ""},
        ParseCase{"spacesAfterColonSetEmpty",
                  "x.md",
                  "---\nauthor: Ann\nauthor:   \ndescription: d\n---\n",
                  "x",
                  "d",
                  {},
                  "",
                  ""},
        ParseCase{"leadingColonsDropped",
                  "x.md",
                  "---\n::author: Ann\ndescription: d\n---\n",
                  "x",
                  "d",
                  {},
                  "Ann",
                  ""},
        ParseCase{"unclosedFrontMatter",
                  "x.md",
                  "---\nname: N\nauthor: A\nThis is prose\ndescription: late",
                  "N",
                  "late",
                  {},
                  "A",
                  ""},
        ParseCase{"scanStartsAfterFrontMatter",
                  "x.md",
                  "---\nname: N\nauthor: A\n---\n\nFirst line of prose.",
                  "N",
                  "First line of prose.",
                  {},
                  "A",
                  ""},
        ParseCase{"headingInScanReplacesFrontMatterName",
                  "x.md",
                  "---\nname: N\n---\n# Heading\nText",
                  "Heading",
                  "Text",
                  {},
                  "",
                  ""},
        ParseCase{"crlfLines", "x.md", "---\r\nname: N\r\n---\r\nText", "N", "Text", {}, "", ""},
        ParseCase{"singleFenceLineIsNoFrontMatter", "x.md", "---", "x", "", {}, "", ""}),
    [](const auto& info) { return std::string(info.param.label); });

class Registry : public testing::Test {
protected:
    QString folder() const { return home.file(QStringLiteral(".tolva/skills")); }

    // Declared before service so that the temporary home is in place when the service is
    // constructed.
    test::TemporaryHome home;
    KelpoService service;
};

TEST_F(Registry, MissingFolderGivesNothingSilently) {
    LogCapture log;
    service.loadInstalledSkills();
    EXPECT_TRUE(service.installedSkills().isEmpty());
    // Only this log category must stay silent; messages from others do not matter.
    EXPECT_THAT(log.text(), Not(HasSubstr("com.tolva.kelpo")));
}

TEST_F(Registry, ReadsOnlyMarkdownFilesLyingInTheFolder) {
    // Subfolders are not searched, so this SKILL.md is not loaded.
    home.write(QStringLiteral(".tolva/skills/code-review/SKILL.md"), "---\nname: Code Review\n---\n");
    home.write(QStringLiteral(".tolva/skills/lint.skill.md"), "Lints.");
    home.write(QStringLiteral(".tolva/skills/deploy.md"), "Deploys.");
    home.write(QStringLiteral(".tolva/skills/readme.txt"), "not markdown");
    home.write(QStringLiteral(".tolva/skills/upper.MD"), "case counts");
    // These two bytes are not valid UTF-8, so the file is skipped while the others still load.
    home.write(QStringLiteral(".tolva/skills/bad.md"), "\xff\xfe");
    // A directory whose name ends in .md must not be taken for a skill file.
    QDir().mkpath(home.file(QStringLiteral(".tolva/skills/old.md")));

    QSignalSpy changed(&service, &KelpoService::installedSkillsChanged);
    LogCapture log;
    service.loadInstalledSkills();
    EXPECT_THAT(namesOf(service.installedSkills()),
                ElementsAre(QStringLiteral("deploy"), QStringLiteral("lint")));
    EXPECT_EQ(service.installedSkills().first().path, folder() + QStringLiteral("/deploy.md"));
    EXPECT_EQ(service.installedSkills().first().description, QStringLiteral("Deploys."));
    EXPECT_THAT(log.text(), HasSubstr("com.tolva.kelpo: Loaded 2 skills from Kelpo"));
    // One signal covers the whole load, not one for each skill.
    EXPECT_EQ(changed.count(), 1);

    // Rebuilt whole from the folder on every load.
    QFile::remove(folder() + QStringLiteral("/deploy.md"));
    service.loadInstalledSkills();
    EXPECT_THAT(namesOf(service.installedSkills()), ElementsAre(QStringLiteral("lint")));
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(Registry, SortsByCodePointsCapitalsFirst) {
    home.write(QStringLiteral(".tolva/skills/a.md"), "---\nname: alpha\n---\n");
    home.write(QStringLiteral(".tolva/skills/z.md"), "---\nname: Zeta\n---\n");
    // The literal is split because a hex escape takes in every hex digit that follows, and the c
    // of "clair" would be read as part of it.
    home.write(QStringLiteral(".tolva/skills/e.md"), "---\nname: \xc3\xa9"
                                                     "clair\n---\n");
    service.loadInstalledSkills();
    // The first letters are U+005A, U+0061 and U+00E9, so Zeta leads. By file name (a, e, z) it
    // would come last, which shows that the skill's name is the sort key.
    EXPECT_THAT(namesOf(service.installedSkills()),
                ElementsAre(QStringLiteral("Zeta"), QStringLiteral("alpha"), QStringLiteral("\u00e9clair")));
}

TEST_F(Registry, FilesLinkedOutsideTheFolderAreLeftOut) {
    const QString outside = home.write(QStringLiteral("private/notes.md"), "secret");
    // The link needs an existing folder to be created in.
    QDir().mkpath(folder());
    // Without the link the final check would pass for the wrong reason, so a failure here ends the
    // test.
    ASSERT_TRUE(QFile::link(outside, folder() + QStringLiteral("/linked.md")));
    home.write(QStringLiteral(".tolva/skills/kept.md"), "kept");
    service.loadInstalledSkills();
    EXPECT_THAT(namesOf(service.installedSkills()), ElementsAre(QStringLiteral("kept")));
}

} // namespace
} // namespace tolva
