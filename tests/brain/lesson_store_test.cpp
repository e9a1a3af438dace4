/*
 * Checks how lessons are scored, encoded, merged, capped, retired, ranked and split between a
 * global file and one file per project. A test either adds lessons through a store or writes a
 * lessons file and then builds a store on it, since loading and the first clean-up happen at
 * construction. The time comes from a function given to the store, so idle days are exact. An
 * added lesson can be read from its file at once, while hits and outcomes are written on a worker
 * and need waitForSaves first.
 */
#include "brain/lesson_store.h"
#include "support/event_wait.h"
#include "support/files.h"
#include "support/fixed_dates.h"
#include "support/temporary_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using test::kDay;
using test::kNow;

using test::readAll;

// Builds a lesson whose wins and losses add up to its hits. It has no last hit, so its idle time
// runs from createdAt, and a negative idleDays puts that in the future.
Lesson lessonWith(qint64 hits, qint64 wins, double idleDays, Lesson::Status status = Lesson::Status::active) {
    Lesson lesson;
    lesson.id = Lesson::newShortId();
    // The id is part of the text so that planted lessons do not look like duplicates of each
    // other.
    lesson.text = QStringLiteral("lesson ") + lesson.id;
    lesson.hitCount = hits;
    lesson.winCount = wins;
    lesson.lossCount = hits - wins;
    lesson.status = status;
    lesson.createdAt = kNow.addingSeconds(-idleDays * kDay);
    return lesson;
}

// A store over a home of its own, at a time the test moves.
struct Bench {
    // The order of the members matters: the config and the store take their paths from the home,
    // and the store also uses the config, so each must be built after what it needs and destroyed
    // before it.
    test::TemporaryHome home;
    BrainConfigStore config{home.file(QStringLiteral(".tolva/brain.json"))};
    Date now = kNow;
    // The clock function holds a pointer to this Bench, so a Bench must stay where it was built
    // and not be copied or moved.
    LessonStore store{home.file(QStringLiteral(".tolva/lessons.json")), config, [this] { return now; }};

    // Writes only the file. The store above has already loaded, so a test that plants lessons
    // builds another store to read them.
    void plant(const QList<Lesson>& lessons) {
        home.write(QStringLiteral(".tolva/lessons.json"), encodeLessonsJson(lessons));
    }
};

TEST(Lesson, ConfidenceDecaysAfterFortyFiveIdleDaysAndRelevanceCountsKeywords) {
    struct Case {
        qint64 hits, wins;
        double idleDays;
        double expected;
    };
    // The base is (wins + 1) / (hits + 2), less 0.05 for each 7 idle days beyond 45, and not below
    // 0. With 2 wins in 3 hits and 59 idle days that is 3/5 - 14/7 * 0.05 = 0.5. Parts of a week
    // count too, as the 74 / 7 of the last case shows.
    const Case confidence[] = {
        {0, 0, 45, 0.5},
        {0, 0, 52, 0.45},
        {0, 0, 115, 0.0},
        {0, 0, -10, 0.5},
        {3, 3, 0, 0.8},
        {3, 2, 59, 0.5},
        {10, 9, 119, 10.0 / 12 - 0.05 * 74 / 7},
    };
    for (const Case& c : confidence) {
        EXPECT_NEAR(lessonWith(c.hits, c.wins, c.idleDays).effectiveConfidence(kNow), c.expected, 1e-9)
            << c.hits << "/" << c.wins << " idle " << c.idleDays;
    }
    // Created 200 days ago but hit yesterday: the last hit takes the place of the creation date,
    // so nothing has decayed.
    Lesson hit = lessonWith(3, 3, 200);
    hit.lastHitAt = kNow.addingSeconds(-kDay);
    EXPECT_DOUBLE_EQ(hit.effectiveConfidence(kNow), 0.8);

    struct Relevance {
        QStringList keywords;
        const char* task;
        double expected;
    };
    // The score is the share of keywords found in the task, 0.1 if none is found and 0.3 if the
    // lesson has none. A repeated keyword counts each time, so "git", "git", "push" gives 2/3.
    // Only the task is put in lower case: the keyword "Build" misses "build it", so stored
    // keywords must be in lower case already.
    const Relevance relevance[] = {
        {{"xcodebuild", "scheme"}, "Run XcodeBuild with the Scheme", 1.0},
        {{"xcodebuild", "scheme"}, "pick a scheme", 0.5},
        {{"xcodebuild", "scheme"}, "nothing", 0.1},
        {{}, "anything", 0.3},
        {{"a1", "b1", "c1", "build"}, "the latest build", 0.25},
        {{"git", "git", "push"}, "git status", 2.0 / 3},
        {{"Build"}, "build it", 0.1},
    };
    for (const Relevance& r : relevance) {
        Lesson lesson;
        lesson.triggerKeywords = r.keywords;
        EXPECT_DOUBLE_EQ(lesson.relevance(QString::fromUtf8(r.task)), r.expected) << r.task;
    }
}

