/*
 * Follows one reflection pass from end to end: building the prompt, asking a model, parsing its
 * reply into operations and applying them to the lesson and proposal stores. The first two tests
 * check parsing and prompt text alone. The last one runs the whole engine with real stores in a
 * temporary home and a scripted model, first failing, then answering, then with learning switched
 * off. The model script and the stores are shared between those steps, so each step starts from
 * what the one before left behind.
 */
#include "brain/reflection_engine.h"
#include "core/uuid_text.h"
#include "support/temporary_home.h"

#include <QCoroTask>
#include <QFile>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using Op = ReflectionOp;

TEST(ReflectionEngine, ParseOpsFindsTheArrayAndKeepsOnlyUsableObjects) {
    // A complete "add" object, reused in the first four rows so that only the text around it
    // changes.
    const QString add = QStringLiteral(
        R"({"op":"add","text":"Run it","category":"tool_use","keywords":["k"],"scope":"global"})");
    const Op added{Op::Add{
        QStringLiteral("Run it"), Lesson::Category::toolUse, {QStringLiteral("k")}, Lesson::Scope::global}};
    struct Case {
        const char* name;
        QString reply;
        // An empty list stands for a reply with nothing usable, which is not reported as an error.
        QList<Op> expected;
    };
    // In "] nothing [" the end comes before the start, so cutting from one to the other would give
    // a negative length. For "add", a text of one space is kept but an empty one is dropped, and
    // "GLOBAL" in capitals does not match, which leaves the project scope. Of the seven objects in
    // "the other kinds" three survive: "revise" may have an empty text but not a missing one, and
    // an id must be a string. Two lesson ids are too few for a skill.
    const Case cases[] = {
        {"bare", u'[' + add + u']', {added}},
        {"fenced", QStringLiteral("```json\n[") + add + QStringLiteral("]\n```"), {added}},
        {"prose around", QStringLiteral("Here:\n[") + add + QStringLiteral("]\nDone."), {added}},
        {"an object holding the array", QStringLiteral(R"({"ops": [)") + add + QStringLiteral("]}"), {added}},
        {"brackets the wrong way round", QStringLiteral("] nothing ["), {}},
        {"an array of a number", QStringLiteral("[1]"), {}},
        {"not JSON", QStringLiteral("no ops"), {}},
        {"defaults of add",
         QStringLiteral(
             R"([{"op":"add","text":" ","scope":"GLOBAL","keywords":"x"},{"op":"add","text":""}])"),
         {Op{Op::Add{QStringLiteral(" "), Lesson::Category::process, {}, Lesson::Scope::project}}}},
        {"the other kinds",
         QStringLiteral(
             R"([{"op":"reinforce","id":"a"},{"op":"weaken","id":"b"},{"op":"revise","id":"c","text":""},)"
             R"({"op":"revise","id":"d"},{"op":"reinforce","id":1},{},{"op":"delete","id":"e"}])"),
         {Op{Op::Reinforce{QStringLiteral("a")}}, Op{Op::Weaken{QStringLiteral("b")}},
          Op{Op::Revise{QStringLiteral("c"), QString()}}}},
        {"a skill needs three lessons",
         QStringLiteral(
             R"([{"op":"propose_skill","skill_id":"s","name":"S","body":"B","lesson_ids":["1","2"]},)"
             R"({"op":"propose_skill","skill_id":"s","name":"S","body":"B","lesson_ids":["1","2","3"]}])"),
         {Op{Op::ProposeSkill{
             SkillProposalDraft{QStringLiteral("s"),
                                QStringLiteral("S"),
                                QString(),
                                QStringLiteral("B"),
                                QString(),
                                {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}}}}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReflectionEngine::parseOps(c.reply), c.expected) << c.name;
    }
}

TEST(ReflectionEngine, TheSystemMessageHasItsEighteenLinesAndTheInputItsSectionsInOrder) {
    const QStringList lines = ReflectionEngine::systemPrompt().split(u'\n');
    // Stops the test if the count differs, because the checks below index lines up to 17.
    ASSERT_EQ(lines.size(), 18);
    EXPECT_TRUE(lines[0].contains(QStringLiteral("DURABLE lessons \u2014 rules")));
    EXPECT_TRUE(lines[4].startsWith(QStringLiteral("  {\"op\": \"add\"")));
    EXPECT_EQ(lines[17],
              QStringLiteral("- Prefer zero ops over weak ops. An empty array [] is a good answer for an "
                             "unremarkable run."));

    RunOutcome outcome;
    // Given in lower case with braces, and expected in the prompt in upper case without them.
    outcome.id = QUuid(QStringLiteral("{0f0e0d0c-0b0a-4908-8706-050403020100}"));
    outcome.taskType = QStringLiteral("debugging");
    outcome.iterations = 3;
    outcome.success = false;
    outcome.amended = true;
    outcome.toolStats = {{QStringLiteral("run_tests"), 2, 1}};
    outcome.buildFailures = 1;
    outcome.userCorrections = {QStringLiteral("a"), QStringLiteral("b")};
    Lesson lesson;
    lesson.id = QStringLiteral("abc");
    lesson.text = QStringLiteral("Use it");
    // Two hits with one win come out as "conf 0.50, 2 hits" in the section on injected lessons.
    lesson.hitCount = 2;
    lesson.winCount = 1;
    // The transcript is 13000 characters long and only 12000 of them reach the prompt. It comes
    // last, so everything before it can be compared as one fixed text.
    const QString input = ReflectionEngine::buildReflectionInput(
        outcome, QString(13000, u'x'), {lesson}, QStringLiteral("[abc] (0.50, global) Use it"),
        {QStringLiteral("Old skill")}, QStringLiteral("signal"));
    const QString expectedHead = QStringLiteral(
        "Trigger: signal\n\n## Run outcome\nid: 0F0E0D0C-0B0A-4908-8706-050403020100\n"
        "task type: debugging \u00b7 iterations: 3 \u00b7 success: false (amended by user correction)\n"
        "tools: run_tests: 2 calls, 1 failures\n"
        "build failures: 1 \u00b7 loop pivots: 0 \u00b7 adversarial criticals: 0\n\nuser corrections: a | "
        "b\n\n"
        "## Lessons injected into this run\n[abc] (conf 0.50, 2 hits) Use it\n\n"
        "## Existing lesson digest (do not duplicate)\n[abc] (0.50, global) Use it\n\n"
        "## Rejected skill proposals (never re-propose)\nOld skill\n\n## Transcript tail\n");
    EXPECT_EQ(input, expectedHead + QString(12000, u'x'));
}

// A model that answers with the text the test gives, or fails.
struct ScriptedModel {
    // Each request is recorded before the reply is chosen, so a failed attempt is counted like a
    // successful one.
    QList<QList<Message>> requests;
    QStringList modelIDs;
    // Read at the time of each request, so a test can change it between passes. While it is empty
    // the model fails.
    std::optional<QString> reply;

    // The stream function keeps a pointer to this object, so the model must outlive the engine and
    // must not be moved.
    ReflectionEngine::ModelAccess access() {
        // The chain holds nothing but the model passed in, so a failure has no second model to go
        // to.
        return {
            .fallbackChain = [](TaskType,
                                const EnhancedAIModel& fallback) { return QList<EnhancedAIModel>{fallback}; },
            .stream =
                [this](const QList<Message>& messages, const EnhancedAIModel& model) {
                    requests.append(messages);
                    modelIDs.append(model.modelID);
                    if (!reply) {
                        return errorStream(AIServiceError{AIServiceError::Kind::providerNotConfigured, 0});
                    }
                    EventStream stream;
                    // The reply arrives in two halves, which splits the JSON somewhere in the
                    // middle. It parses only if the engine joins the pieces first.
                    stream.send(StreamEvent::text(reply->first(reply->size() / 2)));
                    stream.send(StreamEvent::text(reply->sliced(reply->size() / 2)));
                    stream.finish();
                    return stream;
                },
        };
    }
};

TEST(ReflectionEngine, APassAppliesTheOperationsAndAFailedOneChangesNothing) {
    test::TemporaryHome home;
    // The later objects are built from the earlier ones, and locals are destroyed in reverse
    // order, so the engine goes before the stores and the model it uses.
    BrainConfigStore config(home.file(QStringLiteral(".tolva/brain.json")));
    LessonStore lessons(home.file(QStringLiteral(".tolva/lessons.json")), config);
    UserDefaults defaults(home.file(QStringLiteral("defaults.json")));
    SkillProposalStore proposals(home.file(QStringLiteral(".tolva/skill-proposals.json")), defaults);
    ScriptedModel model;
    ReflectionEngine engine(lessons, proposals, config, model.access());
    lessons.setProjectDirectory(home.folder(QStringLiteral("project")));
    // Stored before the first pass, it serves as the lesson to reinforce and as proof that a
    // failed pass changes nothing.
    const Lesson known =
        lessons.add(QStringLiteral("Known"), Lesson::Category::process, {}, Lesson::Scope::global, {});
    RunOutcome outcome;
    outcome.id = QUuid::createUuid();
    EnhancedAIModel primary;
    primary.modelID = QStringLiteral("primary");

    // No reply is set yet, so the model fails. waitFor runs the coroutine to its end, which lets
    // the checks below follow in plain order.
    EXPECT_EQ(QCoro::waitFor(engine.reflect(outcome, {}, {}, {}, primary, QStringLiteral("signal"))),
              std::nullopt);
    // The busy flag has to be cleared on failure too.
    EXPECT_FALSE(engine.isReflecting());
    EXPECT_EQ(engine.lastResult(), std::nullopt);
    EXPECT_EQ(lessons.lessons().size(), 1);

    // Five operations: two lessons to add, one to reinforce, a skill proposal and an unknown kind.
    // The unknown one is skipped without spoiling the others.
    model.reply =
        QStringLiteral("```json\n[{\"op\":\"add\",\"text\":\"One\"},{\"op\":\"add\",\"text\":\"Two\","
                       "\"scope\":\"global\"},"
                       "{\"op\":\"reinforce\",\"id\":\"") +
        known.id +
        QStringLiteral("\"},{\"op\":\"propose_skill\",\"skill_id\":\"s\",\"name\":\"S\",\"body\":\"B\","
                       "\"lesson_ids\":[\"1\",\"2\",\"3\"]},{\"op\":\"nothing\"}]\n```");
    const auto result =
        QCoro::waitFor(engine.reflect(outcome, {}, {}, {}, primary, QStringLiteral("signal")));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->noticeText(),
              QStringLiteral("Learning: saved 2 lessons, reinforced 1, proposed 1 skill change "
                             "(pending your approval). Review in the Learning panel."));
    EXPECT_EQ(model.modelIDs.last(), QStringLiteral("primary"));
    // The system prompt goes out as the first message of the request.
    EXPECT_EQ(model.requests.last().first().content, ReflectionEngine::systemPrompt());
    // "Known" is at index 0, so index 1 is "One", the first lesson added by the pass. Its
    // provenance gives the run's id and then the trigger.
    EXPECT_EQ(lessons.lessons().at(1).provenance,
              (QStringList{uuidText(outcome.id), QStringLiteral("trigger:signal")}));
    // "One" came without a scope and so belongs to the project.
    EXPECT_EQ(lessons.lessons().at(1).scope, Lesson::Scope::project);
    // Reinforcing "Known" gave it its first win.
    EXPECT_EQ(lessons.lessons().first().winCount, 1);
    EXPECT_EQ(proposals.pending().size(), 1);

    // Learning off: no request at all.
    BrainConfig off;
    off.learningEnabled = false;
    // The engine already exists at this point, so the setting must be looked up for each pass and
    // not only at construction.
    config.save(off);
    const qsizetype asked = model.requests.size();
    EXPECT_EQ(QCoro::waitFor(engine.reflect(outcome, {}, {}, {}, primary, QStringLiteral("cadence"))),
              std::nullopt);
    EXPECT_EQ(model.requests.size(), asked);
}

} // namespace
} // namespace tolva
