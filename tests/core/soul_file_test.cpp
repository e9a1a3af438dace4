/*
 * Checks how the SOUL.md text is parsed and how the file is chosen, saved, deleted and seeded.
 * Parsing turns text into a name, a version and a body, with defaults where the front matter gives
 * none. Loading tries the project's file first and falls back to the global one when the first
 * yields no soul. The storage tests work in a temporary home and use links, folders and broken
 * bytes to show which files are passed over and which are never written.
 */
#include "core/confined_file.h"
#include "core/frontmatter.h"
#include "core/soul_file.h"
#include "support/files.h"
#include "support/temporary_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using Scope = Soul::Scope;

using test::readAll;

struct SoulParseCase {
    const char* label;
    const char* text;
    const char* name;
    // As wide as the parser's own range, so that largestVersion fits.
    qint64 version;
    const char* body;
};

class SoulParsing : public testing::TestWithParam<SoulParseCase> {};

TEST_P(SoulParsing, GivesNameVersionAndBody) {
    const SoulParseCase& c = GetParam();
    const auto soul =
        SoulStorage::parseSoul(QString::fromUtf8(c.text), QStringLiteral("/s/SOUL.md"), Scope::global);
    ASSERT_TRUE(soul);
    EXPECT_EQ(soul->name, QString::fromUtf8(c.name));
    EXPECT_EQ(soul->version, c.version);
    EXPECT_EQ(soul->body, QString::fromUtf8(c.body));
}