TEST(Lesson, TheFileIsCompactAndSortedLeavesOutAMissingLastHitAndIsReadStrictly) {
    Lesson lesson;
    lesson.id = QStringLiteral("a1b2c3d4");
    lesson.text = QStringLiteral("Run the tests");
    lesson.category = Lesson::Category::toolUse;
    lesson.triggerKeywords = {QStringLiteral("test")};
    lesson.scope = Lesson::Scope::project;
    lesson.hitCount = 2;
    lesson.winCount = 1;
    lesson.provenance = {QStringLiteral("tool:record_lesson")};
    // The half second shows that times are written with their fraction.
    lesson.createdAt = Date::fromReferenceSeconds(1000.5);
    // The keys are in alphabetical order and without blanks. A lossCount of 0 is written, while
    // the last hit, which is not set, has no key at all.
    const QByteArray golden =
        R"([{"category":"tool_use","createdAt":1000.5,"hitCount":2,"id":"a1b2c3d4","lossCount":0,)"
        R"("provenance":["tool:record_lesson"],"scope":"project","status":"active","text":"Run the tests",)"
        R"("triggerKeywords":["test"],"winCount":1}])";
    EXPECT_EQ(encodeLessonsJson({lesson}), golden);
    EXPECT_EQ(*decodeLessonsJson(golden, Lesson::Scope::project), QList<Lesson>{lesson});
    // The file's scope is not trusted.
    EXPECT_EQ(decodeLessonsJson(golden, Lesson::Scope::global)->first().scope, Lesson::Scope::global);

    // An unknown category, a missing count and a count that is not whole: each one makes the whole
    // list unreadable instead of being replaced by a default.
    for (const QByteArray& spoiled : {QByteArray(golden).replace("tool_use", "future_kind"),
                                      QByteArray(golden).replace(R"("hitCount":2,)", ""),
                                      QByteArray(golden).replace(R"("hitCount":2)", R"("hitCount":2.5)")}) {
        EXPECT_FALSE(decodeLessonsJson(spoiled, Lesson::Scope::global)) << spoiled.constData();
    }
}

