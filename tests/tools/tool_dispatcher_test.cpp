#include "os/clock.h"
#include "support/qt_printers.h"
#include "tools/dispatch/approval_text.h"
#include "tools/dispatch/tool_dispatcher.h"
#include "tools/dispatch/tool_retry.h"
#include "tools/tool_definitions.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QJsonDocument>
#include <QTimer>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The whole answer to a call whose arguments are not a JSON object. Valid JSON of another kind,
// such as 42 or [], gets it too.
const QString kParseFailure = QStringLiteral("Error: could not parse tool arguments as JSON");

// Malformed text yields a null document, whose object() is empty, so a typo in an expected literal
// shows up as a comparison with {} and not as a parse error.
QJsonObject object(const char* json) {
    return QJsonDocument::fromJson(json).object();
}

// A tool whose answers are scripted: each call takes the next answer (the last one
// repeats), after an optional wait on the clock.
class ScriptedExecutor final : public ToolExecutor {
public:
    // The clock and the finished list are kept by reference and must outlive the executor. The
    // fixture passes one list to all its executors, which is what makes the finishing order
    // comparable across tools. The answers must hold at least one entry, since execute() indexes
    // the list unconditionally.
    ScriptedExecutor(Clock& clock, QString name, QStringList answers, Clock::Duration wait,
                     QStringList& finished)
        : clock_(clock), name_(std::move(name)), answers_(std::move(answers)), wait_(wait),
          finished_(finished) {}

    // The parameters are taken by value, so they live in the coroutine frame and stay valid while
    // the call sleeps on the clock.
    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override {
        // Picked before the call is logged, so received.size() is still this call's own index.
        // With two answers, the first three calls take entries 0, 1 and 1. Choosing before the
        // wait also keeps overlapping calls from shifting each other's answer.
        const QString answer = answers_.at(std::min(received.size(), answers_.size() - 1));
        received.append(arguments);
        // A call without a judgement logs an empty list instead of nothing, so judgedWrites stays
        // aligned index by index with received.
        judgedWrites.append(context.judged ? context.judged->writes : QStringList());
        startedAt.append(clock_.monotonicNow());
        directories.append(context.workingDirectory);
        // With no wait the body never suspends, and the call is complete by the time execute()
        // returns. Tests that never touch the clock depend on this.
        if (wait_ > Clock::Duration(0)) {
            co_await clock_.sleep(wait_);
        }
        // Logged after the wait, so this list shows the order in which calls end, while received
        // and startedAt show the order in which they begin.
        finished_.append(name_);
        co_return answer;
    }

    // Counts calls that have started, not ones that have finished, because received is filled
    // before the wait. The retry tests use this to see an attempt the moment it begins.
    qsizetype calls() const { return received.size(); }

    QList<QJsonObject> received;
    // The writes the gate let each call make, as the executor was handed them.
    QList<QStringList> judgedWrites;
    // Clock readings at the start of the calls, from which the retry test reads the delays between
    // attempts.
    QList<Clock::Duration> startedAt;
    QStringList directories;

private:
    Clock& clock_;
    QString name_;
    QStringList answers_;
    Clock::Duration wait_;
    QStringList& finished_;
};

// Keeps one entry per recorded use, repeats included, so a call tried three times leaves its name
// three times.
class RecordingUse final : public ToolUseRecorder {
public:
    void record(const QString& toolName) override { names.append(toolName); }
    QStringList names;
};

// Lets a tool pass unless refusals holds a text under its name; that text then becomes the
// refusal.
class ScriptedConscience final : public ConscienceCheck {
public:
    QCoro::Task<std::optional<QString>> refusal(QString toolName, QString argumentsText, QStringList written,
                                                QStringList read) override {
        // The log entry is the tool name, one space and the argument text exactly as handed over,
        // so a test can tell the model's own text from JSON that was written out again.
        asked.append(toolName + QStringLiteral(" ") + argumentsText);
        // Written and read places go into one list, writes first. ScriptedGate fills in writes
        // only, so in these tests an entry amounts to the writes it derived.
        places.append(written + read);
        if (const auto found = refusals.constFind(toolName); found != refusals.cend()) {
            co_return *found;
        }
        co_return std::nullopt;
    }
    QHash<QString, QString> refusals;
    QStringList asked;
    QList<QStringList> places;
};

// Answers from a script (the last answer repeats); `whileAsking` runs while a
// request waits.
class ScriptedApprover final : public ActionApprover {
public:
    explicit ScriptedApprover(Clock& clock) : clock_(clock) {}

    QCoro::Task<bool> requestApproval(QString action, Clock::Duration timeout,
                                      CancellationToken cancellation) override {
        // Logged before the answer is chosen, which is why the index below is size() - 1. With
        // answers {false, true}, the first request gets false and the second and later ones get
        // true.
        asked.append(action);
        timeouts.append(timeout);
        cancellations.append(cancellation);
        const bool answer = answers.at(std::min(asked.size() - 1, answers.size() - 1));
        // Runs inside the request, before any wait and before the caller sees the answer, so a
        // test can change the state of the run while the approval is still open.
        if (whileAsking) {
            whileAsking();
        }
        // The answer is already fixed here; the wait only delays its delivery. The default of zero
        // makes the approver reply without suspending.
        if (answerAfter > Clock::Duration(0)) {
            co_await clock_.sleep(answerAfter);
        }
        co_return answer;
    }
    // Must not be empty, as requestApproval() indexes it. The default approves everything, so a
    // test that expects a denial has to script one.
    QList<bool> answers{true};
    Clock::Duration answerAfter{0};
    std::function<void()> whileAsking;
    QStringList asked;
    QList<Clock::Duration> timeouts;
    // The tokens are kept after the request has ended, so a test can cancel the run later and see
    // whether the approver was given the run's own token.
    QList<CancellationToken> cancellations;

private:
    Clock& clock_;
};

