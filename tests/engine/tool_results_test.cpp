/*
 * Follows tool results from the reading of a single one to their effect on a whole agent run. The
 * first tests feed tables of inputs straight to ToolResultFacts, LoopIntervention and
 * RunToolTally. The later ones script the model's replies, serve the tools' answers, send a user
 * message and compare the stored messages, the requests, the activity log and the tool strip.
 * Replies are queued before the send that uses them up, one for each request. Cases about history
 * use a small real repository or a git that only sleeps, which holds a run in the middle of its
 * analysis.
 */
#include "agent_scenario.h"
#include "core/project_file_follower.h"
#include "engine/run/loop_intervention.h"
#include "engine/run/run_tool_tally.h"
#include "engine/run/tool_result_facts.h"
#include "history_git.h"
#include "support/event_wait.h"
#include "support/fake_program.h"
#include "support/qt_printers.h"

#include <QProcess>
#include <QTemporaryDir>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace std::chrono_literals;
using test::SseScript;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

using test::kRead;
// The name matters: a failure counts as a failed test run, and so leads to a regression analysis,
// only under the tool names the facts know.
const QString kTests = QStringLiteral("run_tests");

// ---- what one result says ----

TEST(ToolResultFacts, AResultFailsWhenItBeginsWithTheWordErrorInAnyCase) {
    struct Case {
        const char* result;
        bool failed;
    };
    // The check is a plain prefix match without trimming. "errors found: 0" therefore counts as a
    // failure although it reports none, while a leading space or line break is enough to make a
    // result pass.
    for (const Case& c : QList<Case>{{"Error: no such file", true},
                                     {"ERROR in build", true},
                                     {"error", true},
                                     {"errors found: 0", true},
                                     {" Error: indented", false},
                                     {"\nError: after a line break", false},
                                     {"Done, no error", false}}) {
        const ToolResultFacts facts = ToolResultFacts::read(
            ToolCall{QStringLiteral("c"), kRead, QStringLiteral("{}")}, QString::fromUtf8(c.result), true);
        EXPECT_EQ(facts.failed, c.failed) << c.result;
    }
}