TEST(LessonStore, ADuplicateInAnyCaseOrPunctuationStrengthensTheFirstLesson) {
    Bench b;
    // Adding trims the text and puts the keywords in lower case, the form in which they are later
    // compared with a task.
    const Lesson first =
        b.store.add(QStringLiteral("  Run the tests before pushing.\n"), Lesson::Category::process,
                    {QStringLiteral("Push")}, Lesson::Scope::global, {QStringLiteral("a")});
    EXPECT_EQ(first.text, QStringLiteral("Run the tests before pushing."));
    EXPECT_EQ(first.triggerKeywords, QStringList{QStringLiteral("push")});
    // Case, the dashes and the full stop are ignored in the comparison, so this counts as a hit
    // and a win for the first lesson and adds its source. The category given here is dropped in
    // favour of the first one.
    const Lesson again =
        b.store.add(QStringLiteral("run THE tests -- before pushing"), Lesson::Category::toolUse, {},
                    Lesson::Scope::global, {QStringLiteral("b")});
    EXPECT_EQ(again.id, first.id);
    EXPECT_EQ(again.hitCount, 1);
    EXPECT_EQ(again.winCount, 1);
    EXPECT_EQ(again.provenance, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(again.category, Lesson::Category::process);

    // Another scope, or after retirement: a lesson of its own.
    b.store.setProjectDirectory(b.home.folder(QStringLiteral("project")));
    EXPECT_NE(b.store.add(first.text, Lesson::Category::process, {}, Lesson::Scope::project, {}).id,
              first.id);
    // A retired lesson no longer takes part in the search for duplicates, so the same text starts
    // afresh with a new id.
    b.store.retire(first.id);
    EXPECT_NE(b.store.add(first.text, Lesson::Category::process, {}, Lesson::Scope::global, {}).id, first.id);

    // Cut to 280 characters before the comparison.
    const QString longText = QString(300, u'x');
    const Lesson cut = b.store.add(longText, Lesson::Category::process, {}, Lesson::Scope::global, {});
    EXPECT_EQ(cut.text.size(), 280);
    EXPECT_EQ(b.store.add(longText.first(290), Lesson::Category::process, {}, Lesson::Scope::global, {}).id,
              cut.id);
}

TEST(LessonStore, TheCapRetiresTheWeakestActiveLessonOfTheScopeAndAddSaysSo) {
    {
        Bench b;
        QList<Lesson> planted;
        for (int i = 0; i < 199; ++i) {
            planted.append(lessonWith(10, 9, 0)); // 0.83
        }
        // 0.5 less 15/7 * 0.05 is about 0.39, low enough to be the weakest but high enough for the
        // clean-up at loading to leave it active.
        planted[50] = lessonWith(0, 0, 60); // the weakest, 0.39
        planted[60] = lessonWith(0, 0, 60); // as weak, later
        // After 200 idle days their confidence is 0, below that of the lesson to be retired. They
        // show that pinned lessons neither fill the cap of 200 nor get picked to make room.
        for (int i = 0; i < 150; ++i) {
            planted.append(lessonWith(0, 0, 200, Lesson::Status::pinned));
        }
        b.plant(planted);
        LessonStore store(b.home.file(QStringLiteral(".tolva/lessons.json")), b.config, [] { return kNow; });
        // 199 active and 150 pinned: one more fits.
        const Lesson added = store.add(QStringLiteral("two hundred"), Lesson::Category::process, {},
                                       Lesson::Scope::global, {});
        EXPECT_EQ(added.status, Lesson::Status::active);
        const Lesson next = store.add(QStringLiteral("one too many"), Lesson::Category::process, {},
                                      Lesson::Scope::global, {});
        EXPECT_EQ(next.status, Lesson::Status::active);
        // A retired lesson stays in the list, so the planted positions still hold. Of two equally
        // weak lessons the earlier one goes.
        EXPECT_EQ(store.lessons().at(50).status, Lesson::Status::retired);
        EXPECT_EQ(store.lessons().at(60).status, Lesson::Status::active);
    }
    {
        Bench b;
        // 200 copies of one lesson, same id and text: loading keeps them all, as duplicates are
        // merged only when a lesson is added.
        b.plant(QList<Lesson>(200, lessonWith(10, 9, 0)));
        LessonStore store(b.home.file(QStringLiteral(".tolva/lessons.json")), b.config, [] { return kNow; });
        // All others above 0.5: the new lesson is the weakest, and comes back retired.
        const Lesson added =
            store.add(QStringLiteral("new"), Lesson::Category::process, {}, Lesson::Scope::global, {});
        // A new lesson starts at 0.5 against 0.83 for the others. A caller must look at the
        // returned status, as a successful add can still give a lesson that is not in force.
        EXPECT_EQ(added.status, Lesson::Status::retired);
        EXPECT_EQ(store.lessons().last(), added);
    }
}

TEST(LessonStore, MaintenanceRetiresOnlyProvenBadOrStaleLessons) {
    struct Case {
        qint64 hits, wins;
        double idleDays;
        Lesson::Status status;
        bool retired;
    };
    // A lesson goes once its confidence is under about 0.3, but four hits are too few to judge it:
    // 4/0 stays at 1/6 while 5/1 goes at 2/7. Idle time alone can push a good one under the limit,
    // here between day 119 and day 120. Pinned lessons are exempt.
    const Case cases[] = {
        {5, 0, 0, Lesson::Status::active, true},     // 1/7
        {4, 0, 0, Lesson::Status::active, false},    // 1/6
        {5, 1, 0, Lesson::Status::active, true},     // 2/7
        {5, 2, 0, Lesson::Status::active, false},    // 3/7
        {10, 9, 119, Lesson::Status::active, false}, // 0.305
        {10, 9, 120, Lesson::Status::active, true},  // 0.298
        {5, 0, 0, Lesson::Status::pinned, false},
    };
    for (const Case& c : cases) {
        Bench b;
        Lesson lesson = lessonWith(c.hits, c.wins, 0, c.status);
        // Sets the idle time through the last hit, so the creation date plays no part in these
        // cases.
        lesson.lastHitAt = kNow.addingSeconds(-c.idleDays * kDay);
        b.plant({lesson});
        LessonStore store(b.home.file(QStringLiteral(".tolva/lessons.json")), b.config, [] { return kNow; });
        // Nothing but the constructor has run, so the retirement seen here was done while loading.
        EXPECT_EQ(store.lessons().first().status == Lesson::Status::retired, c.retired)
            << c.hits << "/" << c.wins << " idle " << c.idleDays;
    }

    Bench b;
    const Lesson fresh =
        b.store.add(QStringLiteral("weak"), Lesson::Category::process, {}, Lesson::Scope::global, {});
    // The lesson starts without hits. Five losses retire it in the running store, with no reload
    // in between.
    for (int i = 0; i < 5; ++i) {
        b.store.weaken(fresh.id);
    }
    EXPECT_EQ(b.store.lessons().first().lossCount, 5);
    EXPECT_EQ(b.store.lessons().first().status, Lesson::Status::retired);
}

TEST(LessonStore, EditsChangeOnlyTheirFieldsAndEmptyListsWriteNothing) {
    Bench b;
    const Lesson lesson =
        b.store.add(QStringLiteral("Keep it"), Lesson::Category::process, {}, Lesson::Scope::global, {});
    const QString path = b.store.globalFileURL();
    // With the file gone, its return shows that a call has saved.
    QFile::remove(path);
    b.store.recordInjection({});
    b.store.recordOutcome({}, true);
    EXPECT_FALSE(QFile::exists(path));

    b.store.unpin(lesson.id);
    EXPECT_TRUE(QFile::exists(path)) << "saved although nothing changed";
    // Unlike add, revise keeps the blanks at the start of the text.
    b.store.revise(lesson.id, QStringLiteral("  Keep it better"), LessonStore::Writer::user);
    Lesson expected = lesson;
    expected.text = QStringLiteral("  Keep it better");
    EXPECT_EQ(b.store.lessons().first(), expected);
    // The unknown id is passed over without spoiling the other. An outcome counts the win only;
    // the hit and its time come from recordInjection on the next line.
    b.store.recordOutcome({lesson.id, QStringLiteral("missing")}, true);
    b.store.recordInjection({lesson.id});
    expected.winCount = 1;
    expected.hitCount = 1;
    expected.lastHitAt = kNow;
    EXPECT_EQ(b.store.lessons().first(), expected);
    // Both records above are written on the worker, so the file may be behind the store until this
    // returns.
    b.store.waitForSaves();
    EXPECT_EQ(*decodeLessonsJson(readAll(path), Lesson::Scope::global), b.store.lessons());
}

// The hits of a prompt are written on the worker: a write that fails there
// reaches saveFailure() and lessonsChanged() once its result is back, the next
// one that lands clears it, and a project folder gone meanwhile is not made.
TEST(LessonStore, HitsAreWrittenOnTheWorkerAndAFailedWriteThereSaysSo) {
    Bench b;
    const QString project = b.home.folder(QStringLiteral("p"));
    b.store.setProjectDirectory(project);
    const Lesson global =
        b.store.add(QStringLiteral("global"), Lesson::Category::process, {}, Lesson::Scope::global, {});
    const Lesson local =
        b.store.add(QStringLiteral("local"), Lesson::Category::process, {}, Lesson::Scope::project, {});
    const QString path = b.store.globalFileURL();
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkpath(path)); // no file can replace a folder
    // Set up after the adds, so that only the signals of the hits are counted.
    QSignalSpy changes(&b.store, &LessonStore::lessonsChanged);

    b.store.recordInjection({global.id, local.id});
    // The first signal comes at once for the change in memory. The second follows when the failed
    // write reports back.
    EXPECT_EQ(changes.count(), 1);
    EXPECT_TRUE(test::waitUntil([&] { return b.store.saveFailure(Lesson::Scope::global).has_value(); }));
    EXPECT_EQ(changes.count(), 2);
    b.store.waitForSaves();
    // Each scope has its own failure, so the blocked global file does not taint the project's,
    // which was written with its one hit.
    EXPECT_FALSE(b.store.saveFailure(Lesson::Scope::project));
    EXPECT_EQ(decodeLessonsJson(readAll(LessonStore::projectFilePath(project)), Lesson::Scope::project)
                  ->first()
                  .hitCount,
              1);

    // Clears the way for the global file and takes the project folder away, so the next write
    // succeeds for one scope and fails for the other.
    ASSERT_TRUE(QDir(path).removeRecursively());
    ASSERT_TRUE(QDir(project).removeRecursively());
    b.store.recordOutcome({global.id, local.id}, true);
    EXPECT_TRUE(test::waitUntil([&] { return !b.store.saveFailure(Lesson::Scope::global).has_value(); }));
    b.store.waitForSaves();
    // The first lesson is the global one. Its file holds that lesson alone, with the hit that
    // could not be written before as well as the new win.
    EXPECT_EQ(*decodeLessonsJson(readAll(path), Lesson::Scope::global),
              QList<Lesson>{b.store.lessons().first()});
    EXPECT_EQ(b.store.lessons().first().winCount, 1);
    EXPECT_TRUE(b.store.saveFailure(Lesson::Scope::project).has_value());
    EXPECT_FALSE(QFileInfo::exists(project));
}

