/*
 * Calls the lesson, reflection, skill, goal and memory tools by name through a routing table, then
 * checks their replies and the state they leave behind. The fixture puts the stores under a
 * temporary home and project, so configuration and goal notes are real files, while FakeHost
 * scripts the reflection pass and records what it was given. Each test starts from a fresh
 * fixture, but calls within a test share its state, so their order matters.
 */
#include "support/files.h"
#include "support/temporary_home.h"
#include "tool_harness.h"
#include "tools/exec/learning_tools.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace tolva {
namespace {

// Text that does not parse gives an empty object, so a slip in a test's JSON shows up as a reply
// about missing arguments, not as a parse error.
QJsonObject json(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// The chat side: a real ledger and memory store, the reflection pass scripted.
class FakeHost final : public LearningToolHost {
public:
    OutcomeLedger& outcomeLedger() override { return ledger; }
    QString transcriptTail() const override { return tail; }
    QCoro::Task<std::optional<ReflectionResult>> reflect(RunOutcome outcome, QString transcript,
                                                         QList<Lesson> injected, QStringList) override {
        // Records what the tool handed over before answering, so a test can check the chosen run,
        // the transcript and the lessons even when the scripted result is empty.
        reflected.append(outcome.id);
        lastTail = transcript;
        lastInjected = injected;
        co_return result;
    }
    std::shared_ptr<AdvancedMemoryStore> advancedMemory() override { return memory; }

    OutcomeLedger ledger;
    QString tail;
    // Empty until a test sets it, which the reflect tool reports as a pass that didn't run.
    std::optional<ReflectionResult> result;
    QList<QUuid> reflected;
    QString lastTail;
    QList<Lesson> lastInjected;
    std::shared_ptr<AdvancedMemoryStore> memory;
};

class LearningToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.memory = AdvancedMemoryStore::create(project.root(), AdvancedMemoryStore::Config{});
        lessons.setProjectDirectory(project.root());
        registerLearningTools(table,
                              {.config = config, .lessons = lessons, .proposals = proposals, .host = host});
    }
    // With inProject false the tool gets an empty project root, which is how "no project open"
    // looks to it. The lesson store keeps the project directory from SetUp either way, so a
    // fallback to global comes from the call.
    QString call(const QString& tool, const QJsonObject& arguments, bool inProject = true) {
        return test::callTool(table, tool, arguments, inProject ? project.root() : QString());
    }
    // Starts from the current configuration so that only the two switches change. The tools are
    // registered before this runs, so a change in their replies shows that they look at the
    // configuration when called.
    void setConfig(bool learning, bool daemon) {
        BrainConfig changed = config.current();
        changed.learningEnabled = learning;
        changed.daemonEnabled = daemon;
        ASSERT_TRUE(config.save(changed));
    }
    QString goalsFolder() const { return home.file(QStringLiteral(".tolva/vault/Goals")); }

    // Declaration order matters: the stores take their paths from home, lessons takes config and
    // proposals takes defaults, so each must come after what it uses. Destruction runs the other
    // way, so the table goes first and the temporary folders last.
    test::TemporaryHome home;
    test::TemporaryProject project;
    BrainConfigStore config{home.file(QStringLiteral(".tolva/brain.json"))};
    LessonStore lessons{home.file(QStringLiteral(".tolva/lessons.json")), config};
    UserDefaults defaults{home.file(QStringLiteral("defaults.json"))};
    SkillProposalStore proposals{home.file(QStringLiteral(".tolva/skill-proposals.json")), defaults};
    FakeHost host;
    ToolRoutingTable table;
};