// Sees the "path" a call names as the place it writes, and refuses a write of a
// SOUL.md as the real gate would once the user denied it; in the coroutine form,
// or at once where `settlesAtOnce`.
class ScriptedGate final : public CallGate {
public:
    // The reference parameters are used up before the coroutine could suspend, as the body has no
    // co_await. Adding one would mean copying them first, since the coroutine frame stores only
    // the references.
    QCoro::Task<std::expected<JudgedCall, QString>> effects(const QString& toolName,
                                                            const QJsonObject& arguments, const ToolExecutor*,
                                                            const ToolContext& context) override {
        co_return planned(toolName, arguments, context);
    }
    // Takes the call by value and hands the same call back when it passes, so what the executor
    // later finds in its context is what effects() derived.
    QCoro::Task<std::expected<JudgedCall, ToolResult>>
    judge(const QString& toolName, JudgedCall call, const ToolContext& context, bool daemonRun) override {
        if (std::optional<ToolResult> denial = verdict(toolName, call, context, daemonRun)) {
            co_return std::unexpected(*std::move(denial));
        }
        co_return call;
    }
    // Answering waits() sends the dispatcher to the coroutine form. It returns before planned()
    // runs, so a call that takes the coroutine route is logged once in derived and not twice. The
    // plan itself goes out through the call parameter.
    GateStep<QString> effectsAtOnce(const QString& toolName, const ToolEffects::Entry*,
                                    const QJsonObject& arguments, const ToolExecutor*,
                                    const ToolContext& context, JudgedCall& call) override {
        if (!settlesAtOnce) {
            return GateStep<QString>::waits();
        }
        call = planned(toolName, arguments, context);
        return GateStep<QString>::passed();
    }
    // Leaves early for the same reason as effectsAtOnce(): verdict() writes the logs, and judged
    // must hold one entry per judged call whichever form settles it.
    GateStep<ToolResult> judgeAtOnce(const QString& toolName, const ToolEffects::Entry*, JudgedCall& call,
                                     const ToolContext& context, bool daemonRun) override {
        if (!settlesAtOnce) {
            return GateStep<ToolResult>::waits();
        }
        if (std::optional<ToolResult> denial = verdict(toolName, call, context, daemonRun)) {
            return GateStep<ToolResult>::stopped(*std::move(denial));
        }
        return GateStep<ToolResult>::passed();
    }
    // Off by default, so a test exercises the coroutine form unless it asks for the other one.
    bool settlesAtOnce = false;
    // Names whose effects were worked out, kept apart from judged. The difference shows how far a
    // call got: one refused by the conscience appears here but not there.
    QStringList derived;
    QStringList judged;
    QList<bool> daemonRuns;
    QList<CancellationToken> cancellations;

private:
    // Joins the path to the working directory as plain text: SOUL.md in /work/project becomes
    // /work/project/SOUL.md. The tool name plays no part, so a reading tool's path counts as a
    // write as well. A call without a string path has no writes and therefore passes verdict().
    JudgedCall planned(const QString& toolName, const QJsonObject& arguments, const ToolContext& context) {
        derived.append(toolName);
        JudgedCall call;
        if (const QJsonValue path = arguments.value(QStringLiteral("path")); path.isString()) {
            call.writes.append(context.workingDirectory + u'/' + path.toString());
            call.places = call.writes;
        }
        return call;
    }
    // The three logs are written before anything is decided, so a denied call leaves entries too,
    // and the same index in daemonRuns and cancellations belongs to the same call.
    std::optional<ToolResult> verdict(const QString& toolName, const JudgedCall& call,
                                      const ToolContext& context, bool daemonRun) {
        judged.append(toolName);
        daemonRuns.append(daemonRun);
        cancellations.append(context.cancellation);
        for (const QString& place : call.writes) {
            // The leading slash ties the match to a whole file name: /work/project/SOUL.md is
            // denied, while /work/project/MY_SOUL.md would pass. The comparison is case-sensitive.
            if (place.endsWith(QStringLiteral("/SOUL.md"))) {
                return ToolResult::denied(QStringLiteral("Write to protected file denied: ") + place);
            }
        }
        return std::nullopt;
    }
};

// A forwarded call as the MCP side received it. Of the context only the working directory is kept.
struct McpCall {
    McpToolRoute route;
    QString prefixedName;
    QJsonObject arguments;
    QString workingDirectory;
};

class RecordingMcp final : public McpToolCaller {
public:
    QCoro::Task<QString> callTool(McpToolRoute route, QString prefixedName, QJsonObject arguments,
                                  ToolContext context) override {
        calls.append({route, prefixedName, arguments, context.workingDirectory});
        co_return answer;
    }
    // Differs from the "done: <name>" default of the executors, so the text alone shows which side
    // answered.
    QString answer = QStringLiteral("answer of the MCP server");
    QList<McpCall> calls;
};

// The dispatcher's own waits (approvals aside) are on the manual clock, so a test
// moves time itself; a task that is not finished by then is a failure, never a hang.
template<typename T> T finished(QCoro::Task<T>& task) {
    QCoreApplication::processEvents(); // wake-ups that cancellations post
    if (!task.isReady()) {
        ADD_FAILURE() << "the task has not finished";
        // Returning a default value lets the test report the failure and go on. Waiting here
        // instead could spin the event loop for good, as nothing would move the manual clock.
        return T();
    }
    // The task is ready at this point, so this only takes out the result and no event loop is run.
    return QCoro::waitFor(task);
}

// The answers' texts, in order: what the model is given.
QStringList texts(const QList<ToolResult>& results) {
    QStringList answers;
    for (const ToolResult& result : results) {
        answers.append(result.text);
    }
    return answers;
}

class ToolDispatcherTest : public ::testing::Test {
protected:
    // Registers an executor under the name but does not offer it to any run. The routing table
    // keeps it alive, so a test may ignore the returned pointer. The result of add() is not
    // checked: for a name already taken, the returned executor is not the one that calls reach.
    std::shared_ptr<ScriptedExecutor> tool(const QString& name, QStringList answers = {},
                                           Clock::Duration wait = Clock::Duration(0)) {
        if (answers.isEmpty()) {
            answers.append(QStringLiteral("done: ") + name);
        }
        auto executor =
            std::make_shared<ScriptedExecutor>(clock, name, std::move(answers), wait, finishOrder);
        routes.add(name, executor);
        return executor;
    }

    // Offers exactly the given names, registered or not, which is how tests build a tool that is
    // offered but cannot run, and the reverse. The run captures the fixture and must not outlive
    // it.
    ToolRun run(const QStringList& builtIns, const QHash<QString, McpToolRoute>& mcpTools = {}) {
        ToolRun run;
        for (const QString& name : builtIns) {
            run.offered.builtInNames.insert(name);
        }
        run.offered.mcpRoutes = mcpTools;
        run.context.workingDirectory = QStringLiteral("/work/project");
        // Copies of a token share their state, so cancelling the fixture's token also reaches runs
        // that were built earlier.
        run.context.cancellation = cancellation;
        // A callable rather than a stored flag, so the dispatcher sees the value at the moment it
        // asks. The test in which a daemon run ends during its approval depends on that.
        run.isDaemonRunActive = [this] { return daemonActive; };
        return run;
    }

    // For calls that need no time to pass. The clock is not advanced here, so a call that sleeps
    // would be reported as unfinished.
    QString call(const QString& name, const QString& arguments, const ToolRun& run) {
        QCoro::Task<QString> task = dispatcher.executeToolCall(name, arguments, run);
        return finished(task);
    }

    ManualClock clock;
    ToolRoutingTable routes;
    RecordingMcp mcp;
    RecordingUse uses;
    ScriptedConscience conscience;
    ScriptedApprover approver{clock};
    ScriptedGate gate;
    // Must stay below the members it is built from, since members are constructed in declaration
    // order and destroyed in reverse. It refers to the routing table rather than copying it, so
    // tools registered later in a test body are still found.
    ToolDispatcher dispatcher{routes, mcp, DispatchGates{uses, conscience, approver, gate}, clock};
    CancellationToken cancellation;
    bool daemonActive = false;
    QStringList finishOrder;
};

// --- Arguments ---------------------------------------------------------------

struct ParseCase {
    const char* label;
    QString text;
    // An empty optional means the text must be refused. An empty object is a different matter: it
    // means the call runs without arguments.
    std::optional<QJsonObject> parsed;
};

// GoogleTest finds this by argument-dependent lookup and prints the label in place of a dump of
// the struct's bytes.
void PrintTo(const ParseCase& c, std::ostream* out) {
    *out << c.label;
}