TEST(LessonStore, RelevantPutsPinnedFirstAndTheDigestRanksByConfidence) {
    Bench b;
    EXPECT_TRUE(b.store.relevant(QStringLiteral("x"), 5, kNow).isEmpty());
    EXPECT_EQ(b.store.digest(30), QString());

    Lesson pinned = lessonWith(8, 2, 0, Lesson::Status::pinned); // 0.3 × 0.1
    pinned.triggerKeywords = {QStringLiteral("deploy")};
    Lesson strong = lessonWith(8, 8, 0); // 0.9 × 0.3
    // The two ties score the same in each ranking, so their order in the results must be the order
    // in the file.
    Lesson tieA = lessonWith(0, 0, 0);
    Lesson tieB = lessonWith(0, 0, 0);
    // Pinned, or the start-up maintenance would retire it.
    Lesson stale = lessonWith(10, 9, 0, Lesson::Status::pinned);
    stale.lastHitAt = kNow.addingSeconds(-200 * kDay);
    stale.text = QStringLiteral("two\nlines");
    b.plant({tieA, pinned, strong, tieB, stale, lessonWith(0, 0, 0, Lesson::Status::retired)});
    LessonStore store(b.home.file(QStringLiteral(".tolva/lessons.json")), b.config, [] { return kNow; });

    QStringList ids;
    for (const Lesson& l : store.relevant(QStringLiteral("build"), 10, kNow)) {
        ids.append(l.id);
    }
    // Pinned lessons come first whatever their score: 0.03 for the first and 0 for the stale one,
    // which has decayed away. The others follow by confidence times relevance, 0.27 and then 0.15
    // twice, and the retired lesson is left out.
    EXPECT_EQ(ids, (QStringList{pinned.id, stale.id, strong.id, tieA.id, tieB.id}));
    // The limit counts the pinned lessons too; they are not given on top of it.
    EXPECT_EQ(store.relevant(QStringLiteral("build"), 2, kNow).size(), 2);
    EXPECT_TRUE(store.relevant(QStringLiteral("build"), 0, kNow).isEmpty());

    // The digest has no special place for pinned lessons. It sorts by the decayed confidence but
    // prints the one before decay, which is why the stale lesson stands last with 0.83. The line
    // break in its text is passed on unchanged.
    EXPECT_EQ(store.digest(10),
              QStringList({
                              u'[' + strong.id + QStringLiteral("] (0.90, global) ") + strong.text,
                              u'[' + tieA.id + QStringLiteral("] (0.50, global) ") + tieA.text,
                              u'[' + tieB.id + QStringLiteral("] (0.50, global) ") + tieB.text,
                              u'[' + pinned.id + QStringLiteral("] (0.30, global) ") + pinned.text,
                              u'[' + stale.id + QStringLiteral("] (0.83, global) two\nlines"),
                          })
                  .join(u'\n'));
}