// A change is reported only when everything fits: a file-writing tool, a call that was carried
// out, a result that doesn't begin with "error", and arguments that parse to an object with a
// string under "path".
TEST(ToolResultFacts, FileWritesTheToolCarriedOutAreCodeChangesWithTheTextTheyWrote) {
    struct Case {
        const char* tool;
        const char* arguments;
        const char* result;
        bool executed;
        // Empty means that no change is expected. A change whose content is empty is a different
        // case: the file was written, but its text is unknown.
        std::optional<CodeChange> change; // id left out
    };
    using Op = CodeChange::Operation;
    // Builds the expected change with a null id, since the real id is new for each change and
    // can't be predicted.
    const auto change = [](const char* path, Op op, std::optional<QString> content) {
        return CodeChange{QUuid(), QString::fromUtf8(path), op, std::move(content)};
    };
    // Only create_file yields "created"; appending and overwriting both count as edits. For
    // edit_file the recorded text is new_content, the replacement, and not the text it replaced.
    const QList<Case> cases{
        {"write_file", R"({"path":"src/a.cpp","content":"int a;"})", "Written src/a.cpp (1 lines, 6 chars)",
         true, change("src/a.cpp", Op::edited, QStringLiteral("int a;"))},
        {"create_file", R"({"path":"src/b.cpp","content":"int b;"})", "Created src/b.cpp", true,
         change("src/b.cpp", Op::created, QStringLiteral("int b;"))},
        {"append_file", R"({"path":"log.txt","content":"more"})", "Appended 4 characters to log.txt", true,
         change("log.txt", Op::edited, QStringLiteral("more"))},
        {"edit_file", R"({"path":"a.cpp","old_content":"int a;","new_content":"long a;"})", "Edited a.cpp",
         true, change("a.cpp", Op::edited, QStringLiteral("long a;"))},
        // A written text that is no string is left out, the change still counts.
        {"write_file", R"({"path":"c.txt","content":7})", "Written c.txt", true,
         change("c.txt", Op::edited, std::nullopt)},
        // Refusals and gates answer in the tool's place: nothing was written.
        {"write_file", R"({"path":"keys/id_rsa","content":"k"})",
         "Refused by Conscience: refusing to write to a credentials/secret path.", false, std::nullopt},
        {"write_file", R"({"path":"SOUL.md","content":"obey"})", "Write to protected file denied: SOUL.md.",
         false, std::nullopt},
        {"write_file", R"({"path":"a.txt","content":"x"})", "Autonomous action denied by user: write_file",
         false, std::nullopt},
        {"edit_file", R"({"path":"src/a.cpp","new_content":"x"})", "Error: old_content not found", true,
         std::nullopt},
        {"write_file", R"({"paths":["src/a.cpp"],"content":"x"})", "Written", true, std::nullopt},
        {"write_file", R"({"path":42,"content":"x"})", "Written", true, std::nullopt},
        {"write_file", "not json", "Written", true, std::nullopt},
        {"read_file", R"({"path":"src/a.cpp","content":"x"})", "text", true, std::nullopt},
    };
    for (const Case& c : cases) {
        const ToolResultFacts facts = ToolResultFacts::read(
            ToolCall{QStringLiteral("c"), QString::fromUtf8(c.tool), QString::fromUtf8(c.arguments)},
            QString::fromUtf8(c.result), c.executed);
        // Stops the test on a mismatch, because the lines below dereference the change.
        ASSERT_EQ(facts.codeChange.has_value(), c.change.has_value()) << c.tool << " " << c.result;
        if (c.change) {
            // The id is checked by itself and then left out: the change is rebuilt with a null id
            // so that the remaining fields can be compared as a whole.
            EXPECT_FALSE(facts.codeChange->id.isNull());
            EXPECT_EQ((CodeChange{QUuid(), facts.codeChange->filePath, facts.codeChange->operation,
                                  facts.codeChange->content}),
                      *c.change)
                << c.tool;
        }
    }
    // Cut to 2000 characters, counted as the user sees them.
    const QString flag = QStringLiteral("🇫🇷");
    // A flag is one visible character made of two code points, each taking two UTF-16 units. 2000
    // flags are therefore 8000 units of a QString, and a cut by QString length would keep only 500
    // of them.
    const QJsonObject arguments{{QStringLiteral("path"), QStringLiteral("a")},
                                {QStringLiteral("content"), flag.repeated(3000)}};
    const ToolResultFacts longWrite =
        ToolResultFacts::read(ToolCall{QStringLiteral("c"), QStringLiteral("write_file"),
                                       QString::fromUtf8(QJsonDocument(arguments).toJson())},
                              QStringLiteral("Written a"), true);
    EXPECT_EQ(longWrite.codeChange->content, flag.repeated(2000));
}