class ToolDispatcherParseTest : public ToolDispatcherTest, public ::testing::WithParamInterface<ParseCase> {};

TEST_P(ToolDispatcherParseTest, OnlyAJsonObjectReachesTheExecutorAndOnlyAParsedCallIsRecorded) {
    const ParseCase& c = GetParam();
    const auto readFile = tool(QStringLiteral("read_file"));

    const QString result = call(QStringLiteral("read_file"), c.text, run({QStringLiteral("read_file")}));

    // Tests whether the optional is set, not whether the object has members, so the "empty" and
    // "blank" cases take this branch with {}.
    if (c.parsed) {
        EXPECT_EQ(result, QStringLiteral("done: read_file"));
        EXPECT_THAT(readFile->received, ElementsAre(*c.parsed));
        EXPECT_THAT(uses.names, ElementsAre(QStringLiteral("read_file")));
    } else {
        EXPECT_EQ(result, kParseFailure);
        EXPECT_EQ(readFile->calls(), 0);
        // Parsing comes before recording: a call with unreadable arguments is not counted as a
        // use, whereas one that parses and is then refused is.
        EXPECT_THAT(uses.names, IsEmpty());
    }
    EXPECT_EQ(ToolDispatcher::parseArguments(c.text), c.parsed);
}

// The labels end up in the test names, where GoogleTest accepts only letters, digits and
// underscores and wants no duplicates, hence the camel case.
INSTANTIATE_TEST_SUITE_P(
    Texts, ToolDispatcherParseTest,
    ::testing::Values(
        // Providers stream nothing at all for a call of a tool without parameters.
        ParseCase{"empty", QString(), QJsonObject()},
        ParseCase{"blank", QStringLiteral(" \n\t "), QJsonObject()},
        ParseCase{"emptyObject", QStringLiteral("{}"), QJsonObject()},
        ParseCase{"array", QStringLiteral("[]"), std::nullopt},
        ParseCase{"number", QStringLiteral("42"), std::nullopt},
        ParseCase{"null", QStringLiteral("null"), std::nullopt},
        ParseCase{"string", QStringLiteral("\"a.txt\""), std::nullopt},
        ParseCase{"broken", QStringLiteral("{\"path\": \"a.txt\""), std::nullopt},
        ParseCase{"trailingText", QStringLiteral("{\"path\": \"a.txt\"} and more"), std::nullopt},
        ParseCase{
            "nested",
            QStringLiteral("{\"path\":\"a.txt\",\"options\":{\"depth\":2,\"follow\":true,"
                           "\"globs\":[\"*.h\",null]},\"ratio\":0.5}"),
            object(
                R"({"path":"a.txt","options":{"depth":2,"follow":true,"globs":["*.h",null]},"ratio":0.5})")}),
    [](const auto& info) { return std::string(info.param.label); });

// --- What may run --------------------------------------------------------------

TEST_F(ToolDispatcherTest, AToolTheRunDidNotOfferIsRefusedBeforeAnyGateAndNeverRuns) {
    const auto writeFile = tool(QStringLiteral("write_file"));
    // With a daemon run active, write_file would need an approval, so the empty approver log below
    // shows that the offer is checked first.
    daemonActive = true;

    EXPECT_EQ(call(QStringLiteral("write_file"), QStringLiteral("{\"path\":\"a\"}"),
                   run({QStringLiteral("read_file")})),
              QStringLiteral("Error: the tool 'write_file' is not available in this run."));
    EXPECT_EQ(writeFile->calls(), 0);
    EXPECT_THAT(conscience.asked, IsEmpty());
    EXPECT_THAT(approver.asked, IsEmpty());
    // The use is recorded although the call is refused, so recording happens ahead of the check of
    // what the run offers.
    EXPECT_THAT(uses.names, ElementsAre(QStringLiteral("write_file")));
}

TEST_F(ToolDispatcherTest, APathArgumentWithAControlCharacterIsRefusedBeforeAnyGateOrExecutor) {
    const auto writeFile = tool(QStringLiteral("write_file"));
    const auto moveFile = tool(QStringLiteral("move_file"));
    const auto batchRead = tool(QStringLiteral("batch_read_files"));
    // All three tools are both registered and offered, so the refusals below can only come from
    // the check of the path arguments.
    const ToolRun offered =
        run({QStringLiteral("write_file"), QStringLiteral("move_file"), QStringLiteral("batch_read_files")});
    struct Case {
        QString tool;
        QString arguments;
        QString refusal;
    };
    const Case cases[] = {
        {QStringLiteral("write_file"), QStringLiteral(R"({"path":"SOUL.md\u0000x","content":"y"})"),
         QStringLiteral(
             "Error: the \"path\" argument holds the control character U+0000; a path cannot contain "
             "control characters.")},
        {QStringLiteral("move_file"), QStringLiteral(R"({"source":"a","destination":"b\nc"})"),
         QStringLiteral(
             "Error: the \"destination\" argument holds the control character U+000A; a path cannot "
             "contain control characters.")},
        {QStringLiteral("batch_read_files"), QStringLiteral(R"({"paths":["a","b\u001Fc"]})"),
         QStringLiteral(
             "Error: the \"paths\" argument holds the control character U+001F; a path cannot contain "
             "control characters.")},
        // Written raw, with no escape in the text: the JSON reader takes it as it is.
        {QStringLiteral("write_file"), QStringLiteral("{\"path\":\"a\x01\",\"content\":\"y\"}"),
         QStringLiteral(
             "Error: the \"path\" argument holds the control character U+0001; a path cannot contain "
             "control characters.")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call(c.tool, c.arguments, offered), c.refusal) << c.tool.toStdString();
    }
    EXPECT_EQ(writeFile->calls() + moveFile->calls() + batchRead->calls(), 0);
    EXPECT_THAT(conscience.asked, IsEmpty());
    // Even the effects were not derived, so the refusal comes ahead of the first step of the gate
    // and not just ahead of its verdict.
    EXPECT_THAT(gate.derived, IsEmpty());
    // Text that is no path keeps its line breaks and tabs.
    EXPECT_EQ(call(QStringLiteral("write_file"),
                   QStringLiteral(R"({"path":"a.txt","content":"x\n\ty\u0000"})"), offered),
              QStringLiteral("done: write_file"));
}

TEST_F(ToolDispatcherTest, AToolTheUserDeniedIsLeftOutOfTheOfferedToolsAndRefused) {
    // Both tools get an executor, so only the filtered offer can make their answers differ.
    const auto deleteFile = tool(QStringLiteral("delete_file"));
    const auto readFile = tool(QStringLiteral("read_file"));
    ToolRun denied = run({});
    // The offer is built from the real tool definitions with one name left out, not from a
    // handwritten list, so the test also covers the filter and addBuiltIn().
    for (const QJsonValue& definition :
         ToolDefinitions::toolsFiltered(std::nullopt, {QStringLiteral("delete_file")})) {
        denied.offered.addBuiltIn(definition.toObject(), *ToolDefinitions::toolName(definition.toObject()));
    }

    EXPECT_EQ(call(QStringLiteral("delete_file"), QStringLiteral("{\"path\":\"a\"}"), denied),
              QStringLiteral("Error: the tool 'delete_file' is not available in this run."));
    EXPECT_EQ(deleteFile->calls(), 0);
    EXPECT_EQ(call(QStringLiteral("read_file"), QStringLiteral("{\"path\":\"a\"}"), denied),
              QStringLiteral("done: read_file"));
}