TEST(LessonStore, ProjectLessonsLiveInTheirProjectAndAnUnreadableFileSurvives) {
    Bench b;
    const QString projectA = b.home.folder(QStringLiteral("a"));
    const QString projectB = b.home.folder(QStringLiteral("b"));
    b.store.setProjectDirectory(projectA);
    const Lesson ofA =
        b.store.add(QStringLiteral("A only"), Lesson::Category::projectFact, {}, Lesson::Scope::project, {});
    // A global lesson added while a project is open holds only there until it is accepted. Without
    // this call it would be missing from the digest in project B below.
    b.store.accept(
        b.store.add(QStringLiteral("everywhere"), Lesson::Category::process, {}, Lesson::Scope::global, {})
            .id);
    EXPECT_FALSE(readAll(b.store.globalFileURL()).contains("A only"));
    EXPECT_TRUE(readAll(LessonStore::projectFilePath(projectA)).contains("A only"));

    b.store.setProjectDirectory(projectB);
    // Changing the project drops A's lessons from memory and leaves the global one.
    EXPECT_EQ(b.store.lessons().size(), 1);
    EXPECT_TRUE(b.store.digest(30).contains(QStringLiteral("everywhere")));
    EXPECT_FALSE(b.store.digest(30).contains(QStringLiteral("A only")));
    b.store.setProjectDirectory(projectA);
    // Read back from A's file. Project lessons come after the global ones in the list.
    EXPECT_EQ(b.store.lessons().last(), ofA);

    // A file that does not decode: no lessons, kept aside at the next add.
    const QByteArray spoiled = R"([{"id":"x","category":"future"}])";
    // Changed behind the back of the running store, so a new one is needed to read it.
    b.home.write(QStringLiteral(".tolva/lessons.json"), spoiled);
    LessonStore reloaded(b.store.globalFileURL(), b.config, [] { return kNow; });
    EXPECT_TRUE(reloaded.lessons().isEmpty());
    reloaded.add(QStringLiteral("new"), Lesson::Category::process, {}, Lesson::Scope::global, {});
    // The name kept aside has a varying ending, so it is found by pattern.
    const QStringList aside = QDir(b.home.file(QStringLiteral(".tolva")))
                                  .entryList({QStringLiteral("lessons.json.unreadable-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readAll(b.home.file(QStringLiteral(".tolva/") + aside.first())), spoiled);
    // The new file starts over with the added lesson; nothing from the spoiled one is carried
    // across.
    EXPECT_EQ(decodeLessonsJson(readAll(reloaded.globalFileURL()), Lesson::Scope::global)->size(), 1);
}

// What the model learned in one project holds there at once and elsewhere only
// once the user has accepted it; the lessons kept before stay in force.
TEST(LessonStore, AModelsLessonHoldsInItsProjectUntilTheUserAcceptsIt) {
    Bench b;
    // It has no learnedIn, as in a file from before that key was used, and must therefore hold in
    // each project.
    Lesson before = lessonWith(0, 0, 1);
    before.text = QStringLiteral("kept from before");
    b.plant({before});
    LessonStore store(b.store.globalFileURL(), b.config, [] { return kNow; });
    const QString a = b.home.file(QStringLiteral("a"));
    const QString b2 = b.home.file(QStringLiteral("b"));
    QDir().mkpath(a);
    QDir().mkpath(b2);
    // A second path to the same folder, to check that a lesson belongs to the folder itself and
    // not to the spelling under which it was opened.
    const QString linkToA = b.home.file(QStringLiteral("a-link"));
    ASSERT_TRUE(QFile::link(a, linkToA));
    // Asks for the relevant lessons afresh at each call, so it follows changes of project. Without
    // keywords the lessons match any task alike, and equal scores keep the stored order.
    const auto texts = [&store] {
        QStringList shown;
        for (const Lesson& lesson : store.relevant(QStringLiteral("task"), 10, kNow)) {
            shown.append(lesson.text);
        }
        return shown;
    };

    store.setProjectDirectory(linkToA);
    const Lesson learned =
        store.add(QStringLiteral("learned in a"), Lesson::Category::process, {}, Lesson::Scope::global, {});
    // The link is resolved before it is stored, so opening the folder by its real path further
    // down finds the lesson again.
    EXPECT_EQ(learned.learnedIn, QFileInfo(a).canonicalFilePath());
    EXPECT_TRUE(readAll(store.globalFileURL()).contains("\"learnedIn\":"));
    EXPECT_EQ(texts(), (QStringList{"kept from before", "learned in a"}));

    store.setProjectDirectory(b2);
    EXPECT_EQ(texts(), QStringList{"kept from before"});
    EXPECT_FALSE(store.digest(30).contains(QStringLiteral("learned in a")));
    store.setProjectDirectory(a);
    EXPECT_EQ(texts(), (QStringList{"kept from before", "learned in a"}));

    store.accept(learned.id);
    store.setProjectDirectory(b2);
    EXPECT_EQ(texts(), (QStringList{"kept from before", "learned in a"}));
    // Accepting removes the key from the file, which gives the lesson the same form as one that
    // holds everywhere.
    EXPECT_FALSE(readAll(store.globalFileURL()).contains("learnedIn"));

    // Rewritten by the model in b, an accepted lesson waits again, in b; the
    // user's own edit keeps it where it holds.
    store.revise(before.id, QStringLiteral("rewritten in b"), LessonStore::Writer::model);
    store.setProjectDirectory(a);
    // The lesson rewritten in b is now tied to b and hidden here, although it was in force in a
    // before.
    EXPECT_EQ(texts(), QStringList{"learned in a"});
    store.revise(learned.id, QStringLiteral("edited by the user"), LessonStore::Writer::user);
    EXPECT_EQ(texts(), QStringList{"edited by the user"});
    LessonStore restarted(b.store.globalFileURL(), b.config, [] { return kNow; });
    // The wait in b and the user's text must both be in the file, or a restart would bring the old
    // state back.
    EXPECT_EQ(restarted.lessons(), store.lessons());
}

// Asked for while no project is open, a project lesson has no file of its own:
// it is kept as a global one, survives the switch to a project and a restart,
// and reaches no project's file.
TEST(LessonStore, AProjectLessonAddedWithNoProjectOpenIsKeptAsGlobal) {
    Bench b;
    const Lesson kept = b.store.add(QStringLiteral("Run the linter first"), Lesson::Category::process, {},
                                    Lesson::Scope::project, {});
    // The returned lesson shows the scope it was really given, which differs from the one asked
    // for.
    EXPECT_EQ(kept.scope, Lesson::Scope::global);
    EXPECT_TRUE(readAll(b.store.globalFileURL()).contains("Run the linter first"));

    const QString project = b.home.folder(QStringLiteral("a"));
    b.store.setProjectDirectory(project);
    // Still there after the switch, which replaces only the project lessons.
    ASSERT_EQ(b.store.lessons().size(), 1);
    EXPECT_EQ(b.store.lessons().first(), kept);
    // Once a project is open, project lessons go to its file again.
    b.store.add(QStringLiteral("A only"), Lesson::Category::projectFact, {}, Lesson::Scope::project, {});
    EXPECT_FALSE(readAll(LessonStore::projectFilePath(project)).contains("Run the linter first"));
    EXPECT_FALSE(readAll(b.store.globalFileURL()).contains("A only"));

    LessonStore restarted(b.store.globalFileURL(), b.config, [] { return kNow; });
    ASSERT_EQ(restarted.lessons().size(), 1);
    EXPECT_EQ(restarted.lessons().first(), kept);
    // The same rule asked for again strengthens the kept lesson.
    const Lesson again = restarted.add(QStringLiteral("run the linter first."), Lesson::Category::process, {},
                                       Lesson::Scope::project, {});
    // The restarted store has no project open either, so the request becomes global again and is
    // compared with the lesson kept there.
    EXPECT_EQ(again.id, kept.id);
    EXPECT_EQ(again.winCount, 1);
}

TEST(LessonStore, ANewLessonIsMirroredIntoTheGlobalVaultOnlyWhileTheVaultIsOn) {
    Bench b;
    const QString project = b.home.file(QStringLiteral("p"));
    // The project has a vault of its own, yet the note is expected in the one under the home
    // directory.
    QDir().mkpath(project + QStringLiteral("/.tolva/vault"));
    b.store.setProjectDirectory(project);
    const Lesson lesson =
        b.store.add(QStringLiteral("Mirror me"), Lesson::Category::codeStyle, {}, Lesson::Scope::project, {});
    const QString note =
        b.home.file(QStringLiteral(".tolva/vault/Lessons/") + lesson.id + QStringLiteral(".md"));
    // The note gives the category in its display form and the time in UTC, and it ends without a
    // line break.
    EXPECT_EQ(
        QString::fromUtf8(readAll(note)),
        QStringLiteral("# Lesson ") + lesson.id +
            QStringLiteral("\n\n- Category: Code Style\n- Scope: project\n- Created: 2026-05-09T06:13:20Z\n\n"
                           "Mirror me"));
    b.store.revise(lesson.id, QStringLiteral("Changed"), LessonStore::Writer::user);
    // The mirror is written once, when the lesson is added; a later revision leaves the note with
    // the old text.
    EXPECT_TRUE(readAll(note).endsWith("Mirror me"));

    BrainConfig off;
    off.vaultEnabled = false;
    // The running store picks this up without being rebuilt, so the setting is looked up at each
    // add.
    b.config.save(off);
    const Lesson quiet =
        b.store.add(QStringLiteral("Quiet"), Lesson::Category::process, {}, Lesson::Scope::global, {});
    EXPECT_FALSE(QFile::exists(
        b.home.file(QStringLiteral(".tolva/vault/Lessons/") + quiet.id + QStringLiteral(".md"))));
}

} // namespace
} // namespace tolva
