/*
 * Checks how a DeveloperProfile is read from and written to its JSON file in the home folder, and
 * how it becomes a block of prompt text. Loading never reports an error: a file that is absent or
 * doesn't fit gives an empty profile, and an empty profile gives no block. Saving puts a damaged
 * file aside first, so the text the user had in it is not lost.
 */
#include "core/developer_profile.h"
#include "os/atomic_file.h"
#include "support/files.h"
#include "support/temporary_home.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using test::readAll;

TEST(DeveloperProfile, LoadReadsTheHomeFileAllOrNothing) {
    test::TemporaryHome home;
    EXPECT_EQ(DeveloperProfile::defaultPath(), home.file(QStringLiteral(".tolva/profile.json")));
    EXPECT_EQ(DeveloperProfile::load(), DeveloperProfile{});
    EXPECT_FALSE(DeveloperProfile::load().promptBlock().has_value());

    // One field of the wrong type discards the whole profile: with a number as the name, the valid
    // role is dropped too. A null counts as not given, and an unknown key is ignored whatever its
    // type.
    const struct {
        const char* name;
        QByteArray content;
        DeveloperProfile expected;
    } cases[] = {
        {"only role", R"({"role":"Backend engineer"})",
         DeveloperProfile{{}, QStringLiteral("Backend engineer"), {}, {}, {}}},
        {"null and unknown keys", R"({"name":null,"role":"R","team":7})",
         DeveloperProfile{{}, QStringLiteral("R"), {}, {}, {}}},
        {"name is a number", R"({"name":5,"role":"R"})", DeveloperProfile{}},
        {"not an object", R"(["R"])", DeveloperProfile{}},
        {"not JSON", "{", DeveloperProfile{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the file of the case before; each load reads it afresh.
        home.write(QStringLiteral(".tolva/profile.json"), c.content);
        EXPECT_EQ(DeveloperProfile::load(), c.expected);
    }
}

TEST(DeveloperProfile, PromptBlockKeepsFilledFieldsInTheirOrder) {
    // Fields holding only white space count as empty, and with none filled there is no block at
    // all, not a bare header and footer.
    EXPECT_FALSE(
        (DeveloperProfile{QStringLiteral("  \n"), QStringLiteral("\t"), {}, QStringLiteral("\r\n"), {}})
            .promptBlock()
            .has_value());

    // White space is trimmed at both ends of a field, while the line break between the two
    // conventions stays.
    const DeveloperProfile profile{
        QStringLiteral("  Ada \n"), {}, {}, {}, QStringLiteral("\nTabs.\nNo macros.\n")};
    EXPECT_EQ(profile.promptBlock(),
              QStringLiteral("\n\n--- Developer Profile ---\nName: Ada\nConventions: Tabs.\nNo "
                             "macros.\n\n--- End of developer profile ---\n\n"));

    const DeveloperProfile roleAndConventions{{}, QStringLiteral("Lead"), {}, {}, QStringLiteral("PEP 8")};
    EXPECT_EQ(roleAndConventions.promptBlock(),
              QStringLiteral(
                  "\n\n--- Developer Profile ---\nRole: Lead\nConventions: PEP 8\n\n--- End of developer "
                  "profile ---\n\n"));
}

TEST(DeveloperProfile, PromptBlockCutsAtTwelveHundredCharacters) {
    const QString header = QStringLiteral("\n\n--- Developer Profile ---\n");
    const QString footer = QStringLiteral("\n\n--- End of developer profile ---\n\n");
    // "Name: " is 6 characters; an accented letter made of two code points counts once.
    const QString accented = QStringLiteral("e\u0301");
    // 6 + 1194 = 1200, exactly the limit, so nothing is cut. The string holds 2388 code units, so
    // counting those would cut it far too early. Header and footer are not part of the count.
    const QString exact = accented.repeated(1194);
    EXPECT_EQ(DeveloperProfile{exact}.promptBlock(), header + QStringLiteral("Name: ") + exact + footer);

    // The 1201st character is dropped and an ellipsis added after the 1200 that remain, so the
    // mark itself doesn't use up the limit.
    const QString longer = exact + QStringLiteral("z");
    EXPECT_EQ(DeveloperProfile{longer}.promptBlock(),
              header + QStringLiteral("Name: ") + exact + QChar(0x2026) + footer);
}

TEST(DeveloperProfile, SaveCreatesTheFolderAndKeepsAnUnreadableFile) {
    test::TemporaryHome home;
    const DeveloperProfile profile{
        QStringLiteral("Ada"), QStringLiteral("Lead"), {}, {}, QStringLiteral("a\nb")};
    ASSERT_TRUE(profile.save());
    const QByteArray written = readAll(DeveloperProfile::defaultPath());
    EXPECT_LT(written.indexOf("codingStyle"), written.indexOf("conventions"));
    EXPECT_LT(written.indexOf("name"), written.indexOf("preferredStack"));
    EXPECT_LT(written.indexOf("preferredStack"), written.indexOf("role"));
    // Empty fields are written as empty strings and not left out.
    EXPECT_TRUE(written.contains("\"codingStyle\": \"\""));
    EXPECT_EQ(DeveloperProfile::load(), profile);

    const QByteArray damaged = R"({"name": 1})";
    home.write(QStringLiteral(".tolva/profile.json"), damaged);
    // No load comes first, so the save itself has to notice that the existing file doesn't decode.
    ASSERT_TRUE(profile.save());
    EXPECT_EQ(DeveloperProfile::load(), profile);
    const QStringList aside = QDir(home.file(QStringLiteral(".tolva")))
                                  .entryList({QStringLiteral("profile.json.unreadable-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readAll(home.file(QStringLiteral(".tolva/") + aside.first())), damaged);
}

} // namespace
} // namespace tolva