TEST_F(ToolDispatcherTest, NamesRouteByExactEqualityOnly) {
    const auto readFile = tool(QStringLiteral("read_file"));
    const ToolRun offered = run({QStringLiteral("read_file")});

    for (const QString& name : {QStringLiteral("Read_File"), QStringLiteral(" read_file"),
                                QStringLiteral("read_file "), QStringLiteral("read_file\n")}) {
        SCOPED_TRACE(name.toStdString());
        // The refused name is quoted back untouched, including its spaces or line break; nothing
        // is trimmed or folded on the way.
        EXPECT_EQ(call(name, QStringLiteral("{}"), offered),
                  QStringLiteral("Error: the tool '%1' is not available in this run.").arg(name));
    }
    EXPECT_EQ(readFile->calls(), 0);
    // The routing table is asked directly as well, because the refusals above come from the run's
    // offer and would hide a table that ignored letter case.
    EXPECT_EQ(routes.find(QStringLiteral("Read_File")), nullptr);
    EXPECT_EQ(routes.find(QStringLiteral("read_file")), readFile.get());
}

TEST_F(ToolDispatcherTest, TwoNamesMayShareOneExecutorAndEachCallKeepsItsOwnArguments) {
    // One executor under two names means both calls land in the same received list, in the order
    // they were made.
    const auto systemRun = tool(QStringLiteral("run_command"), {QStringLiteral("ran")});
    ASSERT_TRUE(routes.add(QStringLiteral("system_run"), systemRun));
    // A name keeps the executor it was given first.
    EXPECT_FALSE(routes.add(QStringLiteral("system_run"), tool(QStringLiteral("write_file"))));
    EXPECT_EQ(routes.find(QStringLiteral("system_run")), systemRun.get());
    const ToolRun offered = run({QStringLiteral("run_command"), QStringLiteral("system_run")});

    EXPECT_EQ(call(QStringLiteral("run_command"), QStringLiteral("{\"command\":\"ls\"}"), offered),
              QStringLiteral("ran"));
    EXPECT_EQ(call(QStringLiteral("system_run"), QStringLiteral("{\"command\":\"pwd\"}"), offered),
              QStringLiteral("ran"));
    EXPECT_THAT(systemRun->received,
                ElementsAre(object(R"({"command":"ls"})"), object(R"({"command":"pwd"})")));
}

TEST_F(ToolDispatcherTest, AnOfferedToolWithoutAnExecutorIsNotRecognised) {
    EXPECT_EQ(
        call(QStringLiteral("camera_snap"), QString(), run({QStringLiteral("camera_snap")})),
        QStringLiteral("Tool 'camera_snap' is not recognized. Use list_directory, read_file, edit_file, "
                       "grep_search, run_command, web_search, or other available tools."));
    // The name was offered, so the call passed that check and was recorded; it failed only when no
    // executor was found. That is why its text differs from the "not available in this run"
    // answer.
    EXPECT_THAT(uses.names, ElementsAre(QStringLiteral("camera_snap")));
}

TEST_F(ToolDispatcherTest, AnOfferedToolWithAnExecutorButNoEffectRowNeverRuns) {
    // Nothing tells the gate what such a call would do, so nothing may run it.
    const auto unjudged = tool(QStringLiteral("unjudged_tool"), {QStringLiteral("ran")});

    // The tool is both offered and routed, yet the answer is the one given for a missing executor:
    // a tool without known effects is treated as unknown.
    EXPECT_EQ(
        call(QStringLiteral("unjudged_tool"), QStringLiteral("{}"), run({QStringLiteral("unjudged_tool")})),
        QStringLiteral("Tool 'unjudged_tool' is not recognized. Use list_directory, read_file, edit_file, "
                       "grep_search, run_command, web_search, or other available tools."));
    EXPECT_EQ(unjudged->calls(), 0);
    EXPECT_THAT(approver.asked, IsEmpty());
}

TEST_F(ToolDispatcherTest, AnOfferedMcpToolReachesItsServerByTheRouteRecordedWhenItWasOffered) {
    // Split at the first underscore, this name would name the server "my".
    const QString name = QStringLiteral("mcp_my_server_read_file");
    // Server and tool name are stored apart, so nothing has to be worked out from the prefixed
    // name, whose underscores do not show where the server ends.
    const McpToolRoute route{QStringLiteral("my_server"), QStringLiteral("read_file")};

    EXPECT_EQ(call(name, QStringLiteral("{\"path\":\"notes.md\"}"), run({}, {{name, route}})),
              QStringLiteral("answer of the MCP server"));
    ASSERT_EQ(mcp.calls.size(), 1);
    EXPECT_EQ(mcp.calls[0].route, route);
    EXPECT_EQ(mcp.calls[0].prefixedName, name);
    EXPECT_EQ(mcp.calls[0].arguments, object(R"({"path":"notes.md"})"));
    EXPECT_EQ(mcp.calls[0].workingDirectory, QStringLiteral("/work/project"));

    // Another server's tool that this run did not offer goes nowhere.
    EXPECT_EQ(call(QStringLiteral("mcp_other_read_file"), QStringLiteral("{}"), run({}, {{name, route}})),
              QStringLiteral("Error: the tool 'mcp_other_read_file' is not available in this run."));
    EXPECT_EQ(mcp.calls.size(), 1);
}

// --- Gates --------------------------------------------------------------------

TEST_F(ToolDispatcherTest, AConscienceRefusalIsTheResultItselfAndOnlyChangingToolsAreJudged) {
    const auto writeFile = tool(QStringLiteral("write_file"));
    const auto readFile = tool(QStringLiteral("read_file"));
    const QString refusal = QStringLiteral("Refused by Conscience: refusing a destructive command.");
    // Only write_file has a scripted refusal, so read_file would run even if the conscience were
    // asked about it. The single entry in conscience.asked is what shows that it was not.
    conscience.refusals.insert(QStringLiteral("write_file"), refusal);
    const ToolRun offered = run({QStringLiteral("write_file"), QStringLiteral("read_file")});

    EXPECT_EQ(call(QStringLiteral("write_file"), QStringLiteral("{\"path\":\"/\"}"), offered), refusal);
    EXPECT_EQ(call(QStringLiteral("read_file"), QStringLiteral("{\"path\":\"/\"}"), offered),
              QStringLiteral("done: read_file"));

    EXPECT_EQ(writeFile->calls(), 0);
    EXPECT_EQ(readFile->calls(), 1);
    // Judged on the argument text as the model wrote it.
    EXPECT_THAT(conscience.asked, ElementsAre(QStringLiteral("write_file {\"path\":\"/\"}")));
    // A refused call still counts as a use.
    EXPECT_THAT(uses.names, ElementsAre(QStringLiteral("write_file"), QStringLiteral("read_file")));
}