TEST_F(LearningToolsTest, RepliesOfEachTool) {
    struct Case {
        const char* name;
        const char* tool;
        const char* arguments;
        bool inProject;
        // Exact, or a pattern when it starts with "^".
        QString reply;
    };
    const QList<Case> cases{
        {"a project lesson without a project is global", "record_lesson",
         R"({"text":"Run the linter first","scope":"project","category":"tool_use"})", false,
         "^Lesson saved \\[[0-9a-f]{8}\\] \\(global, tool_use\\): Run the linter first$"},
        {"an unknown category is process", "record_lesson",
         R"({"text":"Keep diffs small","category":"Tool_Use"})", true,
         "^Lesson saved \\[[0-9a-f]{8}\\] \\(project, process\\): Keep diffs small$"},
        {"blank lesson", "record_lesson", R"({"text":" \n "})", true, "Error: missing lesson text"},
        {"no runs yet", "reflect", "{}", true, "No completed runs to reflect on yet."},
        {"ids as one string", "propose_skill",
         R"({"skill_id":"s","name":"S","body":"B","lesson_ids":"a,b,c"})", true,
         "Error: propose_skill requires at least 3 supporting lesson ids \u2014 record lessons first."},
        {"a name of one space is a name", "propose_skill",
         R"({"skill_id":"s","name":" ","body":"B","lesson_ids":["a","b","c"]})", true,
         "Skill proposal ' ' queued for user review in the Learning panel. Do not assume approval."},
        {"the same skill again", "propose_skill",
         R"({"skill_id":"S","name":"x","body":"B","lesson_ids":["a","b","c"]})", true,
         "A proposal for 'S' is already pending."},
        {"no body", "propose_skill", R"({"skill_id":"s","name":"S","body":"","lesson_ids":["a","b","c"]})",
         true, "Error: skill_id, name, and body are required"},
        {"punctuation only is the note \"note\"", "add_goal", R"({"title":"!!!"})", false,
         "Goal queued: \"!!!\" [note] priority 1. The daemon is currently disabled (Settings \u2192 Brain)."},
        {"the same title replaces its note", "add_goal", R"({"title":"!!!","priority":4})", false,
         "Goal queued: \"!!!\" [note] priority 4. The daemon is currently disabled (Settings \u2192 Brain)."},
        {"another title of that slug takes the next name", "add_goal", R"({"title":"???"})", false,
         "Goal queued: \"???\" [note-2] priority 1. The daemon is currently disabled (Settings \u2192 "
         "Brain)."},
        {"and the next", "add_goal", R"({"title":"..."})", false,
         "Goal queued: \"...\" [note-3] priority 1. The daemon is currently disabled (Settings \u2192 "
         "Brain)."},
        {"a priority written as digits is no number", "add_goal", R"({"title":"Ship it","priority":"3"})",
         false,
         "Goal queued: \"Ship it\" [ship-it] priority 1. The daemon is currently disabled (Settings \u2192 "
         "Brain)."},
        {"blank title", "add_goal", R"({"title":"  "})", false, "Error: missing goal title"},
        {"Global with a capital is the project tier", "remember", R"({"content":"x","tier":"Global"})", false,
         "Error: no project open \u2014 use tier 'global' or open a project first."},
        {"blank content", "remember", R"({"content":""})", true, "Error: missing content"},
        {"a project memory", "remember", R"({"content":"The API lives in api/","tags":["api"]})", true,
         "Remembered (project tier): The API lives in api/"},
    };
    for (const Case& c : cases) {
        const QString reply = call(QString::fromLatin1(c.tool), json(c.arguments), c.inProject);
        // Lesson replies hold an id the table cannot know beforehand, hence the patterns. hasMatch
        // accepts a match anywhere in the text, so each pattern needs its closing "$" as well to
        // cover the whole reply.
        if (c.reply.startsWith(u'^')) {
            EXPECT_TRUE(QRegularExpression(c.reply).match(reply).hasMatch())
                << c.name << ": " << reply.toStdString();
        } else {
            EXPECT_EQ(reply, c.reply) << c.name;
        }
    }
    // The note of the same title was replaced, not duplicated.
    EXPECT_EQ(QDir(goalsFolder()).entryList(QDir::Files, QDir::Name),
              (QStringList{"note-2.md", "note-3.md", "note.md", "ship-it.md"}));
    // The file has to hold the second priority: the reply alone would not show that the first note
    // was overwritten.
    EXPECT_TRUE(QString::fromUtf8(test::readAll(goalsFolder() + "/note.md")).contains("priority: 4"));
}

TEST_F(LearningToolsTest, ADuplicateLessonAnswersWithTheStoredOneAndLearningOffRefusesItsThreeTools) {
    const QString first = call("record_lesson", json(R"({"text":"Prefer rg over grep"})"));
    const QString again = call("record_lesson", json(R"({"text":"  prefer RG over grep  "})"));
    // Compares the text before the first "]", as in "Lesson saved [0a1b2c3d", so equal parts mean
    // the same id. The second text differs only in capitals and outer spaces.
    EXPECT_EQ(again.section(u']', 0, 0), first.section(u']', 0, 0)) << again.toStdString();

    setConfig(false, true);
    // The arguments lack what propose_skill requires and no run is recorded for reflect, so the
    // common reply shows that the switch is checked before either.
    for (const char* tool : {"record_lesson", "reflect", "propose_skill"}) {
        EXPECT_EQ(call(tool, json(R"({"text":"x"})")),
                  QStringLiteral("Learning is disabled in Settings \u2192 Brain."));
    }
    // add_goal works with learning off. The end of its reply follows the daemon switch, which was
    // turned on above.
    EXPECT_EQ(
        call("add_goal", json(R"({"title":"Daemon on"})")),
        QStringLiteral("Goal queued: \"Daemon on\" [daemon-on] priority 1. The daemon will pick it up."));
}

