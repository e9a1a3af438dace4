// Saves of the brain stores cut off by kill -9, two hundred times, then a start
// of the stores in a process of its own: what an interrupted save left beside a
// store is gone, nothing else is touched, and every store file still decodes.
#include "brain/activity_store.h"
#include "brain/brain_config.h"
#include "brain/intent_continuity_service.h"
#include "brain/lesson_store.h"
#include "brain/memory_store.h"
#include "brain/outcome_ledger.h"
#include "support/files.h"
#include "support/temporary_home.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <csignal>
#include <gtest/gtest.h>
#include <iostream>
#include <sys/wait.h>
#include <unistd.h>

namespace tolva {
namespace {

constexpr int kTrials = 200;
// Set for the process that plays the start: the home and the project folder of
// the trials (the test program gives every process a home of its own).
const char* const kStartHome = "TOLVA_KILL_TRIALS_HOME";
const char* const kStartProject = "TOLVA_KILL_TRIALS_PROJECT";

// The stores of one home and project, as the application makes them at its start.
struct TrialStores {
    explicit TrialStores(const QString& project) {
        lessons.setProjectDirectory(project);
        ledger.setProjectDirectory(project);
        activity.setPersistencePath(project + QStringLiteral("/.tolva/activity.json"));
        intents.load(project);
    }
    BrainConfigStore config{BrainConfigStore::defaultPath()};
    LessonStore lessons{LessonStore::globalFilePath(), config};
    OutcomeLedger ledger;
    ActivityStore activity;
    IntentContinuityService intents;
};

// One save of every store; `round` makes each one differ from the last.
void saveRound(TrialStores& stores, MemoryStore& summaries, int round) {
    BrainConfig config;
    config.reflectionEveryNRuns = round;
    stores.config.save(config);
    const QString text = QStringLiteral("Lesson %1 of the trials").arg(round);
    stores.lessons.add(text, Lesson::Category::process, {}, Lesson::Scope::global, {});
    const Lesson hit = stores.lessons.add(text, Lesson::Category::process, {}, Lesson::Scope::project, {});
    // The hits are written on the store's worker, so a kill can land in them too.
    stores.lessons.recordInjection({hit.id});
    stores.ledger.record(RunOutcome{
        .id = QUuid::createUuid(), .timestamp = Date::now(), .taskType = QStringLiteral("general")});
    stores.activity.append(ActivityEntry{.id = QUuid::createUuid(),
                                         .timestamp = Date::now(),
                                         .toolName = QStringLiteral("read_file"),
                                         .summary = text,
                                         .success = true});
    summaries.addEntry(QStringLiteral("c"), text, QStringLiteral("Done."), QString());
    stores.intents.createIntent(text, QString(), {QStringLiteral("step")}, Date::now());
}

// The files of the stores, each of which a save replaces through a temporary.
QStringList storeFiles(const QString& home, const QString& project) {
    return {home + QStringLiteral("/.tolva/brain.json"),
            home + QStringLiteral("/.tolva/lessons.json"),
            project + QStringLiteral("/.tolva/lessons.json"),
            project + QStringLiteral("/.tolva/outcomes.json"),
            project + QStringLiteral("/.tolva/activity.json"),
            project + QStringLiteral("/.tolva/intents.json"),
            project + QStringLiteral("/.tolva/memory/summaries.json")};
}

// "<name>." and six letters beside the store file: the writer's temporaries.
QStringList temporariesOf(const QString& store) {
    const QFileInfo file(store);
    const QRegularExpression naming(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(file.fileName()) + QStringLiteral("\\.[A-Za-z]{6}")));
    QStringList found;
    for (const QString& name : file.dir().entryList(QDir::Files | QDir::Hidden)) {
        if (naming.match(name).hasMatch()) {
            found.append(file.dir().filePath(name));
        }
    }
    return found;
}

void setModifiedTime(const QString& path, const QDateTime& time) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << path.toStdString();
    ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
}