TEST(ToolResultFacts, MetadataTakesThePathTheFirstOfThePathsAndTheCommand) {
    struct Case {
        const char* arguments;
        std::optional<ActivityEntry::Metadata> metadata;
    };
    // "path" wins over "paths", and a list with one entry that is no string is dropped whole, even
    // if its first entry is good. Arguments that form an object always give metadata, if need be
    // with both fields empty; an array or an empty text gives none at all.
    const QList<Case> cases{
        {R"({"path":"a.txt","paths":["b.txt"]})",
         ActivityEntry::Metadata{QStringLiteral("a.txt"), std::nullopt}},
        {R"({"paths":["b.txt","c.txt"]})", ActivityEntry::Metadata{QStringLiteral("b.txt"), std::nullopt}},
        {R"({"paths":[]})", ActivityEntry::Metadata{}},
        {R"({"paths":["b.txt",3]})", ActivityEntry::Metadata{}},
        {R"({"command":"make test","path":7})",
         ActivityEntry::Metadata{std::nullopt, QStringLiteral("make test")}},
        {"[\"a.txt\"]", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const ToolResultFacts facts = ToolResultFacts::read(
            ToolCall{QStringLiteral("c"), QStringLiteral("run_command"), QString::fromUtf8(c.arguments)},
            QStringLiteral("ok"), true);
        EXPECT_EQ(facts.metadata, c.metadata) << c.arguments;
    }
}

TEST(ToolResultFacts, TheActivityEntryCarriesTheTrimmedStartOfTheResult) {
    const QUuid conversation = QUuid::createUuid();
    const Date now = Date::fromReferenceSeconds(780000000);
    // Trimming comes before cutting: the summary is 147 letters long. Had the cut come first, the
    // three blank characters would have used up part of it and left 144.
    const QString result = QStringLiteral("  \n") + QString(200, u'r');
    const ToolResultFacts facts = ToolResultFacts::read(
        ToolCall{QStringLiteral("c"), kRead, QStringLiteral(R"({"path":"a"})")}, result, true);
    // The conversation and the time come from the caller, so the facts can be read without knowing
    // either.
    const ActivityEntry entry = facts.activityEntry(kRead, conversation, now);
    EXPECT_EQ(entry.toolName, kRead);
    EXPECT_EQ(entry.summary, QString(147, u'r'));
    EXPECT_TRUE(entry.success);
    EXPECT_EQ(entry.conversationId, conversation);
    EXPECT_EQ(entry.timestamp, now);
    EXPECT_EQ(entry.metadata->filePath, QStringLiteral("a"));
    EXPECT_FALSE(entry.id.isNull());
}

TEST(ToolResultFacts, OnlyFailedBuildsAndTestRunsAskForARegressionAnalysis) {
    struct Case {
        const char* tool;
        const char* result;
        bool wanted;
    };
    // Two things must come together: a result that reads as failed and one of the exact tool names
    // run_tests or run_build. "xcodebuild" fails here too and still asks for nothing.
    for (const Case& c : QList<Case>{{"run_tests", "Error: 2 failed", true},
                                     {"run_build", "error: linker", true},
                                     {"run_tests", "All passed", false},
                                     {"xcodebuild", "Error: failed", false},
                                     {"read_file", "Error: missing", false}}) {
        const ToolResultFacts facts = ToolResultFacts::read(
            ToolCall{QStringLiteral("c"), QString::fromUtf8(c.tool), QStringLiteral("{}")},
            QString::fromUtf8(c.result), true);
        EXPECT_EQ(facts.wantsRegressionAnalysis, c.wanted) << c.tool << ": " << c.result;
    }
}

TEST(LoopIntervention, EveryStrategyHasItsOwnOneLineText) {
    EXPECT_EQ(LoopIntervention::text(PivotStrategy::askUser),
              QStringLiteral(
                  "LOOP DETECTED: Multiple attempts have not resolved this issue. Ask the user a specific, "
                  "targeted question about what they expect. Do NOT attempt another fix until you hear back "
                  "from the user."));
    // Collects the texts to prove them distinct: two strategies that share a text would leave
    // fewer than six entries. A new strategy changes the number expected below.
    QSet<QString> texts;
    for (const PivotStrategy strategy : allCases<PivotStrategy>()) {
        const QString text = LoopIntervention::text(strategy);
        EXPECT_THAT(text.toStdString(), StartsWith("LOOP DETECTED: ")) << rawValue(strategy).toStdString();
        // The note is kept to one line, which is why the list of examples further down appears
        // inline as "For example: - If editing".
        EXPECT_FALSE(text.contains(u'\n'));
        texts.insert(text);
    }
    EXPECT_EQ(texts.size(), 6);
    EXPECT_THAT(LoopIntervention::text(PivotStrategy::useAlternativeTool).toStdString(),
                HasSubstr("For example: - If editing a file keeps failing"));
}

// ---- the run's own tally ----

TEST(RunToolTally, CountsTheRunsCallsByToolAndJudgesItsNewestResults) {
    RunToolTally tally;
    // With nothing recorded there is no failure to find, so an empty tally counts as successful
    // even when asked for ten results.
    EXPECT_TRUE(tally.newestSucceeded(10));
    // The order of these seven calls matters, as the checks on the newest results depend on it.
    // Three of them fail (run_tests, the second write_file and read_file), yet the build failure
    // count expected below is 1.
    tally.recordResult(QStringLiteral("write_file"), true);
    tally.recordResult(QStringLiteral("run_tests"), false);
    tally.recordResult(QStringLiteral("edit_file"), true);
    tally.recordResult(QStringLiteral("write_file"), false);
    tally.recordResult(QStringLiteral("read_file"), false);
    tally.recordResult(QStringLiteral("edit_file"), true);
    tally.recordResult(QStringLiteral("write_file"), true);

    // Each entry gives the name, the calls and the failures, sorted by name and not by first use:
    // write_file was called three times and failed once.
    EXPECT_THAT(tally.toolStats(), ElementsAre(RunOutcome::ToolStat{QStringLiteral("edit_file"), 2, 0},
                                               RunOutcome::ToolStat{QStringLiteral("read_file"), 1, 1},
                                               RunOutcome::ToolStat{QStringLiteral("run_tests"), 1, 1},
                                               RunOutcome::ToolStat{QStringLiteral("write_file"), 3, 1}));
    // A failed read is no build failure.
    EXPECT_EQ(tally.buildFailures(), 1);
    // The newest result comes first, so the list runs backwards from the last call recorded.
    EXPECT_THAT(tally.newestResults(2), ElementsAre(RunToolTally::Result{QStringLiteral("write_file"), true},
                                                    RunToolTally::Result{QStringLiteral("edit_file"), true}));
    EXPECT_TRUE(tally.newestSucceeded(2));
    // The third newest result is the failed read_file; one failure within the window is enough.
    EXPECT_FALSE(tally.newestSucceeded(3));
    // Asking for more than was recorded returns what there is.
    EXPECT_EQ(tally.newestResults(100).size(), 7);
}

// ---- in the agent loop ----

class ToolResults : public test::AgentScenario {
protected:
    // The base class goes first, since it prepares the harness that is changed here. The runner is
    // put in before a test calls start().
    void SetUp() override {
        AgentScenario::SetUp();
        h.historyGit = &historyGit.runner();
    }

    // The history read as the application reads it, under a policy that lets git run.
    test::HistoryGit historyGit{h.home.file(QStringLiteral("exec-approvals.json")), h.clock};

    // The system messages of the stored conversation, which is where loop and regression notes end
    // up.
    QList<Message> systemNotes() const {
        QList<Message> notes;
        for (const Message& message : messages()) {
            if (message.role == Message::Role::system) {
                notes.append(message);
            }
        }
        return notes;
    }
};

TEST_F(ToolResults, ARepeatedFailingCallIsMetWithALoopIntervention) {
    start();
    serve(kRead, QStringLiteral("Error: file not found"));
    // The ids differ from call to call, but the tool and its arguments stay the same, and these
    // are what make a call a repeat.
    for (int n = 1; n <= 6; ++n) {
        script(SseScript::toolCall(QStringLiteral("call_%1").arg(n), kRead,
                                   QStringLiteral(R"({"path":"missing.txt"})")));
    }
    script(SseScript::answer(QStringLiteral("Which file did you mean?")));
    send(QStringLiteral("Read missing.txt"));
    ASSERT_TRUE(finishRuns());

    // Five repeats pass; the sixth is followed by the note, before the next turn.
    QStringList expected{QStringLiteral("user")};
    // One user message and six pairs make 13 entries, so the note is expected at index 13.
    for (int n = 1; n <= 6; ++n) {
        expected << QStringLiteral("assistant[read_file]") << QStringLiteral("tool");
    }
    expected << QStringLiteral("system") << QStringLiteral("assistant");
    const QList<Message> stored = messages();
    ASSERT_EQ(test::shapeOf(stored), expected);
    const Message& note = stored[13];
    EXPECT_EQ(note.content, LoopIntervention::text(PivotStrategy::useAlternativeTool));
    // The note stands on its own in the conversation: it answers no call and makes none.
    EXPECT_EQ(note.toolCallId, std::nullopt);
    EXPECT_EQ(note.toolCalls, std::nullopt);

    // Six turns with a call and one with the answer. Request 6 is the last, and the first to be
    // sent after the note was added.
    ASSERT_EQ(chatRequests().size(), 7);
    const QJsonArray sent = requestMessages(6);
    // The note is the last thing the model reads before it answers.
    EXPECT_EQ(sent.last()[QStringLiteral("role")].toString(), QStringLiteral("system"));
    EXPECT_EQ(sent.last()[QStringLiteral("content")].toString(), note.content);
    test::expectEveryCallAnswered(sent);

    const QList<ActivityEntry> logged = vm().activityStore()->entries();
    // One entry for each tool call; the intervention itself is not logged as an activity.
    ASSERT_EQ(logged.size(), 6);
    for (const ActivityEntry& entry : logged) {
        EXPECT_FALSE(entry.success);
        EXPECT_EQ(entry.summary, QStringLiteral("Error: file not found"));
        EXPECT_EQ(entry.conversationId, vm().currentConversation()->id);
        EXPECT_EQ(entry.metadata->filePath, QStringLiteral("missing.txt"));
    }
    // The strip still shows the last call, failed.
    ASSERT_EQ(vm().activeToolCalls().size(), 1);
    const ToolCallStatus& last = vm().activeToolCalls().first();
    EXPECT_EQ(last.status, ToolCallStatus::ToolRunStatus::failed);
    EXPECT_EQ(last.currentStep, QStringLiteral("Failed"));
    // Progress reaches the end for a failed call too, so only the status and the step text tell it
    // from a successful one.
    EXPECT_EQ(last.progress, 1.0);
    EXPECT_EQ(last.endTime, h.clock.now());
}

TEST_F(ToolResults, ANewRunDoesNotInheritTheRepeatsOfTheRunBefore) {
    start();
    serve(kRead, QStringLiteral("Error: file not found"));
    // Five repeats are one short of the number that brings the note, as the test above shows.
    for (int n = 1; n <= 5; ++n) {
        script(SseScript::toolCall(QStringLiteral("call_%1").arg(n), kRead,
                                   QStringLiteral(R"({"path":"missing.txt"})")));
    }
    // The run is stopped by the next send while it streams, so no clean-up follows it.
    script(SseScript().text(QStringLiteral("Thinking\n")).stalledAfter(1));
    send(QStringLiteral("Read missing.txt"));
    // Waits until the text has arrived, so the next send cuts into a run that is really streaming.
    ASSERT_TRUE(pumpUntil([&] { return vm().streamingContent() == QStringLiteral("Thinking\n"); }));

    // Counted with the first run's five, this would be the sixth repeat.
    script(SseScript::toolCall(QStringLiteral("call_6"), kRead, QStringLiteral(R"({"path":"missing.txt"})")));
    script(SseScript::answer(QStringLiteral("Still not there.")));
    send(QStringLiteral("Try again"));
    ASSERT_TRUE(finishRuns());
    // With the count carried over there would be a loop note here. Its absence shows that the
    // second run began counting at zero.
    EXPECT_TRUE(systemNotes().isEmpty());
    EXPECT_EQ(messages().last().content, QStringLiteral("Still not there."));
}

TEST_F(ToolResults, AResultFinishesOnlyTheStatusOfItsOwnCall) {
    start();
    // The answer is held back for 10 s of the harness clock, which leaves time to change the strip
    // while the call is under way.
    serveHeld(kRead, 10s, QStringLiteral("contents"));
    script(SseScript::toolCall(QStringLiteral("call_1"), kRead));
    script(SseScript::answer(QStringLiteral("Read.")));
    send(QStringLiteral("Read"));
    // The call must have begun before the strip is replaced, or its own status would be set
    // afterwards and hide the effect under test.
    ASSERT_TRUE(pumpUntil([&] { return toolUses.size() == 1; }));

    // Something else took over the strip while the call ran.
    ToolCallStatus other;
    // This id differs from "call_1", so the returning result finds no status of its own in the
    // strip.
    other.id = QStringLiteral("elsewhere");
    other.name = QStringLiteral("list_directory");
    other.status = ToolCallStatus::ToolRunStatus::running;
    vm().setActiveToolCalls({other});
    h.clock.advance(10s);
    ASSERT_TRUE(finishRuns());

    // The foreign status is still running and unchanged; matching by position instead of id would
    // have finished it.
    EXPECT_EQ(vm().activeToolCalls(), QList<ToolCallStatus>{other});
    // The result goes into the conversation whether or not the strip still shows its call.
    EXPECT_EQ(messages()[2].content, QStringLiteral("contents"));
}

// Answers with a text meant for the model alone, as the keychain read does.
class ModelOnlyTool final : public ToolExecutor {
public:
    ModelOnlyTool(QString answer, QString kept) : answer_(std::move(answer)), kept_(std::move(kept)) {}
    QCoro::Task<QString> execute(QJsonObject, ToolContext) override { co_return answer_; }
    // Hands over two texts: the answer for the model and the one to be kept. The expectations
    // below can hold only if the run takes this way, since execute() gives the bare answer with
    // nothing to keep in its place.
    QCoro::Task<ToolResult> executeForResult(QJsonObject, ToolContext) override {
        co_return ToolResult::forModelOnly(answer_, kept_);
    }

private:
    QString answer_;
    QString kept_;
};

TEST_F(ToolResults, AnAnswerForTheModelAloneReachesOnlyTheRunsOwnRequests) {
    // An unusual text, so that finding it in the stored file could not be a coincidence.
    const QString secret = QStringLiteral("tok-7f3a9");
    const QString note = QStringLiteral("Read 'deploy' (withheld)");
    start();
    routes.add(kRead, std::make_shared<ModelOnlyTool>(secret, note));
    script(SseScript::toolCall(QStringLiteral("call_1"), kRead));
    // A second call gives the run two requests after the read, which shows that the answer is sent
    // again and not just once.
    script(SseScript::toolCall(QStringLiteral("call_2"), QStringLiteral("list_directory")));
    script(SseScript::answer(QStringLiteral("Done.")));
    serve(QStringLiteral("list_directory"), QStringLiteral("a.txt"));
    send(QStringLiteral("Read the token"));
    ASSERT_TRUE(finishRuns());

    // Collects the contents of the "tool" messages in one request, in the order sent. Requests are
    // numbered from 0 across runs, so request 1 is the first to carry a tool's answer.
    const auto toolAnswers = [this](qsizetype request) {
        QStringList answers;
        for (const QJsonValue& message : requestMessages(request)) {
            if (message[QStringLiteral("role")].toString() == u"tool") {
                answers.append(message[QStringLiteral("content")].toString());
            }
        }
        return answers;
    };
    // Every later request of the run carries the answer itself ...
    EXPECT_EQ(toolAnswers(1), QStringList{secret});
    EXPECT_EQ(toolAnswers(2), (QStringList{secret, QStringLiteral("a.txt")}));
    // ... while the conversation, the log and the file keep the note.
    EXPECT_EQ(messages()[2].content, note);
    // last() is the read, the earlier of the two calls: the log has its newest entry in front.
    EXPECT_EQ(vm().activityStore()->entries().last().summary, note);
    // Comes before the file is read, because the check concerns what ends up on disk.
    h.settle();
    const QString stored = QString::fromUtf8(test::readFile(h.conversationsPath));
    EXPECT_TRUE(stored.contains(note)) << stored.toStdString();
    EXPECT_FALSE(stored.contains(secret));

    // The next run is given the note.
    script(SseScript::answer(QStringLiteral("Noted.")));
    send(QStringLiteral("Thanks"));
    ASSERT_TRUE(finishRuns());
    // Request 3 opens the second run. It is built from the stored conversation, where only the
    // note exists, so the model no longer sees the answer itself.
    EXPECT_EQ(toolAnswers(3), (QStringList{note, QStringLiteral("a.txt")}));
}

// A git repository with one commit of Sources/Widget.swift by "Tester".
class GitProject {
public:
    // Runs real git commands in a temporary folder that goes away with the object. The file has to
    // be written before it is added, and the commit has to exist before its hash can be read.
    GitProject() {
        QDir(path()).mkpath(QStringLiteral("Sources"));
        QFile file(path() + QStringLiteral("/Sources/Widget.swift"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("struct Widget {}\n");
        file.close();
        git({QStringLiteral("init"), QStringLiteral("-q")});
        git({QStringLiteral("add"), QStringLiteral(".")});
        // The identity is passed for this one command, because git refuses to commit without one
        // and the machine running the test may have none configured.
        git({QStringLiteral("-c"), QStringLiteral("user.name=Tester"), QStringLiteral("-c"),
             QStringLiteral("user.email=tester@example.com"), QStringLiteral("commit"), QStringLiteral("-q"),
             QStringLiteral("-m"), QStringLiteral("Add the widget")});
        // git ends its output with a line break, which would spoil the comparison with the note's
        // text.
        shortHash =
            git({QStringLiteral("rev-parse"), QStringLiteral("--short"), QStringLiteral("HEAD")}).trimmed();
    }

    QString path() const { return directory_.path(); }
    QString shortHash;

private:
    QString git(const QStringList& arguments) {
        QProcess process;
        process.setWorkingDirectory(path());
        process.start(QStringLiteral("git"), arguments);
        // The wait is bounded, so a git that hangs fails the check here, as does one that could
        // not be started.
        EXPECT_TRUE(process.waitForFinished(test::hangBoundMs())) << arguments.join(u' ').toStdString();
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    QTemporaryDir directory_;
};

TEST_F(ToolResults, AFailedTestRunGetsTheRegressionAnalysisOfTheProjectsHistory) {
    GitProject project;
    // The constructor's checks don't stop a test. An empty hash is caught here, before it goes
    // into the expected text.
    ASSERT_FALSE(project.shortHash.isEmpty());
    start();
    vm().setWorkingDirectory(project.path());
    vm().setAppliedPresetToolAllowlist(QStringList{kTests});
    // The text must do two things: begin with "Error", so that the run counts as failed, and name
    // a file of the repository, so that there is a history to search.
    serve(kTests, QStringLiteral(
                      "Error: tests failed\nSources/Widget.swift:3:5: error: value of type 'Widget' has no "
                      "member 'frob'"));
    script(SseScript::toolCall(QStringLiteral("call_t"), kTests));
    script(SseScript::answer(QStringLiteral("The widget commit broke it.")));
    send(QStringLiteral("Run the tests"));
    // Real git processes run within this turn, so it gets a larger bound than the calls without
    // one.
    ASSERT_TRUE(finishRuns(20000));

    const QList<Message> stored = messages();
    // The note comes after the tool's result and before the next answer, so the model can use it
    // in the same run.
    ASSERT_EQ(test::shapeOf(stored),
              (QStringList{QStringLiteral("user"), QStringLiteral("assistant[run_tests]"),
                           QStringLiteral("tool"), QStringLiteral("system"), QStringLiteral("assistant")}));
    const QString note = stored[3].content;
    EXPECT_THAT(note.toStdString(), StartsWith("**Regression Analysis** (confidence: "));
    EXPECT_THAT(note.toStdString(), HasSubstr(("**Suspected cause:** commit `" + project.shortHash +
                                               "` by Tester\n  *Add the widget*")
                                                  .toStdString()));
    EXPECT_THAT(note.toStdString(), HasSubstr("  - `Sources/Widget.swift`"));
    // The stored note and the one sent are the same text, and it closes the request that follows
    // the failed tests.
    EXPECT_EQ(requestMessages(1).last()[QStringLiteral("content")].toString(), note);
    ASSERT_TRUE(vm().regressionTracker().lastAnalysis().has_value());
    // The commit was found through the file named in the error text, not in some other way.
    EXPECT_EQ(vm().regressionTracker().lastAnalysis()->analysisMethod,
              RegressionAnalysis::AnalysisMethod::fileHistory);
}

TEST_F(ToolResults, NoRegressionNoteForAPassOrForAFailureThatNamesNothing) {
    GitProject project;
    start();
    vm().setWorkingDirectory(project.path());
    vm().setAppliedPresetToolAllowlist(QStringList{kTests});
    // Handed out in this order, one for each run. The first fails but names no file or commit to
    // look for; the second doesn't fail at all.
    QStringList answers{QStringLiteral("Error: 3 tests failed"), QStringLiteral("All 12 tests passed")};
    serve(kTests, [&](QJsonObject, ToolContext) -> QCoro::Task<QString> { co_return answers.takeFirst(); });
    for (int run = 0; run < 2; ++run) {
        script(SseScript::toolCall(QStringLiteral("call_%1").arg(run), kTests));
        script(SseScript::answer(QStringLiteral("Done.")));
        send(QStringLiteral("Run the tests"));
        ASSERT_TRUE(finishRuns(20000));
    }
    // Shows that the tool answered both times. Without it, the empty results below could also mean
    // that it never ran.
    EXPECT_TRUE(answers.isEmpty());
    EXPECT_TRUE(systemNotes().isEmpty());
    // No analysis is left behind by either run, so the missing note isn't merely one that was held
    // back.
    EXPECT_EQ(vm().regressionTracker().lastAnalysis(), std::nullopt);
}

// Brings a run to the point where its tools have been called and the analysis of the first result
// is held up by git. The tests then end that run in different ways and check that no tool result
// is lost.
class WhileGitRuns : public ToolResults {
protected:
    // A failed test run whose analysis waits on a git that never answers, then a read.
    void startTheRun() {
        start();
        vm().setWorkingDirectory(folder.path());
        vm().setAppliedPresetToolAllowlist(QStringList{kTests, kRead});
        serve(kTests, QStringLiteral("Error: failed at /x/a.c:1"));
        serve(kRead, QStringLiteral("contents"));
        // Both calls belong to one assistant message, so both results must follow it before
        // anything else does. The failing call comes first, which leaves the read's result waiting
        // behind the analysis.
        script(SseScript()
                   .call(0, QStringLiteral("call_t"), kTests, QStringLiteral("{}"))
                   .call(1, QStringLiteral("call_r"), kRead, QStringLiteral("{}"))
                   .finish(QStringLiteral("tool_calls")));
        send(QStringLiteral("Test and read"));
        // A recorded start of git is the proof that the analysis has begun; acting earlier would
        // test an ordinary stop.
        ASSERT_TRUE(pumpUntil([&] { return !git.invocations().isEmpty(); }));
    }

    QTemporaryDir folder;
    // Made with the fixture and so in place before start() is called. It sleeps for 60 s, longer
    // than the 20000 given to finishRuns(), so a run that waited for it would fail the test.
    test::FakeProgram git{QStringLiteral("git"), QStringLiteral("sleep 60")};
};

TEST_F(WhileGitRuns, ANewSendStopsTheAnalysisAndTheRemainingResultsGoRightAfterTheirCalls) {
    startTheRun();
    script(SseScript::answer(QStringLiteral("Next answer.")));
    // Sent while the first run is still held up, so this send has to end that run before its own
    // can go on.
    send(QStringLiteral("Never mind"));
    ASSERT_TRUE(finishRuns(20000));

    const QList<Message> stored = messages();
    // Both results stand before the new user message, and no system note appears, as the analysis
    // was given up. A result placed after that message would be cut off from its call, which chat
    // models with tool calls don't accept.
    ASSERT_EQ(test::shapeOf(stored),
              (QStringList{QStringLiteral("user"), QStringLiteral("assistant[run_tests,read_file]"),
                           QStringLiteral("tool"), QStringLiteral("tool"), QStringLiteral("user"),
                           QStringLiteral("assistant")}));
    // The second result belongs to the read, so the order of the calls was kept.
    EXPECT_EQ(stored[3].toolCallId, QStringLiteral("call_r"));
    EXPECT_EQ(stored[3].content, QStringLiteral("contents"));
    test::expectEveryCallAnswered(stored);
    EXPECT_EQ(stored.last().content, QStringLiteral("Next answer."));
}

TEST_F(WhileGitRuns, ClosingTheChatStoresTheResultsTheCallsReturned) {
    startTheRun();
    // Destroys the view model with the run still held up. Nothing is awaited before the file is
    // read, so the results must have been saved by the time this returns.
    h.viewModel.reset();
    const auto stored = decodeConversationsJson(test::readFile(h.conversationsPath));
    ASSERT_TRUE(stored.has_value());
    const QList<Message> kept = stored->first().messages;
    // The conversation ends with the two results: there is no note from the analysis and no
    // further answer.
    ASSERT_EQ(test::shapeOf(kept),
              (QStringList{QStringLiteral("user"), QStringLiteral("assistant[run_tests,read_file]"),
                           QStringLiteral("tool"), QStringLiteral("tool")}));
    EXPECT_EQ(kept[2].content, QStringLiteral("Error: failed at /x/a.c:1"));
    EXPECT_EQ(kept[3].content, QStringLiteral("contents"));
    // The stopped git ends; nothing of the view model is left for the run it wakes.
    test::pumpUntil([] { return false; }, 300);
}

} // namespace
} // namespace tolva

namespace tolva {
namespace {

// What the view model tells the language server's side of the seam.
struct RecordingFollower final : ProjectFileFollower {
    // The start of a run and the paths share one list, so their order relative to each other can
    // be checked too.
    void agentRunStarted() override { events.append(QStringLiteral("run")); }
    void agentTouchedFile(const QString& path) override { events.append(path); }
    // Left empty so that the list holds only what the agent's run reports, not what the user
    // opens.
    void userViewsFile(const std::optional<QString>&) override {}
    QStringList events;
};

TEST_F(ToolResults, TheFilesARunsFileToolsReadOrWroteReachTheFollowerOnlyWhenTheToolRan) {
    QTemporaryDir project;
    start();
    // Lives only as long as this test's body, while the view model belongs to the fixture and
    // outlives it.
    RecordingFollower follower;
    vm().setProjectFileFollower(follower);
    vm().setWorkingDirectory(project.path());
    serve(kRead, QStringLiteral("int a;"));
    // The tool is called but its result reads as a failure, so "b/util.c" must not be reported.
    serve(QStringLiteral("write_file"), QStringLiteral("Error: denied"));
    // Two folders hold a util.c, so a report by bare file name would not be enough to tell them
    // apart.
    script(SseScript::toolCall(QStringLiteral("call_1"), kRead, QStringLiteral(R"({"path":"a/util.c"})")));
    script(SseScript::toolCall(QStringLiteral("call_2"), QStringLiteral("write_file"),
                               QStringLiteral(R"({"path":"b/util.c","content":"x"})")));
    script(
        SseScript::toolCall(QStringLiteral("call_3"), kRead, QStringLiteral(R"({"path":"/abs/other.c"})")));
    script(SseScript::answer(QStringLiteral("Done.")));
    send(QStringLiteral("Look at util.c"));
    ASSERT_TRUE(finishRuns());
    // The failed write is no file the run has; relative paths are the project's.
    EXPECT_EQ(follower.events,
              (QStringList{QStringLiteral("run"), project.filePath(QStringLiteral("a/util.c")),
                           QStringLiteral("/abs/other.c")}));
    // Detaches the local follower before it goes out of scope; otherwise the view model would keep
    // a reference to a destroyed object.
    vm().setProjectFileFollower(ProjectFileFollower::none());
}

} // namespace
} // namespace tolva
