/*
 * Runs GoalStore against real note files in a temporary home and checks what it reads, sorts,
 * writes and refuses. Most tests plant Markdown notes through the fixture and compare the goals
 * that come back, while the tests for adding and marking compare the text of the written file. The
 * fixture's store has an empty project path, so it works on the Goals folder of the vault in the
 * home directory. GoogleTest builds a new fixture for each test, so no note is carried from one to
 * the next.
 */
#include "brain/goal_store.h"
#include "brain/knowledge_vault.h"
#include "support/files.h"
#include "support/qt_printers.h"
#include "support/temporary_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
// Named by GoogleTest in a failure.
void PrintTo(const UnreadableGoalNote& note, std::ostream* out) {
    *out << note.description().toStdString();
}

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class GoalStoreTest : public ::testing::Test {
protected:
    // Returns the path of the written note, which a test can compare with a goal's path or read
    // again later.
    QString note(const QString& name, const QByteArray& text) {
        return home.write(QStringLiteral(".tolva/vault/Goals/") + name, text);
    }
    QString goalsDir() const { return home.file(QStringLiteral(".tolva/vault/Goals")); }

    // Declared before the store, so the temporary home is set up before the store is built and
    // outlives it on the way down.
    test::TemporaryHome home;
    GoalStore store{QString()};
};

// Keeps the order of the goals, so ElementsAre on the result checks the sorting as well as the
// membership.
QStringList idsOf(const QList<Goal>& goals) {
    QStringList ids;
    for (const Goal& goal : goals) {
        ids.append(goal.id);
    }
    return ids;
}

// Without a header the whole trimmed text is the body, and the other fields take their defaults:
// the file name without its extension as id and title, status pending, priority 1.
TEST_F(GoalStoreTest, ANoteWithoutHeaderIsAPendingGoalTitledByItsFileName) {
    const QString path = note(QStringLiteral("a.md"), "Fix the flaky test\n");
    EXPECT_THAT(store.allGoals(), ElementsAre(Goal{.id = QStringLiteral("a"),
                                                   .title = QStringLiteral("a"),
                                                   .body = QStringLiteral("Fix the flaky test"),
                                                   .status = QStringLiteral("pending"),
                                                   .priority = 1,
                                                   .path = path}));
}

// One optional sign and then digits count as a number. "+-1" has two signs, and the twenty nines
// do not fit in 64 bits, so both give the default of 1 instead of a partial or clamped value.
TEST_F(GoalStoreTest, PrioritiesReadAsSignedDecimalIntegersElseOne) {
    const struct {
        const char* header;
        qint64 priority;
    } cases[] = {
        {"priority: 3\n", 3},    {"priority: -2\n", -2}, {"priority: +4\n", 4},
        {"priority: high\n", 1}, {"priority:\n", 1},     {"", 1},
        {"priority: 2.5\n", 1},  {"priority: +-1\n", 1}, {"priority: 99999999999999999999\n", 1},
    };
    for (const auto& c : cases) {
        // parseNote takes the text, a fallback name and a path as plain values, so these cases
        // need no file. The "%1" takes whole header lines, and the empty case leaves just the
        // title in the header.
        const Goal goal = GoalStore::parseNote(
            QStringLiteral("---\ntitle: T\n%1---\nbody").arg(QString::fromUtf8(c.header)),
            QStringLiteral("t"), QStringLiteral("/g/t.md"));
        EXPECT_EQ(goal.priority, c.priority) << c.header;
    }
}

// b and c share priority 5 and stay in file name order, then come d with 2 (the trailing blank is
// trimmed) and a with 1. e is left out although its priority is 9, because "Pending" with a
// capital is not the status "pending".
TEST_F(GoalStoreTest, PendingGoalsAreExactlyPendingMostUrgentFirstInAStableOrder) {
    note(QStringLiteral("a.md"), "---\ntitle: A\npriority: 1\n---\n");
    note(QStringLiteral("b.md"), "---\ntitle: B\npriority: 5\n---\nx");
    note(QStringLiteral("c.md"), "---\ntitle: C\npriority: 5\n---\nx");
    note(QStringLiteral("d.md"), "---\ntitle: D\npriority: 2 \n---\nx");
    note(QStringLiteral("e.md"), "---\ntitle: E\nstatus: Pending\npriority: 9\n---\nx");
    note(QStringLiteral("f.md"), "---\ntitle: F\nstatus: done\npriority: 9\n---\nx");
    note(QStringLiteral("g.txt"), "G");
    note(QStringLiteral("h.MD"), "H");
    EXPECT_THAT(idsOf(store.pendingGoals()), ElementsAre("b", "c", "d", "a"));
    // The full list keeps e and f whatever their status and goes by file name, not by priority.
    // g.txt and h.MD are missing from both lists, as the extension must be ".md" in lower case.
    EXPECT_THAT(idsOf(store.allGoals()), ElementsAre("a", "b", "c", "d", "e", "f"));
}

