#include "brain/outcome_ledger.h"

#include "support/qt_printers.h"
#include "support/temporary_home.h"

#include <QDir>

#include <gtest/gtest.h>

namespace tolva {
namespace {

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
    ledger.setProjectDirectory(home.file(QStringLiteral("a")));
    EXPECT_EQ(ledger.outcomes(), stored);

    ledger.setProjectDirectory(home.file(QStringLiteral("b")));
    EXPECT_TRUE(ledger.outcomes().isEmpty());
    ledger.setProjectDirectory(QString());
    EXPECT_FALSE(ledger.fileURL().has_value());
}

TEST(OutcomeLedger, AnUndecodableFileGivesNoOutcomesAndIsMovedAside) {
    test::TemporaryHome home;
    // "amended" is required.
    QJsonObject damaged = encodeRunOutcome(outcome(QStringLiteral("testing")));
    damaged.remove(QStringLiteral("amended"));
    const QByteArray bytes = JsonEncode::compact(QJsonArray{damaged});
    home.write(QStringLiteral("p/.tolva/outcomes.json"), bytes);
    OutcomeLedger ledger;

    ledger.setProjectDirectory(home.file(QStringLiteral("p")));
    EXPECT_TRUE(ledger.outcomes().isEmpty());
    const QStringList beside = QDir(home.file(QStringLiteral("p/.tolva"))).entryList(QDir::Files);
    ASSERT_EQ(beside.size(), 1);
    EXPECT_TRUE(beside.first().startsWith(QStringLiteral("outcomes.json.unreadable-")));
}

} // namespace
} // namespace tolva