TEST_F(ToolDispatcherTest, WhileTheDaemonDrivesTheRunEveryChangingOrOutboundToolAsksAndNoOtherDoes) {
    daemonActive = true;
    const QString mcpName = QStringLiteral("mcp_fs_list");
    const QStringList changing{QStringLiteral("write_file"), QStringLiteral("git_commit"),
                               QStringLiteral("run_command"), QStringLiteral("http_request"),
                               QStringLiteral("remember")};
    const QStringList readOnly{QStringLiteral("read_file"), QStringLiteral("git_status")};
    // Read-only, but what they are given leaves the machine.
    const QStringList outbound{QStringLiteral("web_search"), QStringLiteral("read_url"),
                               QStringLiteral("fetch_json")};
    for (const QString& name : changing + readOnly + outbound) {
        tool(name);
    }
    const ToolRun offered =
        run(changing + readOnly + outbound, {{mcpName, {QStringLiteral("fs"), QStringLiteral("list")}}});
    // Has no "path", so ScriptedGate derives no writes and the approval texts carry no line about
    // written places.
    const QString arguments = QStringLiteral("{\"x\":1}");

    // Eleven calls in all: five changing, two read-only, three outbound and one MCP call. All of
    // them reach the gate, but only nine ask for approval, as the read-only pair does not.
    for (const QString& name : changing + readOnly + outbound + QStringList{mcpName}) {
        call(name, arguments, offered);
    }

    QStringList expected;
    // Follows the order of the calls above with the read-only names left out, since the comparison
    // below is on the exact sequence.
    for (const QString& name : changing + outbound) {
        expected.append(name + QStringLiteral(": ") + arguments);
    }
    // The MCP tool named by its server and its own name.
    expected.append(mcpName + QStringLiteral(": ") + arguments +
                    QStringLiteral("\ncalls: the tool list of the MCP server fs"));
    EXPECT_EQ(approver.asked, expected);
    EXPECT_THAT(approver.timeouts, ::testing::Each(Clock::Duration(120s)));
    // The one gate judges every call, in daemon runs too, and knows it is one.
    EXPECT_EQ(gate.judged.size(), (changing + readOnly + outbound).size() + 1);
    EXPECT_THAT(gate.daemonRuns, ::testing::Each(true));
}

TEST_F(ToolDispatcherTest, ADeniedDaemonApprovalAnswersWithTheDenialAndTheToolNeverRuns) {
    daemonActive = true;
    // The same call is made twice, denied and then approved. The second one runs, so a denial
    // holds for a single call and is not remembered.
    approver.answers = {false, true};
    const auto gitCommit = tool(QStringLiteral("git_commit"));
    const ToolRun offered = run({QStringLiteral("git_commit")});

    EXPECT_EQ(call(QStringLiteral("git_commit"), QStringLiteral("{\"message\":\"m\"}"), offered),
              QStringLiteral("Autonomous action denied by user: git_commit"));
    EXPECT_EQ(gitCommit->calls(), 0);
    EXPECT_EQ(call(QStringLiteral("git_commit"), QStringLiteral("{\"message\":\"m\"}"), offered),
              QStringLiteral("done: git_commit"));
}

TEST_F(ToolDispatcherTest, TheDaemonApprovalShowsTheFirst200CharactersOfTheArguments) {
    daemonActive = true;
    tool(QStringLiteral("git_commit"));
    // The fixed part is 14 characters, 12 before the placeholder and 2 after it, so 236 letters
    // make 250. The assertion below guards that sum, because a text of 200 or fewer would not show
    // any cut.
    const QString arguments = QStringLiteral("{\"message\":\"%1\"}").arg(QString(236, QLatin1Char('m')));
    ASSERT_EQ(arguments.size(), 250);

    call(QStringLiteral("git_commit"), arguments, run({QStringLiteral("git_commit")}));

    // The cut is plain: 12 characters of prefix and 188 letters, with no closing quote and no mark
    // that something is missing. The limit applies to the arguments alone, without the tool name.
    EXPECT_THAT(approver.asked, ElementsAre(QStringLiteral("git_commit: ") + arguments.left(200)));
}

TEST_F(ToolDispatcherTest, SecretsInTheArgumentsNeverReachAnApprovalText) {
    const QJsonObject arguments = object(R"({"url":"https://api.example.com","method":"POST",
        "headers":{"Authorization":"Bearer sk-live-1"},"body":{"api_key":"sk-live-2","name":"n"}})");
    // The text is passed in Qt's default indented form, yet the check further down finds
    // "Authorization":"•••" without a space after the colon. When something is hidden, the shown
    // text is therefore written anew from the parsed object.
    const QString text = ApprovalText::daemonAction(
        QStringLiteral("http_request"), QString::fromUtf8(QJsonDocument(arguments).toJson()), arguments);

    // The shared prefix covers both values, the one in a header and the one nested in the body.
    EXPECT_FALSE(text.contains(u"sk-live")) << text.toStdString();
    EXPECT_TRUE(text.startsWith(u"http_request: {")) << text.toStdString();
    EXPECT_TRUE(text.contains(u"https://api.example.com")) << text.toStdString();
    // Names stay readable; the values go.
    EXPECT_TRUE(text.contains(u"\"Authorization\":\"•••\"")) << text.toStdString();

    // With nothing to hide, the arguments appear exactly as given.
    const QString plain = QStringLiteral("{\"path\":\"a.txt\"}");
    EXPECT_EQ(ApprovalText::daemonAction(QStringLiteral("write_file"), plain, object(R"({"path":"a.txt"})")),
              QStringLiteral("write_file: ") + plain);
}

TEST_F(ToolDispatcherTest, TheGateJudgesWhatTheCallDoesBeforeItRunsAndItsRefusalIsTheAnswer) {
    const auto writeFile = tool(QStringLiteral("write_file"));
    const ToolRun offered = run({QStringLiteral("write_file")});

    EXPECT_EQ(call(QStringLiteral("write_file"), QStringLiteral("{\"path\":\"SOUL.md\",\"content\":\"x\"}"),
                   offered),
              QStringLiteral("Write to protected file denied: /work/project/SOUL.md"));
    EXPECT_EQ(writeFile->calls(), 0);
    EXPECT_EQ(call(QStringLiteral("write_file"), QStringLiteral("{\"path\":\"notes.md\"}"), offered),
              u"done: write_file");
    EXPECT_EQ(writeFile->calls(), 1);
    // The conscience judged the places the gate found, before the gate judged them.
    EXPECT_THAT(conscience.places, ElementsAre(QStringList{QStringLiteral("/work/project/SOUL.md")},
                                               QStringList{QStringLiteral("/work/project/notes.md")}));
    // Both calls were judged, the denied one included, and each as a call outside a daemon run.
    EXPECT_THAT(gate.daemonRuns, ElementsAre(false, false));
}

// A gate that settles a call at once and one that takes its coroutines give the
// same answers, and the executor is handed what was judged either way.
class ToolDispatcherGateFormTest : public ToolDispatcherTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ToolDispatcherGateFormTest, EitherFormOfTheGateGivesTheSameAnswersAndHandsOnWhatItJudged) {
    gate.settlesAtOnce = GetParam();
    const auto writeFile = tool(QStringLiteral("write_file"));
    const ToolRun offered = run({QStringLiteral("write_file")});
    const QList<ToolCall> calls{
        {QStringLiteral("a"), QStringLiteral("write_file"), QStringLiteral(R"({"path":"SOUL.md"})")},
        {QStringLiteral("b"), QStringLiteral("write_file"), QStringLiteral(R"({"path":"notes.md"})")},
    };

