/*
 * Follows OutcomeLedger as it is pointed at a project, loads that project's outcomes.json, records
 * runs and amends the latest one. Setting the directory decides which file is in use, and
 * recording writes the whole list back to it. Tests that need earlier outcomes write the file
 * before setting the directory, because the ledger reads it at that moment. One ledger is reused
 * across several directories to show that outcomes do not carry over.
 */
#include "brain/outcome_ledger.h"
#include "support/qt_printers.h"
#include "support/temporary_home.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace tolva {
namespace {

// A successful run with one lesson, so that amending it has a success to turn round and a lesson
// id to return. The random id keeps otherwise equal outcomes distinct.
RunOutcome outcome(const QString& taskType) {
    RunOutcome o;
    o.id = QUuid::createUuid();
    o.timestamp = Date::fromReferenceSeconds(787654321.5);
    o.taskType = taskType;
    o.iterations = 4;
    o.toolStats = {{QStringLiteral("read_file"), 3, 1}};
    o.injectedLessonIds = {QStringLiteral("lesson-1")};
    o.success = true;
    return o;
}

TEST(OutcomeLedger, PointingAtAProjectLoadsItsOutcomesOnceAndTheEmptyPathForgetsThem) {
    test::TemporaryHome home;
    const QList<RunOutcome> stored{outcome(QStringLiteral("debugging")), outcome(QStringLiteral("general"))};
    home.write(QStringLiteral("a/.tolva/outcomes.json"), encodeRunOutcomesJson(stored));
    OutcomeLedger ledger;
    EXPECT_EQ(ledger.cap(), 500);

    ledger.setProjectDirectory(home.file(QStringLiteral("a")));
    EXPECT_EQ(ledger.fileURL(), home.file(QStringLiteral("a/.tolva/outcomes.json")));
    EXPECT_EQ(ledger.outcomes(), stored);

    // The same folder again reloads nothing.
    home.write(QStringLiteral("a/.tolva/outcomes.json"), "[]");
    // The file now holds an empty list, so seeing the old outcomes proves that they came from
    // memory.
    ledger.setProjectDirectory(home.file(QStringLiteral("a")));
    EXPECT_EQ(ledger.outcomes(), stored);

    // Folder "b" has no outcomes file, and the outcomes of "a" must not remain in view.
    ledger.setProjectDirectory(home.file(QStringLiteral("b")));
    EXPECT_TRUE(ledger.outcomes().isEmpty());
    ledger.setProjectDirectory(QString());
    EXPECT_FALSE(ledger.fileURL().has_value());
}

TEST(OutcomeLedger, AnUndecodableFileGivesNoOutcomesAndIsMovedAside) {
    test::TemporaryHome home;
    // "amended" is required.
    QJsonObject damaged = encodeRunOutcome(outcome(QStringLiteral("testing")));
    // One missing key in one element is enough to make the whole array undecodable.
    damaged.remove(QStringLiteral("amended"));
    const QByteArray bytes = JsonEncode::compact(QJsonArray{damaged});
    home.write(QStringLiteral("p/.tolva/outcomes.json"), bytes);
    OutcomeLedger ledger;

    ledger.setProjectDirectory(home.file(QStringLiteral("p")));
    EXPECT_TRUE(ledger.outcomes().isEmpty());
    const QStringList beside = QDir(home.file(QStringLiteral("p/.tolva"))).entryList(QDir::Files);
    // Just one file is left, so the damaged one was renamed and not copied. Its old name is free
    // for the next save.
    ASSERT_EQ(beside.size(), 1);
    EXPECT_TRUE(beside.first().startsWith(QStringLiteral("outcomes.json.unreadable-")));
}

TEST(OutcomeLedger, RecordingKeepsTheNewest500CountsRunsAndSaves) {
    test::TemporaryHome home;
    // A full ledger less one on disk: each record saves the whole ledger, and
    // filling it one record at a time would save it 500 times.
    QList<RunOutcome> recorded;
    for (int i = 0; i < 499; ++i) {
        recorded.append(outcome(QString::number(i)));
    }
    home.write(QStringLiteral("p/.tolva/outcomes.json"), encodeRunOutcomesJson(recorded));
    OutcomeLedger ledger;
    ledger.setProjectDirectory(home.file(QStringLiteral("p")));
    // The first record brings the ledger from 499 to 500. The second makes 501, so the oldest is
    // dropped.
    for (int i = 499; i < 501; ++i) {
        recorded.append(outcome(QString::number(i)));
        ledger.record(recorded.last());
    }
    // Only the two runs recorded here count towards reflection, not the 499 loaded from disk.
    EXPECT_EQ(ledger.runsSinceReflection(), 2);
    ASSERT_EQ(ledger.outcomes().size(), 500);
    EXPECT_EQ(ledger.outcomes().first(), recorded[1]);
    // Index 499 onwards is the last two of 501, and recent gives them oldest first.
    EXPECT_EQ(ledger.recent(2), recorded.mid(499));
    ledger.consumeReflectionCounter();
    EXPECT_EQ(ledger.runsSinceReflection(), 0);

    QFile file(*ledger.fileURL());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(decodeRunOutcomesJson(file.readAll()), ledger.outcomes());
}

TEST(OutcomeLedger, AmendingMarksTheNewestOutcomeAFailureAndGivesItsLessons) {
    test::TemporaryHome home;
    OutcomeLedger ledger;
    // With no outcome recorded there is nothing to amend, and the call gives an empty list.
    EXPECT_TRUE(ledger.amendLastOutcome({QStringLiteral("message: \"try again\"")}).isEmpty());
    ledger.setProjectDirectory(home.folder(QStringLiteral("p")));
    ledger.record(outcome(QStringLiteral("general")));
    // An empty list of corrections leaves the newest outcome untouched.
    EXPECT_TRUE(ledger.amendLastOutcome({}).isEmpty());
    EXPECT_FALSE(ledger.outcomes().last().amended);

    EXPECT_EQ(ledger.amendLastOutcome({QStringLiteral("a")}), QStringList{QStringLiteral("lesson-1")});
    // A second amendment adds its correction after the first one and gives the lessons again.
    EXPECT_EQ(ledger.amendLastOutcome({QStringLiteral("b")}), QStringList{QStringLiteral("lesson-1")});
    const RunOutcome& amended = ledger.outcomes().last();
    EXPECT_FALSE(amended.success);
    EXPECT_TRUE(amended.amended);
    EXPECT_EQ(amended.userCorrections, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));

    // Without a project the outcomes live in memory only.
    ledger.setProjectDirectory(QString());
    ledger.record(outcome(QStringLiteral("general")));
    // The count is 1 because clearing the directory also dropped the outcome recorded for "p".
    EXPECT_EQ(ledger.outcomes().size(), 1);
}

} // namespace
} // namespace tolva