// The first note ends right after the closing dashes with no line break. If that did not close the
// header, the status would be lost and a finished goal would come back as pending.
TEST_F(GoalStoreTest, AHeaderClosedByTheLastLineKeepsItsStatus) {
    note(QStringLiteral("done.md"), "---\ntitle: Shipped\nstatus: done\npriority: 2\n---");
    note(QStringLiteral("open.md"), "---\ntitle: Open\n---\n");
    EXPECT_THAT(store.allGoals(), ElementsAre(::testing::Field(&Goal::status, QStringLiteral("done")),
                                              ::testing::Field(&Goal::status, QStringLiteral("pending"))));
    const QList<Goal> goals = store.allGoals();
    EXPECT_EQ(goals[0].title, QStringLiteral("Shipped"));
    EXPECT_EQ(goals[0].priority, 2);
    EXPECT_EQ(goals[0].body, QString());
    EXPECT_THAT(idsOf(store.pendingGoals()), ElementsAre("open"));
}

// An editor that saves with CR LF line ends must not cost a goal its header.
TEST_F(GoalStoreTest, ANoteSavedWithCrLfKeepsItsHeader) {
    // A carriage return left on a value would turn "done" into a different status and spoil the
    // number 7, so line ends must be settled before the values are compared.
    note(QStringLiteral("crlf.md"),
         "---\r\ntitle: Ship it\r\ntype: goal\r\nstatus: pending\r\npriority: 7\r\n---\r\n\r\nThe body\r\n");
    note(QStringLiteral("closed.md"), "---\r\ntitle: Done\r\nstatus: done\r\n---\r\n");
    const QList<Goal> goals = store.allGoals();
    // closed.md sorts before crlf.md, so the finished goal is at index 0.
    ASSERT_EQ(goals.size(), 2);
    EXPECT_EQ(goals[0].title, QStringLiteral("Done"));
    EXPECT_EQ(goals[0].status, QStringLiteral("done"));
    EXPECT_EQ(goals[1].title, QStringLiteral("Ship it"));
    EXPECT_EQ(goals[1].priority, 7);
    EXPECT_EQ(goals[1].body, QStringLiteral("The body"));
}

// The bytes FF and FE never occur in valid UTF-8, and linked.md is a link whose target lies above
// the Goals folder. Neither may stop the good note beside them from being listed.
TEST_F(GoalStoreTest, NotesThatAreNotUtf8OrLeadOutsideTheFolderAreNotRead) {
    note(QStringLiteral("bad.md"), "---\ntitle: \xff\xfe\n---\nx");
    const QString secret = home.write(QStringLiteral("secret.txt"), "---\ntitle: Leak\n---\nssh key");
    ASSERT_TRUE(QDir().mkpath(goalsDir()));
    ASSERT_TRUE(QFile::link(secret, goalsDir() + QStringLiteral("/linked.md")));
    note(QStringLiteral("ok.md"), "ok");
    EXPECT_THAT(idsOf(store.allGoals()), ElementsAre("ok"));
    // Named, for the user to mend, and left as they were.
    using Failure = ConfinedFile::ReadFailure;
    EXPECT_THAT(store.list().unreadable,
                ElementsAre(UnreadableGoalNote{goalsDir() + QStringLiteral("/bad.md"), Failure::notUtf8},
                            UnreadableGoalNote{goalsDir() + QStringLiteral("/linked.md"), Failure::outside}));
    EXPECT_EQ(store.list().unreadable[0].description(),
              goalsDir() + QStringLiteral("/bad.md is not valid UTF-8"));
    // Compares raw bytes, because decoding would replace the invalid ones and hide a change to the
    // file.
    EXPECT_EQ(test::readAll(goalsDir() + QStringLiteral("/bad.md")),
              QByteArray("---\ntitle: \xff\xfe\n---\nx"));
    EXPECT_TRUE(QFileInfo(goalsDir() + QStringLiteral("/linked.md")).isSymLink());
}

// The id comes from the title in lower case, with the blanks as hyphens and the exclamation mark
// dropped. The negative priority must survive the round trip.
TEST_F(GoalStoreTest, AddingWritesThePendingNoteAndReadsBackTheSameGoal) {
    const auto added = store.addGoal(QStringLiteral("Ship it now!"), QStringLiteral("Tag and publish."), -3);
    ASSERT_TRUE(added.has_value()) << added.error().toStdString();
    EXPECT_EQ(added->id, QStringLiteral("ship-it-now"));
    EXPECT_EQ(test::readAll(goalsDir() + QStringLiteral("/ship-it-now.md")),
              ("---\ntitle: Ship it now!\ntype: goal\nstatus: pending\npriority: -3\ncreated: " +
               VaultNote::today() + "\n---\n\nTag and publish.\n")
                  .toUtf8());
    // Full equality: the goal handed back by addGoal must match the one parsed from disk in each
    // compared field, the trimmed body included.
    EXPECT_THAT(store.allGoals(), ElementsAre(*added));
}