    QCoro::Task<QList<ToolResult>> task = dispatcher.executeToolCallsParallel(calls, offered);
    const QList<ToolResult> results = finished(task);

    ASSERT_EQ(results.size(), 2);
    EXPECT_EQ(results[0].text, QStringLiteral("Write to protected file denied: /work/project/SOUL.md"));
    // The outcome and the executed flag are checked besides the text, as a denial and a tool's own
    // answer are both just text to the model.
    EXPECT_EQ(results[0].outcome, ToolOutcome::denied);
    EXPECT_FALSE(results[0].executed);
    EXPECT_EQ(results[1].text, QStringLiteral("done: write_file"));
    EXPECT_TRUE(results[1].executed);
    // One entry for two calls: the denied one never got to the executor, and the other was handed
    // the absolute path that the gate derived rather than the relative one in its arguments.
    EXPECT_THAT(writeFile->judgedWrites, ElementsAre(QStringList{QStringLiteral("/work/project/notes.md")}));
    EXPECT_THAT(conscience.places, ElementsAre(QStringList{QStringLiteral("/work/project/SOUL.md")},
                                               QStringList{QStringLiteral("/work/project/notes.md")}));
    // Exactly two entries in either form. A dispatcher that ran both forms for one call would
    // leave more.
    EXPECT_THAT(gate.judged, ElementsAre(QStringLiteral("write_file"), QStringLiteral("write_file")));
}

INSTANTIATE_TEST_SUITE_P(Forms, ToolDispatcherGateFormTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "AtOnce" : "InItsCoroutines"; });

TEST_F(ToolDispatcherTest, AConscienceRefusalComesBeforeTheGateAsksAnything) {
    conscience.refusals.insert(QStringLiteral("write_file"), QStringLiteral("Refused by Conscience: no."));
    tool(QStringLiteral("write_file"));

    EXPECT_EQ(call(QStringLiteral("write_file"), QStringLiteral("{\"path\":\"a\"}"),
                   run({QStringLiteral("write_file")})),
              QStringLiteral("Refused by Conscience: no."));
    // Effects are derived before the conscience is asked, because it judges the places they name;
    // the gate's verdict comes only after it. A refusal in between leaves this log filled and
    // judged empty.
    EXPECT_THAT(gate.derived, ElementsAre(QStringLiteral("write_file")));
    EXPECT_THAT(gate.judged, IsEmpty());
}

TEST_F(ToolDispatcherTest, ADaemonRunThatEndsWhileItsApprovalWaitsIsJudgedAsTheRunItHasBecome) {
    daemonActive = true;
    // The flag flips while the request is open and the approver still says yes. The gate then gets
    // the right value only if the dispatcher asks isDaemonRunActive() again after the approval.
    approver.whileAsking = [this] { daemonActive = false; };
    const auto writeFile = tool(QStringLiteral("write_file"));

    EXPECT_EQ(call(QStringLiteral("write_file"), QStringLiteral("{\"path\":\"SOUL.md\"}"),
                   run({QStringLiteral("write_file")})),
              QStringLiteral("Write to protected file denied: /work/project/SOUL.md"));
    // The action text gains a second line naming the absolute path to be written, because the gate
    // derived a write for this call.
    EXPECT_THAT(approver.asked, ElementsAre(QStringLiteral("write_file: {\"path\":\"SOUL.md\"}\nwrites: "
                                                           "/work/project/SOUL.md")));
    EXPECT_THAT(gate.daemonRuns, ElementsAre(false));
    EXPECT_EQ(writeFile->calls(), 0);
}

TEST_F(ToolDispatcherTest, ApprovalsWaitOnTheRunSoStoppingTheRunCanDenyThem) {
    tool(QStringLiteral("git_push"));
    tool(QStringLiteral("write_file"));
    daemonActive = true;
    // In a daemon run this call meets both the approver and the gate; the next one, made with the
    // flag off, meets the gate only. Hence one approver token and two gate tokens below.
    call(QStringLiteral("git_push"), QStringLiteral("{}"), run({QStringLiteral("git_push")}));
    daemonActive = false;
    call(QStringLiteral("write_file"), QStringLiteral("{\"path\":\"a\"}"),
         run({QStringLiteral("write_file")}));
    ASSERT_EQ(approver.cancellations.size(), 1);
    ASSERT_EQ(gate.cancellations.size(), 2);

    // Both calls have already ended, so this tests only whether the tokens that were handed out
    // belong to the run.
    cancellation.cancel();

    EXPECT_TRUE(approver.cancellations[0].isCancelled());
    EXPECT_TRUE(gate.cancellations[1].isCancelled());
}

TEST_F(ToolDispatcherTest, ACallWaitingWhenItsDispatcherGoesAwayEndsWithAnErrorAndRunsNothing) {
    approver.answerAfter = 10s;
    // A second dispatcher on the same collaborators, so it can be destroyed while the gates, the
    // routes and the clock that the waiting call still uses live on.
    auto shortLived =
        std::make_unique<ToolDispatcher>(routes, mcp, DispatchGates{uses, conscience, approver, gate}, clock);
    const auto gitPush = tool(QStringLiteral("git_push"));
    daemonActive = true;

    // Starts at once and suspends in the approver's ten-second wait, so the dispatcher is
    // destroyed in the middle of a call.
    QCoro::Task<QString> waiting =
        shortLived->executeToolCall(QStringLiteral("git_push"), QString(), run({QStringLiteral("git_push")}));
    shortLived.reset();
    clock.advance(10s); // approved, too late

    // The approver's answer is yes, so the error comes from the call noticing on waking that its
    // dispatcher is gone. Only the prefix is checked, not the wording.
    EXPECT_TRUE(finished(waiting).startsWith(u"Error: "));
    EXPECT_EQ(gitPush->calls(), 0);
}

// --- Several calls --------------------------------------------------------------

// Every answer says how the call ended, from whoever knew: the run's offer, the
// conscience, the daemon's approval and the gate stand in for the tool; the
// tool's own answer is judged by its form unless the executor said more.
TEST_F(ToolDispatcherTest, EveryAnswerCarriesHowTheCallEnded) {
    tool(QStringLiteral("write_file"));
    tool(QStringLiteral("read_file"), {QStringLiteral("Error: no such file")});
    tool(QStringLiteral("git_commit"));
    conscience.refusals.insert(QStringLiteral("git_commit"), QStringLiteral("Refused by your values"));
    const ToolRun offered =
        run({QStringLiteral("write_file"), QStringLiteral("read_file"), QStringLiteral("git_commit")});
    // Six ways to end: a runs, b is denied by the gate, c runs but its answer begins with
    // "Error:", d was not offered, e does not parse and f is refused by the conscience.
    const QList<ToolCall> calls{
        {QStringLiteral("a"), QStringLiteral("write_file"), QStringLiteral(R"({"path":"notes.md"})")},
        {QStringLiteral("b"), QStringLiteral("write_file"), QStringLiteral(R"({"path":"SOUL.md"})")},
        {QStringLiteral("c"), QStringLiteral("read_file"), QStringLiteral("{}")},
        {QStringLiteral("d"), QStringLiteral("fetch_json"), QStringLiteral("{}")},
        {QStringLiteral("e"), QStringLiteral("write_file"), QStringLiteral("not json")},
        {QStringLiteral("f"), QStringLiteral("git_commit"), QStringLiteral("{}")},
    };
    QCoro::Task<QList<ToolResult>> all = dispatcher.executeToolCallsParallel(calls, offered);
    QList<std::optional<ToolOutcome>> outcomes;
    for (const ToolResult& result : finished(all)) {
        outcomes.append(result.outcome);
    }
    // The outcomes keep three kinds of ending without success apart: denied for the gate's denial,
    // refused for the offer check and the conscience, and failed for a tool's error or arguments
    // that cannot be parsed.
    EXPECT_THAT(outcomes, ElementsAre(ToolOutcome::succeeded, ToolOutcome::denied, ToolOutcome::failed,
                                      ToolOutcome::refused, ToolOutcome::failed, ToolOutcome::refused));
}