TEST_F(LearningToolsTest, ReflectTakesTheNewestRunItsLessonsAndTheFocusAndRestartsTheCount) {
    const Lesson injected =
        lessons.add("Run tests", Lesson::Category::process, {}, Lesson::Scope::global, {});
    RunOutcome older;
    older.id = QUuid::createUuid();
    RunOutcome newest;
    newest.id = QUuid::createUuid();
    // The id "gone" matches no stored lesson and is dropped, so one lesson reaches the pass
    // instead of two.
    newest.injectedLessonIds = {injected.id, QStringLiteral("gone")};
    host.ledger.record(older);
    host.ledger.record(newest);
    ASSERT_EQ(host.ledger.runsSinceReflection(), 2);

    // No result is scripted yet, so this is the failed pass. The run count still falls from 2 to 0
    // below: it restarts even when the pass yields nothing.
    EXPECT_EQ(call("reflect", json(R"({"focus":"tests"})")),
              QStringLiteral("Reflection didn't run (already reflecting, or the pass failed)."));
    EXPECT_EQ(host.reflected, (QList<QUuid>{newest.id}));
    // The transcript tail is still empty, so the focus line and its blank line are all that is
    // passed.
    EXPECT_EQ(host.lastTail, QStringLiteral("FOCUS: tests\n\n"));
    ASSERT_EQ(host.lastInjected.size(), 1);
    EXPECT_EQ(host.lastInjected[0].id, injected.id);
    EXPECT_EQ(host.ledger.runsSinceReflection(), 0);

    host.tail = QStringLiteral("user: hi");
    // A default result is a pass that ran and changed nothing, unlike the empty optional above.
    // The count is already 0 here, so reflect needs a recorded run, not one that is new since the
    // last pass.
    host.result = ReflectionResult{};
    EXPECT_EQ(call("reflect", {}), QStringLiteral("Reflection ran \u2014 no changes were warranted."));
    EXPECT_EQ(host.lastTail, QStringLiteral("user: hi"));
    host.result->lessonsAdded = 1;
    EXPECT_EQ(call("reflect", {}), QStringLiteral("Learning: saved 1 lesson. Review in the Learning panel."));
}

TEST_F(LearningToolsTest, RememberStoresTheWholeFactAndSaysWhenNothingWasStored) {
    const QString fact = QString(500, u'f');
    // The reply shows the first 120 of the 500 characters; the entry read back below must hold
    // them all.
    EXPECT_EQ(call("remember", QJsonObject{{"content", fact}, {"tier", "global"}}, false),
              QStringLiteral("Remembered (global tier): ") + QString(120, u'f'));
    const QList<AdvancedMemoryEntry> stored = QCoro::waitFor(host.memory->allEntries(MemoryTier::global));
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].content, fact);
    // The call gave no importance, so high is what remember assigns by itself.
    EXPECT_EQ(stored[0].importance, MemoryImportance::high);

    // A project tier whose database cannot be opened stores nothing, and says why.
    // Opening the global tier above made the project's database too: a file takes
    // the place of its folder.
    host.memory.reset();
    // The host lets go of its store before the folder is removed, and a new one is created once
    // the blocker stands there.
    ASSERT_TRUE(QDir(project.path(".tolva")).removeRecursively());
    // Opening for writing creates an empty file. A folder cannot be made where a plain file
    // stands, whatever the rights of the user running the test, which would not hold for a folder
    // merely made read-only.
    QFile blocker(project.path(".tolva"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    host.memory = AdvancedMemoryStore::create(project.root(), AdvancedMemoryStore::Config{});
    // With no tier named, the memory goes to the project tier. The expected text stops at "cannot
    // make " because a temporary path may follow.
    const QString lost = call("remember", json(R"({"content":"lost"})"));
    EXPECT_TRUE(lost.startsWith("Error: the memory could not be stored (the project memory database is not "
                                "available: cannot make "))
        << lost.toStdString();
}

TEST_F(LearningToolsTest, AGoalNoteIsWrittenWholeAndOneThatCannotBeWrittenIsAnError) {
    EXPECT_TRUE(
        call("add_goal", json(R"({"title":"Fix\nthe build","body":"Make CI green","priority":2})"), false)
            .startsWith("Goal queued: \"Fix\nthe build\" [fix-the-build] priority 2."));
    const QString note = QString::fromUtf8(test::readAll(goalsFolder() + "/fix-the-build.md"));
    // The reply keeps the line break of the title, but in the note's header it becomes a space, so
    // the title stays on its one line. The comparison stops at "created: " because the time
    // differs from run to run.
    EXPECT_TRUE(
        note.startsWith("---\ntitle: Fix the build\ntype: goal\nstatus: pending\npriority: 2\ncreated: "))
        << note.toStdString();
    EXPECT_TRUE(note.endsWith("---\n\nMake CI green\n")) << note.toStdString();

    // A note that leads out of the folder is neither read nor written through.
    const QString outside = home.file("outside.md");
    // The link's target does not exist. QFile::exists follows links and would call escape.md
    // absent, and a plain write to it would create outside.md. The name must count as taken, so
    // the goal gets escape-2.
    QFile::link(outside, goalsFolder() + "/escape.md");
    EXPECT_TRUE(call("add_goal", json(R"({"title":"escape"})"), false)
                    .startsWith("Goal queued: \"escape\" [escape-2]"));
    EXPECT_FALSE(QFile::exists(outside));

    QDir(goalsFolder()).removeRecursively();
    // A plain file now stands where the goals folder belongs, so the note has nowhere to go and
    // the tool must answer with an error instead of "Goal queued".
    QFile blocker(goalsFolder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_TRUE(call("add_goal", json(R"({"title":"Blocked"})"), false)
                    .startsWith("Error: the goal could not be written"));
}

} // namespace
} // namespace tolva
