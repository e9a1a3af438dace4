/*
 * Checks where a vault lies, how note headers are read and written, how titles become file names,
 * and how lines are added to the note of the day. The header, slug and line tests work on strings,
 * so they need no files. The path and scaffold tests use a temporary home, and the last one goes
 * from the scaffold to a real daily note that must survive an append it cannot take.
 */
#include "brain/brain_paths.h"
#include "brain/knowledge_vault.h"
#include "support/temporary_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace tolva {
namespace {

// The same project path gives two answers: the global vault before its own folder exists and the
// project's vault afterwards. The choice is made again at each call.
TEST(BrainPaths, TheProjectVaultCountsOnlyOnceItExists) {
    test::TemporaryHome home;
    const QString global = home.file(QStringLiteral(".tolva/vault"));
    const QString project = home.file(QStringLiteral("work/app"));
    EXPECT_EQ(BrainPaths::vaultRoot(QString()), global);
    EXPECT_EQ(BrainPaths::vaultRoot(project), global);
    QDir().mkpath(project + QStringLiteral("/.tolva/vault"));
    // The added "/./" must not show in the result, so the path is cleaned before it is extended.
    EXPECT_EQ(BrainPaths::vaultRoot(project + QStringLiteral("/./")),
              project + QStringLiteral("/.tolva/vault"));
    // With no project there is no such folder and no fallback to the home directory, unlike
    // vaultRoot above.
    EXPECT_EQ(BrainPaths::projectTolvaDir(QString()), std::nullopt);
    EXPECT_EQ(BrainPaths::projectTolvaDir(project + u'/'), project + QStringLiteral("/.tolva"));
}

TEST(Frontmatter, ParsingFollowsTheHeaderRulesExactly) {
    struct Case {
        const char* name;
        const char* text;
        QList<QPair<QString, QString>> entries;
        const char* body;
    };
    const Case cases[] = {
        {"title and tags",
         "---\ntitle: Plan\ntags: [a, b]\n---\n\nThe body\n",
         {{"title", "Plan"}, {"tags", "[a, b]"}},
         "The body"},
        {"no header", "Just text\n", {}, "Just text"},
        {"no closing line", "---\ntitle: x\n", {}, "---\ntitle: x"},
        {"colons, blanks and empty keys",
         "---\nurl: http://x:1\nno colon here\n: empty key\n\t key \t:  v \n---\nb",
         {{"url", "http://x:1"}, {"key", "v"}},
         "b"},
        {"a later key keeps the first place", "---\na: 1\nb: 2\na: 3\n---\nx", {{"a", "3"}, {"b", "2"}}, "x"},
        {"dashes inside the header go", "---\nname: a---b\n---\nx", {{"name", "ab"}}, "x"},
        {"a body holding the separator", "---\na: 1\n---\none\n---\ntwo", {{"a", "1"}}, "one\n---\ntwo"},
        {"CR LF line ends",
         "---\r\ntitle: Plan\r\ntags: [a]\r\n---\r\n\r\nThe body\r\n",
         {{"title", "Plan"}, {"tags", "[a]"}},
         "The body"},
    };
    for (const Case& c : cases) {
        const Frontmatter::Parsed parsed = Frontmatter::parse(QString::fromUtf8(c.text));
        // The entries are a list of pairs, so this also checks their order.
        EXPECT_EQ(parsed.frontmatter.entries, c.entries) << c.name;
        EXPECT_EQ(parsed.body, QString::fromUtf8(c.body)) << c.name;
    }
    // An empty header gives an empty string, not two lines of dashes around nothing.
    EXPECT_EQ(Frontmatter{}.serialized(), QString());
    // The tags come before the date in this initializer but after it in the written header, and an
    // empty list is still written as "[]".
    const VaultNote note{QStringLiteral("T"),
                         QStringLiteral("daily-note"),
                         {},
                         QStringLiteral("2026-01-02"),
                         QStringLiteral("Body")};
    EXPECT_EQ(
        note.serialized(),
        QStringLiteral("---\ntitle: T\ntype: daily-note\ncreated: 2026-01-02\ntags: []\n---\n\nBody\n"));
}

TEST(VaultNote, SlugsKeepLettersOfAnyScriptAndAreAtMostSixtyLong) {
    // Runs of other characters become one hyphen, and those at the ends are dropped. The last
    // title fills 60 characters exactly: five groups of ten with their hyphens make 55, "aaaa"
    // makes 59 and a hyphen makes 60. The cut comes after the trimming, so that hyphen stays.
    const std::pair<const char*, QString> cases[] = {
        {"Fix the Build, now!", QStringLiteral("fix-the-build-now")},
        {"  --Über café__ 東京  ", QStringLiteral("über-café-東京")},
        {"?!...", QStringLiteral("note")},
        {"", QStringLiteral("note")},
        {"aaaaaaaaaa aaaaaaaaaa aaaaaaaaaa aaaaaaaaaa aaaaaaaaaa aaaa bbbb",
         QStringLiteral("aaaaaaaaaa-aaaaaaaaaa-aaaaaaaaaa-aaaaaaaaaa-aaaaaaaaaa-aaaa-")},
    };
    for (const auto& [title, slug] : cases) {
        EXPECT_EQ(VaultNote::slug(QString::fromUtf8(title)), slug) << title;
    }
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$")).match(VaultNote::today()).hasMatch());
}

TEST(VaultStore, DailyLinesGoUnderTheirSectionNewestFirst) {
    const QString today = QStringLiteral("2026-03-04");
    // withLine works on text alone. No existing text means that the note of the day is created
    // with its header first, and the result must be tested before use, as it is empty for bytes
    // that cannot be decoded.
    QString text =
        *VaultStore::withLine(std::nullopt, today, QStringLiteral("Activity"), QStringLiteral("one"));
    EXPECT_EQ(text,
              QStringLiteral("---\ntitle: 2026-03-04\ntype: daily-note\ncreated: 2026-03-04\ntags: [daily]\n"
                             "---\n\n\n\n## Activity\n- one\n"));
    // A known section gets the new line directly under its heading, which puts "two" above "one".
    // An unknown one is added at the end of the note.
    text = *VaultStore::withLine(text.toUtf8(), today, QStringLiteral("Activity"), QStringLiteral("two"));
    text = *VaultStore::withLine(text.toUtf8(), today, QStringLiteral("Other"), QStringLiteral("three"));
    EXPECT_TRUE(text.endsWith(QStringLiteral("## Activity\n- two\n- one\n\n## Other\n- three\n")));

    // The heading only as the start of a longer one: a new heading at the end.
    EXPECT_EQ(*VaultStore::withLine(QByteArray("## Activity log\n"), today, QStringLiteral("Activity"),
                                    QStringLiteral("x")),
              QStringLiteral("## Activity log\n\n\n## Activity\n- x"));
    // E9 is an accented letter in Latin-1, but before a line break it is not valid UTF-8. Refusing
    // here lets the caller leave the file alone.
    EXPECT_EQ(VaultStore::withLine(QByteArray("caf\xe9\n"), today, QStringLiteral("A"), QStringLiteral("x")),
              std::nullopt);
}

TEST(VaultStore, TheScaffoldAndANoteThatIsNotUtf8AreNeverReplaced) {
    test::TemporaryHome home;
    // Written before the scaffold is laid, to show that a file of the user's wins over the one the
    // scaffold would place there.
    home.write(QStringLiteral(".tolva/vault/WorkingMemory/Current.md"), "mine");
    BrainPaths::ensureVaultScaffold();
    for (const char* folder :
         {"WorkingMemory", "Zettelkasten", "Projects", "DailyNotes", "Decisions", "Goals", ".index"}) {
        EXPECT_TRUE(
            QFileInfo(home.file(QStringLiteral(".tolva/vault/") + QString::fromLatin1(folder))).isDir())
            << folder;
    }
    QFile note(home.file(QStringLiteral(".tolva/vault/WorkingMemory/Current.md")));
    ASSERT_TRUE(note.open(QIODevice::ReadOnly));
    EXPECT_EQ(note.readAll(), "mine");

    const VaultStore store{QString()};
    const QString path = store.appendDailyNote(QStringLiteral("Activity"), QStringLiteral("first"));
    EXPECT_EQ(path, home.file(QStringLiteral(".tolva/vault/DailyNotes/") + VaultNote::today() +
                              QStringLiteral(".md")));
    const QByteArray latin1("caf\xe9 notes\n");
    home.write(QStringLiteral(".tolva/vault/DailyNotes/") + VaultNote::today() + QStringLiteral(".md"),
               latin1);
    // The day's note is now Latin-1, so the line is given up: the old bytes matter more than the
    // new entry.
    store.appendDailyNote(QStringLiteral("Activity"), QStringLiteral("second"));
    QFile daily(path);
    ASSERT_TRUE(daily.open(QIODevice::ReadOnly));
    EXPECT_EQ(daily.readAll(), latin1);
}

} // namespace
} // namespace tolva