TEST_F(ToolDispatcherTest, ResultsComeInCallOrderWhateverOrderTheCallsFinishIn) {
    // The waits shrink from call to call, so the finishing order is the exact reverse of the call
    // order and the two cannot be mixed up.
    tool(QStringLiteral("read_file"), {QStringLiteral("slow")}, 30ms);
    tool(QStringLiteral("fetch_json"), {QStringLiteral("middle")}, 20ms);
    tool(QStringLiteral("git_log"), {QStringLiteral("fast")}, 10ms);
    const QList<ToolCall> calls{{QStringLiteral("a"), QStringLiteral("read_file"), QStringLiteral("{}")},
                                {QStringLiteral("b"), QStringLiteral("fetch_json"), QStringLiteral("{}")},
                                {QStringLiteral("c"), QStringLiteral("git_log"), QStringLiteral("{}")}};

    QCoro::Task<QList<ToolResult>> all = dispatcher.executeToolCallsParallel(
        calls, run({QStringLiteral("read_file"), QStringLiteral("fetch_json"), QStringLiteral("git_log")}));
    // All three run at once: the whole turn takes as long as its slowest call.
    clock.advance(30ms);

    EXPECT_THAT(texts(finished(all)),
                ElementsAre(QStringLiteral("slow"), QStringLiteral("middle"), QStringLiteral("fast")));
    EXPECT_THAT(finishOrder, ElementsAre(QStringLiteral("git_log"), QStringLiteral("fetch_json"),
                                         QStringLiteral("read_file")));
}

TEST_F(ToolDispatcherTest, EveryCallOfATurnRunsOnceEvenWhenTwoShareAnIdAndNoCallsRunNothing) {
    const auto readFile = tool(QStringLiteral("read_file"));
    const ToolRun offered = run({QStringLiteral("read_file")});

    QCoro::Task<QList<ToolResult>> none = dispatcher.executeToolCallsParallel({}, offered);
    EXPECT_THAT(finished(none), IsEmpty());
    EXPECT_THAT(uses.names, IsEmpty());

    QCoro::Task<QList<ToolResult>> one = dispatcher.executeToolCallsParallel(
        {{QStringLiteral("x"), QStringLiteral("read_file"), QStringLiteral("{\"path\":\"a\"}")}}, offered);
    EXPECT_THAT(texts(finished(one)), ElementsAre(QStringLiteral("done: read_file")));

    // Both calls carry the id x, but only the first names an offered tool. Results matched by id
    // would mix up the two answers; matched by position they stay apart.
    QCoro::Task<QList<ToolResult>> twins = dispatcher.executeToolCallsParallel(
        {{QStringLiteral("x"), QStringLiteral("read_file"), QStringLiteral("{\"path\":\"b\"}")},
         {QStringLiteral("x"), QStringLiteral("nope"), QStringLiteral("{}")}},
        offered);
    EXPECT_THAT(texts(finished(twins)),
                ElementsAre(QStringLiteral("done: read_file"),
                            QStringLiteral("Error: the tool 'nope' is not available in this run.")));
    // One entry each for a and b across the whole test: no call was repeated, and the refused twin
    // did not reach the executor.
    EXPECT_THAT(readFile->received, ElementsAre(object(R"({"path":"a"})"), object(R"({"path":"b"})")));
}

// A turn of hundreds of calls starts them a few dozen at a time, with a turn of
// the event loop between (the window answers meanwhile), and still answers
// every call in call order. A dispatcher gone between two such turns starts
// nothing more: the calls it had not started get no answer.
TEST_F(ToolDispatcherTest, AHugeTurnLetsTheEventLoopInBetweenItsStarts) {
    const auto readFile = tool(QStringLiteral("read_file"));
    const ToolRun offered = run({QStringLiteral("read_file")});
    QList<ToolCall> calls;
    for (int i = 0; i < 300; ++i) {
        calls.append(
            {QString::number(i), QStringLiteral("read_file"), QStringLiteral("{\"path\":\"%1.md\"}").arg(i)});
    }
    // Stays at -1 if the timer never fires, which the check for more than zero below would then
    // catch.
    qsizetype startedWhenTheLoopRan = -1;
    // A zero timer fires on the next pass of the event loop, so it records how many calls had
    // started when the loop first got control.
    QTimer::singleShot(0, [&] { startedWhenTheLoopRan = readFile->calls(); });
    QCoro::Task<QList<ToolResult>> all = dispatcher.executeToolCallsParallel(calls, offered);
    // The first batch starts inside the dispatch call itself, before any event is processed.
    EXPECT_GT(readFile->calls(), 0);
    EXPECT_LT(readFile->calls(), 300) << "the starts wait for the event loop";
    // The bound turns a dispatch that stalls into a failed check instead of an endless loop.
    for (int turn = 0; turn < 20 && !all.isReady(); ++turn) {
        QCoreApplication::processEvents();
    }
    EXPECT_GT(startedWhenTheLoopRan, 0);
    EXPECT_LT(startedWhenTheLoopRan, 300);
    const QList<ToolResult> results = finished(all);
    ASSERT_EQ(results.size(), 300);
    EXPECT_EQ(readFile->calls(), 300);
    // The executor never waits here, so the order of received is the order of the starts, and that
    // has to match the call order across batches too.
    for (qsizetype i = 0; i < 300; ++i) {
        EXPECT_EQ(readFile->received[i],
                  object(QStringLiteral("{\"path\":\"%1.md\"}").arg(i).toUtf8().constData()));
    }

    auto shortLived =
        std::make_unique<ToolDispatcher>(routes, mcp, DispatchGates{uses, conscience, approver, gate}, clock);
    QCoro::Task<QList<ToolResult>> cut = shortLived->executeToolCallsParallel(calls, offered);
    // Includes the 300 calls of the first part, so only the comparison with the count after the
    // reset means anything.
    const qsizetype before = readFile->calls();
    shortLived.reset();
    // Lets the suspended dispatch wake up and find its dispatcher gone. The task must then finish
    // by itself, which the next line asserts before the result is taken.
    QCoreApplication::processEvents();
    ASSERT_TRUE(cut.isReady());
    const QList<ToolResult> started = QCoro::waitFor(cut);
    // The list holds answers only for the calls that were started; the rest are left out, not
    // filled with placeholders.
    EXPECT_GT(started.size(), 0);
    EXPECT_LT(started.size(), 300);
    EXPECT_EQ(readFile->calls(), before) << "nothing starts once the dispatcher is gone";
}