// All these titles give the slug "fix-login". Only the exact same title overwrites its note; "fix:
// Login" finds the name taken by another title and gets -2, and "Fix  LOGIN" then gets -3.
TEST_F(GoalStoreTest, TheSameTitleReplacesItsNoteAndAnotherTitleOfTheSameSlugGetsANumber) {
    ASSERT_TRUE(store.addGoal(QStringLiteral("Fix login"), QStringLiteral("one"), 1));
    ASSERT_TRUE(store.addGoal(QStringLiteral("Fix login"), QStringLiteral("two"), 1));
    const auto second = store.addGoal(QStringLiteral("fix: Login"), QStringLiteral("three"), 1);
    const auto third = store.addGoal(QStringLiteral("Fix  LOGIN"), QStringLiteral("four"), 1);
    ASSERT_TRUE(second && third);
    EXPECT_EQ(second->id, QStringLiteral("fix-login-2"));
    EXPECT_EQ(third->id, QStringLiteral("fix-login-3"));
    const QList<Goal> goals = store.allGoals();
    // The order of the three is left open, so the loop finds the replaced note by its id.
    ASSERT_THAT(idsOf(goals), ::testing::UnorderedElementsAre("fix-login", "fix-login-2", "fix-login-3"));
    for (const Goal& goal : goals) {
        if (goal.id == QStringLiteral("fix-login")) {
            EXPECT_EQ(goal.body, QStringLiteral("two"));
        }
    }
}

// Kept as it is, the line break would put "status: done" on a header line of its own, where it
// reads as a key and not as part of the title.
TEST_F(GoalStoreTest, LineBreaksInHeaderValuesAreWrittenAsSpaces) {
    const auto added = store.addGoal(QStringLiteral("Tidy\nstatus: done"), QStringLiteral("body"), 1);
    ASSERT_TRUE(added);
    const QList<Goal> goals = store.allGoals();
    ASSERT_EQ(goals.size(), 1);
    EXPECT_EQ(goals[0].title, QStringLiteral("Tidy status: done"));
    EXPECT_EQ(goals[0].status, QStringLiteral("pending"));
}

// The note is built anew from the Goal passed in: the title changed only in memory reaches the
// file, "owner" is dropped, and "created" becomes today's date. The file keeps its name although
// the new title has another slug.
TEST_F(GoalStoreTest, MarkingRewritesFromTheGivenValueAndDropsHandWrittenKeys) {
    const QString path = note(QStringLiteral("g.md"),
                              "---\ntitle: Old\nowner: me\npriority: 4\ncreated: 2020-01-01\n---\nBody");
    const QList<Goal> goals = store.allGoals();
    ASSERT_EQ(goals.size(), 1);
    Goal goal = goals[0];
    goal.title = QStringLiteral("Given");
    EXPECT_TRUE(store.markStatus(goal, GoalStore::kDone));
    const QString text = QString::fromUtf8(test::readAll(path));
    EXPECT_EQ(text, QStringLiteral("---\ntitle: Given\ntype: goal\nstatus: done\npriority: 4\ncreated: ") +
                        VaultNote::today() + QStringLiteral("\n---\n\nBody\n"));
}

// A plain file in the folder's place blocks both listing and creating, whatever rights the test
// runs with. Reading then gives an empty list, while adding reports an error.
TEST_F(GoalStoreTest, AnUnwritableFolderGivesAnErrorAndNoGoals) {
    home.write(QStringLiteral(".tolva/vault/Goals"), "a file where the folder should be");
    EXPECT_THAT(store.allGoals(), IsEmpty());
    EXPECT_FALSE(store.addGoal(QStringLiteral("X"), QString(), 1).has_value());
}

// The project's own vault is used only if its folder exists. "other" has none, so its store falls
// back to the vault in the home directory.
TEST_F(GoalStoreTest, AProjectVaultHoldsTheProjectsGoals) {
    const QString project = home.file(QStringLiteral("proj"));
    ASSERT_TRUE(QDir().mkpath(project + QStringLiteral("/.tolva/vault")));
    EXPECT_EQ(GoalStore(project).dir(), project + QStringLiteral("/.tolva/vault/Goals"));
    EXPECT_EQ(GoalStore(home.file(QStringLiteral("other"))).dir(), goalsDir());
}

} // namespace
} // namespace tolva