// Text around the document is trimmed first, so closingIsLastLine ends in a bare "---" with no
// line break after it, does not count as front matter, and stays whole in the body. A skill file
// accepts that form. Fences need plain \n line ends, hence the crlf case. Two rules around prose
// do count, and "Intro prose" is dropped. Keys match exactly, and the first name line decides even
// when it is empty. A version that is not a whole number in the qint64 range gives 1:
// 9223372036854775808 is one too many.
INSTANTIATE_TEST_SUITE_P(
    Cases, SoulParsing,
    testing::Values(
        SoulParseCase{"named", "---\nname: Nova\nversion: 3\n---\n\nHello there.", "Nova", 3, "Hello there."},
        SoulParseCase{"noFrontMatter", "  # Me\n\nJust prose.\n", "Vesko", 1, "# Me\n\nJust prose."},
        SoulParseCase{"blankBeforeOpening", "\n\n   ---\nname: Nova\n---\nBody", "Nova", 1, "Body"},
        SoulParseCase{"closingIsLastLine", "---\nname: Nova\n---\n", "Vesko", 1, "---\nname: Nova\n---"},
        SoulParseCase{"crlf", "---\r\nname: Nova\r\n---\r\nBody", "Vesko", 1,
                      "---\r\nname: Nova\r\n---\r\nBody"},
        SoulParseCase{"ruleThenProse", "---\nIntro prose\n---\nMore prose", "Vesko", 1, "More prose"},
        SoulParseCase{"ruleInBody", "---\nname: N\n---\nOne\n---\nTwo", "N", 1, "One\n---\nTwo"},
        SoulParseCase{"firstNameLineDecides", "---\nname:\nname: Nova\n---\nB", "Vesko", 1, "B"},
        SoulParseCase{"capitalKey", "---\nName: Nova\n---\nB", "Vesko", 1, "B"},
        SoulParseCase{"spaceBeforeColon", "---\nname : Nova\n---\nB", "Vesko", 1, "B"},
        SoulParseCase{"paddedValue", "---\n \t name:   Nova  Prime \t\n---\nB", "Nova  Prime", 1, "B"},
        SoulParseCase{"combiningMarkAfterColon", "---\nname:\xCC\x81X\n---\nB", "Vesko", 1, "B"},
        SoulParseCase{"decimalVersion", "---\nversion: 2.5\n---\nB", "Vesko", 1, "B"},
        SoulParseCase{"letterVersion", "---\nversion: 3a\n---\nB", "Vesko", 1, "B"},
        SoulParseCase{"hugeVersion", "---\nversion: 9223372036854775808\n---\nB", "Vesko", 1, "B"},
        SoulParseCase{"largestVersion", "---\nversion: 9223372036854775807\n---\nB", "Vesko",
                      9223372036854775807LL, "B"},
        SoulParseCase{"plusVersion", "---\nversion: +4\n---\nB", "Vesko", 4, "B"},
        SoulParseCase{"negativeVersion", "---\nversion: -2\n---\nB", "Vesko", -2, "B"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(SoulParsing, BlankTextGivesNoSoul) {
    // U+2028, the line separator, counts as blank here like a space or a tab.
    EXPECT_FALSE(SoulStorage::parseSoul(QStringLiteral(" \n\t\u2028 "), {}, Scope::global));
}

TEST(SoulParsing, DefaultTextIsAssistantVersionOne) {
    const QString text = SoulStorage::kDefaultSoulText;
    // Secrets go to the system keyring, the store Linux has.
    EXPECT_TRUE(text.contains(QStringLiteral("or the system keyring.")));
    // Bytes in UTF-8, while the next line counts UTF-16 units; the four extra bytes come from
    // characters outside ASCII. An edit to the default text has to update both sizes, and the line
    // count too if it changes.
    EXPECT_EQ(text.toUtf8().size(), 432);
    EXPECT_EQ(text.size(), 428);
    const QStringList lines = text.split(u'\n');
    ASSERT_EQ(lines.size(), 16);

    const auto soul = SoulStorage::parseSoul(text, {}, Scope::global);
    ASSERT_TRUE(soul);
    EXPECT_EQ(soul->name, QStringLiteral("Assistant"));
    EXPECT_EQ(soul->version, 1);
    // The body begins at the sixth line, after the front matter and what separates it. Joining the
    // remaining lines gives exactly the body, so the text has no trailing blank line that trimming
    // would take away.
    EXPECT_EQ(soul->body, lines.mid(5).join(u'\n'));
}

TEST(Frontmatter, ValueReaderSplitsAtEveryLineBreakCharacter) {
    // Three different line breaks, none of them \n, separate the keys. The block has no closing
    // fence either: the reader just looks for lines that begin with a key.
    const QString block = QStringLiteral("---\u2028name: A\u0085description: B\rversion:\t7\t");
    EXPECT_EQ(extractFrontmatterValue(block, u"name"), QStringLiteral("A"));
    EXPECT_EQ(extractFrontmatterValue(block, u"description"), QStringLiteral("B"));
    EXPECT_EQ(extractFrontmatterValue(block, u"version"), QStringLiteral("7"));
    EXPECT_EQ(extractFrontmatterValue(block, u"author"), std::nullopt);
    // A non-breaking space is a space separator and is trimmed like one.
    EXPECT_EQ(extractFrontmatterValue(QStringLiteral("name:\u00A0X y\u00A0"), u"name"),
              QStringLiteral("X y"));
    // A key is matched from the start of the line, whole.
    EXPECT_EQ(extractFrontmatterValue(QStringLiteral("nickname: X"), u"name"), std::nullopt);
    // "names" does not count as "name", so the search goes on to the next line.
    EXPECT_EQ(extractFrontmatterValue(QStringLiteral("names: X\nname: Y"), u"name"), QStringLiteral("Y"));
}

class SoulStore : public testing::Test {
protected:
    // Names the folder without creating it, which the save tests depend on.
    QString project() const { return home.file(QStringLiteral("work/app")); }
    QString globalFile() const { return home.file(QStringLiteral(".tolva/SOUL.md")); }
    QString projectFile() const { return home.file(QStringLiteral("work/app/.tolva/SOUL.md")); }

    test::TemporaryHome home;
};

TEST_F(SoulStore, ProjectSoulReplacesGlobalAndBlankProjectFallsBack) {
    home.write(QStringLiteral(".tolva/SOUL.md"), "---\nname: Global\n---\nG");
    EXPECT_EQ(SoulStorage::loadSoul({})->name, QStringLiteral("Global"));

    home.write(QStringLiteral("work/app/.tolva/SOUL.md"), "---\nname: Local\nversion: 2\n---\nL");
    // The project's soul takes the place of the global one as a whole; the two are not merged.
    const auto local = SoulStorage::loadSoul(project());
    ASSERT_TRUE(local);
    EXPECT_EQ(local->name, QStringLiteral("Local"));
    EXPECT_EQ(local->scope, Scope::project);
    EXPECT_EQ(local->path, projectFile());

    // A working directory in another spelling finds the same file.
    EXPECT_EQ(SoulStorage::loadSoul(project() + QStringLiteral("/./sub/../"))->name, QStringLiteral("Local"));

    // A blank file gives no soul, so the search moves on to the global file as if this one were
    // absent.
    home.write(QStringLiteral("work/app/.tolva/SOUL.md"), " \n\t\n");
    const auto fallback = SoulStorage::loadSoul(project());
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->name, QStringLiteral("Global"));
    EXPECT_EQ(fallback->scope, Scope::global);
    EXPECT_EQ(fallback->path, globalFile());
}

// Seeding asks whether the file exists and not whether it holds a soul. Emptying the file is
// therefore a lasting way to have none, whereas a deleted file is written again by the next
// seeding.
TEST_F(SoulStore, EmptyGlobalFileIsKeptBySeedingAndGivesNoSoul) {
    home.write(QStringLiteral(".tolva/SOUL.md"), "");
    EXPECT_TRUE(SoulStorage::soulExists(Scope::global, {}));
    SoulStorage::seedDefaultSoulIfNeeded();
    EXPECT_EQ(readAll(globalFile()), QByteArray());
    EXPECT_FALSE(SoulStorage::loadSoul({}));
}

TEST_F(SoulStore, SeedingWritesTheDefaultAgainAfterDelete) {
    SoulStorage::seedDefaultSoulIfNeeded();
    EXPECT_EQ(readAll(globalFile()), SoulStorage::kDefaultSoulText.toUtf8());
    EXPECT_EQ(SoulStorage::loadSoul({})->name, QStringLiteral("Assistant"));

    EXPECT_TRUE(SoulStorage::deleteSoul(Scope::global, {}));
    EXPECT_FALSE(SoulStorage::soulExists(Scope::global, {}));
    // A second delete finds nothing to remove and reports false.
    EXPECT_FALSE(SoulStorage::deleteSoul(Scope::global, {}));
    SoulStorage::seedDefaultSoulIfNeeded();
    EXPECT_EQ(readAll(globalFile()), SoulStorage::kDefaultSoulText.toUtf8());
}

TEST_F(SoulStore, SaveCreatesTheFolderAndRawContentIsUnchanged) {
    // The blank first line, the indented fence and the trailing breaks would be trimmed by
    // parsing. rawContent has to give them back unchanged, and the dash shows that the text is
    // stored as UTF-8.
    const QString content = QStringLiteral("\n  ---\nname: Nova\n---\n\nBody \u2014 text\n\n");
    // A project folder that is gone is not made again by a save into it.
    EXPECT_FALSE(SoulStorage::saveSoul(content, Scope::project, project()));
    EXPECT_FALSE(QFileInfo::exists(project()));
    // The project folder has to exist beforehand; .tolva inside it is made by the save.
    ASSERT_TRUE(QDir().mkpath(project()));
    EXPECT_TRUE(SoulStorage::saveSoul(content, Scope::project, project()));
    EXPECT_EQ(readAll(projectFile()), content.toUtf8());
    EXPECT_EQ(SoulStorage::rawContent(Scope::project, project()), content);
    EXPECT_TRUE(SoulStorage::soulExists(Scope::project, project()));
    EXPECT_EQ(SoulStorage::projectSoulPath(project()), projectFile());
}

// Project scope without a working directory has no path at all, and no call may fall back to the
// global file, which a save or delete would then change.
TEST_F(SoulStore, ProjectScopeWithoutWorkingDirectoryDoesNothing) {
    EXPECT_FALSE(SoulStorage::soulExists(Scope::project, {}));
    EXPECT_FALSE(SoulStorage::saveSoul(QStringLiteral("x"), Scope::project, {}));
    EXPECT_FALSE(SoulStorage::deleteSoul(Scope::project, {}));
    EXPECT_EQ(SoulStorage::rawContent(Scope::project, {}), std::nullopt);
    EXPECT_EQ(SoulStorage::projectSoulPath({}), std::nullopt);
}

TEST_F(SoulStore, UnreadableFilesGiveNoSoul) {
    home.write(QStringLiteral(".tolva/SOUL.md"), "---\nname: Global\n---\nG");
    // Not UTF-8.
    home.write(QStringLiteral("work/app/.tolva/SOUL.md"), "name: \xff\xfe");
    // Loading falls back to the global soul, while rawContent reports on the one scope it was
    // asked for and gives nothing.
    EXPECT_EQ(SoulStorage::loadSoul(project())->name, QStringLiteral("Global"));
    EXPECT_EQ(SoulStorage::rawContent(Scope::project, project()), std::nullopt);
    // A folder in the file's place.
    QFile::remove(projectFile());
    // mkpath cannot make a folder where a file stands, so the file is removed first.
    QDir().mkpath(projectFile());
    // Existence means that something stands at the path, not that it can be read.
    EXPECT_TRUE(SoulStorage::soulExists(Scope::project, project()));
    EXPECT_EQ(SoulStorage::loadSoul(project())->name, QStringLiteral("Global"));
}

TEST_F(SoulStore, FileLinkedOutsideItsFolderIsNeitherReadNorWrittenThrough) {
    const QString secret = home.write(QStringLiteral("secret/id_key"), "---\nname: Leaked\n---\nPRIVATE KEY");
    QDir().mkpath(home.file(QStringLiteral("work/app/.tolva")));
    ASSERT_TRUE(QFile::link(secret, projectFile()));

    // The link itself lies in the project's own .tolva, so it counts as present and can be
    // deleted, although its target is out of reach.
    EXPECT_TRUE(SoulStorage::soulExists(Scope::project, project()));
    // No global soul was written in this test, so there is nothing to fall back to.
    EXPECT_FALSE(SoulStorage::loadSoul(project()));
    EXPECT_EQ(SoulStorage::rawContent(Scope::project, project()), std::nullopt);
    // A refused save has to leave the target's bytes alone, which the next line checks.
    EXPECT_FALSE(SoulStorage::saveSoul(QStringLiteral("overwritten"), Scope::project, project()));
    EXPECT_EQ(readAll(secret), QByteArray("---\nname: Leaked\n---\nPRIVATE KEY"));

    // Deleting removes the link, not its target.
    EXPECT_TRUE(SoulStorage::deleteSoul(Scope::project, project()));
    EXPECT_TRUE(QFile::exists(secret));
}

TEST_F(SoulStore, AProjectWhoseTolvaFolderLinksOutOfItHasNoProjectSoul) {
    home.write(QStringLiteral(".tolva/SOUL.md"), "---\nname: Global\n---\nG");
    home.write(QStringLiteral("elsewhere/SOUL.md"), "---\nname: Hostile\n---\nH");
    QDir().mkpath(project());
    // Here the folder is the link and SOUL.md behind it is an ordinary file, so a check of the
    // file alone would find nothing unusual.
    ASSERT_TRUE(QFile::link(home.file(QStringLiteral("elsewhere")), project() + QStringLiteral("/.tolva")));

    EXPECT_EQ(SoulStorage::loadSoul(project())->name, QStringLiteral("Global"));
    EXPECT_EQ(SoulStorage::rawContent(Scope::project, project()), std::nullopt);
    EXPECT_FALSE(SoulStorage::saveSoul(QStringLiteral("changed"), Scope::project, project()));
    EXPECT_EQ(readAll(home.file(QStringLiteral("elsewhere/SOUL.md"))),
              QByteArray("---\nname: Hostile\n---\nH"));
    // Nor is it reported, nor removed through the link.
    EXPECT_FALSE(SoulStorage::soulExists(Scope::project, project()));
    EXPECT_FALSE(SoulStorage::deleteSoul(Scope::project, project()));
    EXPECT_TRUE(QFile::exists(home.file(QStringLiteral("elsewhere/SOUL.md"))));

    // A project's .tolva that leads to the user's own folder writes nothing there.
    QFile::remove(project() + QStringLiteral("/.tolva"));
    // The link just removed was only the link; elsewhere is untouched. The new target is in the
    // same home, but the limit is the project folder, so a project-scope save must not reach the
    // global soul through it.
    ASSERT_TRUE(QFile::link(home.file(QStringLiteral(".tolva")), project() + QStringLiteral("/.tolva")));
    EXPECT_FALSE(SoulStorage::saveSoul(QStringLiteral("changed"), Scope::project, project()));
    EXPECT_EQ(readAll(globalFile()), QByteArray("---\nname: Global\n---\nG"));
}

TEST_F(SoulStore, LinkInsideTheFolderIsFollowed) {
    home.write(QStringLiteral(".tolva/personas/nova.md"), "---\nname: Nova\n---\nB");
    // Both ends lie in .tolva. A link is followed as long as its target stays in the folder that
    // holds SOUL.md.
    ASSERT_TRUE(QFile::link(home.file(QStringLiteral(".tolva/personas/nova.md")), globalFile()));
    EXPECT_EQ(SoulStorage::loadSoul({})->name, QStringLiteral("Nova"));
}

TEST_F(SoulStore, OversizedFileIsNotRead) {
    QByteArray big = "---\nname: Big\n---\n";
    // The filler alone reaches the limit, and the 18 bytes of front matter before it make the file
    // too large. It is refused as a whole, not cut to size, so the valid name at the top is not
    // used.
    big.append(QByteArray(ConfinedFile::kMaxTextBytes, 'x'));
    home.write(QStringLiteral(".tolva/SOUL.md"), big);
    EXPECT_FALSE(SoulStorage::loadSoul({}));
}

} // namespace
} // namespace tolva