// --- Retries ------------------------------------------------------------------

TEST_F(ToolDispatcherTest, ATransientFailureOfAReadOnlyToolIsTriedTwiceMoreAfter200And500Milliseconds) {
    const auto fetch = tool(QStringLiteral("fetch_json"),
                            {QStringLiteral("Error: connection refused"), QStringLiteral("Error: HTTP 503"),
                             QStringLiteral("Error: timeout, still")});

    QCoro::Task<QString> retried = dispatcher.executeToolCallWithRetry(
        QStringLiteral("fetch_json"), QStringLiteral("{}"), run({QStringLiteral("fetch_json")}));
    // Stopping 1 ms short of each delay and then stepping over it pins the delay from both sides.
    // The second wait counts from the second attempt, so the attempts start at 0, 200 and 200 +
    // 500 = 700 ms.
    clock.advance(199ms);
    EXPECT_EQ(fetch->calls(), 1);
    clock.advance(1ms);
    EXPECT_EQ(fetch->calls(), 2);
    clock.advance(499ms);
    EXPECT_EQ(fetch->calls(), 2);
    clock.advance(1ms);

    // The third answer stands, transient or not.
    EXPECT_EQ(finished(retried), QStringLiteral("Error: timeout, still"));
    EXPECT_THAT(fetch->startedAt,
                ElementsAre(Clock::Duration(0), Clock::Duration(200ms), Clock::Duration(700ms)));
    // No wait is left behind after the third attempt, so a fourth is not on its way.
    EXPECT_EQ(clock.pendingTimerCount(), 0);
    // Every attempt is a whole dispatch.
    EXPECT_EQ(uses.names.size(), 3);
}

TEST_F(ToolDispatcherTest, AnAnswerAfterATransientFailureReplacesIt) {
    tool(QStringLiteral("web_search"),
         {QStringLiteral("Error: ECONNRESET"), QStringLiteral("three results")});

    QCoro::Task<QString> retried = dispatcher.executeToolCallWithRetry(
        QStringLiteral("web_search"), QStringLiteral("{}"), run({QStringLiteral("web_search")}));
    // Just enough for the second attempt. As the clock does not move again, the task being
    // finished also shows that a success ends the retries at once.
    clock.advance(200ms);

    EXPECT_EQ(finished(retried), QStringLiteral("three results"));
}

struct NoRetryCase {
    const char* label;
    const char* tool;
    const char* answer;
};

void PrintTo(const NoRetryCase& c, std::ostream* out) {
    *out << c.label;
}

class ToolDispatcherNoRetryTest : public ToolDispatcherTest,
                                  public ::testing::WithParamInterface<NoRetryCase> {};

TEST_P(ToolDispatcherNoRetryTest, TheFirstAnswerStands) {
    const NoRetryCase& c = GetParam();
    const QString name = QString::fromLatin1(c.tool);
    // The second answer exists only to give a retry away: it would replace the first one and break
    // the comparison.
    const auto executor = tool(name, {QString::fromUtf8(c.answer), QStringLiteral("second answer")});

    QCoro::Task<QString> once = dispatcher.executeToolCallWithRetry(name, QStringLiteral("{}"), run({name}));
    // Far beyond the 700 ms at which a last attempt would start, so a wrongly scheduled retry
    // would have run by now.
    clock.advance(10s);

    EXPECT_EQ(finished(once), QString::fromUtf8(c.answer));
    EXPECT_EQ(executor->calls(), 1);
}

// The last two answers begin with "Error:" just as a transient failure does, so there it is the
// kind of tool that rules out a retry. In the first three it is the text of the answer.
INSTANTIATE_TEST_SUITE_P(
    Answers, ToolDispatcherNoRetryTest,
    ::testing::Values(
        // Success that merely talks about a failure.
        NoRetryCase{"successMentioningTimeout", "read_file", "timeout = 30 # network socket settings"},
        NoRetryCase{"successQuotingAFailure", "grep_search", "log.txt:3: Error: connection refused"},
        NoRetryCase{"permanentFailure", "read_file", "ERROR: permission denied"},
        // A changing tool may have done part of its work before it failed.
        NoRetryCase{"changingTool", "vercel_deploy", "Error: 502 Bad Gateway"},
        NoRetryCase{"writingTool", "write_file", "Error: network volume temporarily unavailable"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(ToolDispatcherTest, AStoppedRunStartsNoFurtherAttempt) {
    const auto fetch = tool(QStringLiteral("fetch_json"), {QStringLiteral("Error: network is unreachable")});

    QCoro::Task<QString> waiting = dispatcher.executeToolCallWithRetry(
        QStringLiteral("fetch_json"), QStringLiteral("{}"), run({QStringLiteral("fetch_json")}));
    // Halfway through the first 200 ms delay, so the cancellation meets a call that is asleep
    // between two attempts.
    clock.advance(100ms);
    cancellation.cancel();
    // Ends without more time passing: finished() processes the wake-up that the cancellation
    // posted, and the failure already in hand becomes the answer.
    EXPECT_EQ(finished(waiting), QStringLiteral("Error: network is unreachable"));

    // Already stopped: no wait at all.
    QCoro::Task<QString> stopped = dispatcher.executeToolCallWithRetry(
        QStringLiteral("fetch_json"), QStringLiteral("{}"), run({QStringLiteral("fetch_json")}));
    EXPECT_EQ(finished(stopped), QStringLiteral("Error: network is unreachable"));

    clock.advance(10s);
    // One attempt from each of the two dispatches. A cancelled run still makes its first attempt
    // here; only the further ones are dropped.
    EXPECT_EQ(fetch->calls(), 2);
    // The interrupted sleep took its timer with it, so nothing fires later for a run that has been
    // stopped.
    EXPECT_EQ(clock.pendingTimerCount(), 0);
}

TEST(ToolRetry, ATransientFailureBeginsWithErrorAndNamesAPassingCauseInAnyLetterCase) {
    // The text must begin with "Error" and a colon in any letter case, which "Errors: timeout"
    // misses by one letter, and it must name a passing cause: HTTP 429 counts and HTTP 404 does
    // not. An empty answer is no failure.
    const std::pair<const char*, bool> cases[] = {
        {"Error: connection refused", true},
        {"Error: ENOENT: no such file or directory", true},
        {"error: Socket hang up", true},
        {"ERROR: HTTP 429 Too Many Requests", true},
        {"Error: Try again later", true},
        {"Error: permission denied", false},
        {"Error: HTTP 404", false},
        {"Request timeout was raised to 60 s", false},
        {"Errors: timeout", false},
        {"Refused by Conscience: refusing a destructive command.", false},
        {"", false},
    };
    for (const auto& [text, transient] : cases) {
        EXPECT_EQ(ToolRetry::isTransientToolError(QString::fromUtf8(text)), transient) << text;
    }
}

} // namespace
} // namespace tolva