TEST(StoreKillTrials, AStartAfterKilledSavesLeavesNoStaleTemporaryAndEveryStoreDecodes) {
    test::TemporaryHome home;
    const QString folder = QFileInfo(home.write(QStringLiteral("work/app/README.md"), "")).canonicalPath();
    {
        // Every file there once, so each later save replaces one through a temporary name.
        TrialStores stores(folder);
        MemoryStore summaries(folder);
        saveRound(stores, summaries, 0);
    }

    int strays = 0;
    for (int trial = 0; trial < kTrials; ++trial) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            TrialStores stores(folder);
            MemoryStore summaries(folder);
            for (int round = 1;; ++round) {
                saveRound(stores, summaries, round);
            }
        }
        ::usleep(useconds_t(QRandomGenerator::global()->bounded(500, 6000)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
    }
    for (const QString& store : storeFiles(home.path(), folder)) {
        strays += int(temporariesOf(store).size());
    }
    std::cout << "temporaries left by " << kTrials << " killed saves: " << strays << "\n";

    // And one of every store's, older than the start for sure; one of a save that
    // is newer than the start stays, as does a file of another naming.
    const QDateTime hourAgo = QDateTime::currentDateTime().addSecs(-3600);
    for (const QString& store : storeFiles(home.path(), folder)) {
        test::writeFile(store + QStringLiteral(".KiLlEd"), "cut off");
        setModifiedTime(store + QStringLiteral(".KiLlEd"), hourAgo);
    }
    const QString later = home.file(QStringLiteral(".tolva/brain.json.LaTeRr"));
    test::writeFile(later, "still being written");
    setModifiedTime(later, QDateTime::currentDateTime().addSecs(3600));
    const QString other = home.file(QStringLiteral(".tolva/brain.json.backup1"));
    test::writeFile(other, "the user's own");
    setModifiedTime(other, hourAgo);

    QProcess start;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kStartHome), home.path());
    environment.insert(QString::fromLatin1(kStartProject), folder);
    start.setProcessEnvironment(environment);
    start.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=StoreKillTrials.TheStartOfTheStores")});
    ASSERT_TRUE(start.waitForFinished(240000));
    ASSERT_EQ(start.exitCode(), 0) << start.readAll().toStdString();

    for (const QString& store : storeFiles(home.path(), folder)) {
        EXPECT_EQ(temporariesOf(store), store == home.file(QStringLiteral(".tolva/brain.json"))
                                            ? QStringList{later}
                                            : QStringList())
            << store.toStdString();
        EXPECT_TRUE(QFileInfo(store).isFile()) << store.toStdString();
        EXPECT_TRUE(test::readAll(store).startsWith(store.endsWith(QStringLiteral("brain.json")) ? "{" : ""));
    }
    EXPECT_TRUE(QFileInfo::exists(other));
    // Every file is whole: the last save that finished, or the one before it.
    EXPECT_TRUE(decodeBrainConfigJson(test::readAll(home.file(QStringLiteral(".tolva/brain.json")))));
    EXPECT_TRUE(decodeRunOutcomesJson(test::readAll(folder + QStringLiteral("/.tolva/outcomes.json"))));
    EXPECT_TRUE(decodeActivityEntriesJson(test::readAll(folder + QStringLiteral("/.tolva/activity.json"))));
    EXPECT_TRUE(
        decodeMemoryStoreFileJson(test::readAll(folder + QStringLiteral("/.tolva/memory/summaries.json"))));
    EXPECT_TRUE(decodeIntentStoreJson(test::readAll(folder + QStringLiteral("/.tolva/intents.json"))));
    for (const QString& lessons : {home.file(QStringLiteral(".tolva/lessons.json")),
                                   folder + QStringLiteral("/.tolva/lessons.json")}) {
        EXPECT_TRUE(decodeLessonsJson(test::readAll(lessons), Lesson::Scope::global))
            << lessons.toStdString();
    }
    const QStringList aside =
        QDir(home.file(QStringLiteral(".tolva"))).entryList({QStringLiteral("*.unreadable-*")}, QDir::Files);
    EXPECT_TRUE(aside.isEmpty()) << aside.join(u' ').toStdString();
}

// The start of the trials above, in a process of its own; skipped in any other run.
TEST(StoreKillTrials, TheStartOfTheStores) {
    const QString project = qEnvironmentVariable(kStartProject);
    if (project.isEmpty()) {
        GTEST_SKIP() << "runs only as the start after StoreKillTrials' killed saves";
    }
    const QByteArray ownHome = qgetenv("HOME");
    qputenv("HOME", qgetenv(kStartHome));
    const auto restore = qScopeGuard([&] { qputenv("HOME", ownHome); });
    TrialStores stores(project);
    MemoryStore summaries(project);
}

} // namespace
} // namespace tolva
