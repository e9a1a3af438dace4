#include "tools/dispatch/tool_dispatcher.h"

#include "os/event_loop_turn.h"
#include "tools/dispatch/approval_text.h"
#include "tools/dispatch/cancellable_sleep.h"
#include "tools/dispatch/tool_retry.h"
#include "tools/tool_effects.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <algorithm>
#include <array>
#include <vector>

namespace tolva {

namespace {

QString parseFailure() {
    return QStringLiteral("Error: could not parse tool arguments as JSON");
}

QString notOffered(const QString& name) {
    return QStringLiteral("Error: the tool '%1' is not available in this run.").arg(name);
}

QString daemonDenied(const QString& name) {
    return QStringLiteral("Autonomous action denied by user: ") + name;
}

QString abandoned() {
    return QStringLiteral("Error: the tool call was abandoned because the chat it belonged to was closed");
}

const QString kMcpPrefix = QStringLiteral("mcp_");

// How many calls of one turn start in one go before the event loop gets a turn:
// a few milliseconds of judging and starting.
constexpr qsizetype kStartsPerTurn = 64;

// The argument keys under which the tools take file-system paths. No path holds a
// control character, and one that does is read differently by the layers below:
// a NUL ends the name the system sees, so "SOUL.md\u0000x" passes a name check as
// one file and is written as another.
constexpr QStringView kPathKeys[] = {
    u"path",   u"paths", u"directory", u"source",     u"destination", u"output",  u"output_path", u"path_a",
    u"path_b", u"cwd",   u"app_path",  u"dockerfile", u"config",      u"project", u"workspace",
};

// The first C0 control character of a string, or of any string in an array.
std::optional<char16_t> controlCharacterIn(const QJsonValue& value) {
    if (value.isArray()) {
        for (const QJsonValue& element : value.toArray()) {
            if (const auto found = controlCharacterIn(element)) {
                return found;
            }
        }
        return std::nullopt;
    }
    const QString text = value.toString();
    const auto found = std::ranges::find_if(text, [](QChar c) { return c.unicode() < 0x20; });
    return found == text.end() ? std::nullopt : std::optional(found->unicode());
}

// The refusal for the first path argument that holds a C0 control character.
// The arguments are walked rather than looked up key by key: a call has a few,
// and a lookup costs more than a walk; only a key whose value may hold a path
// is read, as reading a key copies it.
std::optional<QString> controlCharacterRefusal(const QJsonObject& arguments) {
    for (auto it = arguments.begin(); it != arguments.end(); ++it) {
        const QJsonValue::Type type = it.value().type();
        if (type != QJsonValue::String && type != QJsonValue::Array) {
            continue;
        }
        const QString key = it.key();
        if (std::ranges::find(kPathKeys, QStringView(key)) == std::end(kPathKeys)) {
            continue;
        }
        if (const auto found = controlCharacterIn(it.value())) {
            return QStringLiteral(
                       "Error: the \"%1\" argument holds the control character U+%2; a path cannot "
                       "contain control characters.")
                .arg(key, QString::number(*found, 16).toUpper().rightJustified(4, u'0'));
        }
    }
    return std::nullopt;
}

// Whether any string the argument text stands for may hold a C0 control
// character: only a raw one or an escape (after a backslash) puts it there. Most
// calls have neither, and are then spared the walk; the text is passed over in
// one sweep without a branch per character.
bool mayHoldControlCharacter(QStringView text) {
    const char16_t* const units = text.utf16();
    char16_t lowest = u' ';
    bool escaped = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        lowest = std::min(lowest, units[i]);
        escaped |= units[i] == u'\\';
    }
    return lowest < u' ' || escaped;
}

// A run that was given no way to tell is not a daemon run.
bool daemonDrives(const ToolRun& run) {
    return run.isDaemonRunActive && run.isDaemonRunActive();
}

} // namespace

ToolDispatcher::ToolDispatcher(const ToolRoutingTable& routes, McpToolCaller& mcp, DispatchGates gates,
                               Clock& clock)
    : routes_(routes), mcp_(mcp), gates_(gates), clock_(clock) {}

std::optional<QJsonObject> ToolDispatcher::parseArguments(const QString& argumentsText) {
    if (std::ranges::all_of(argumentsText, [](QChar c) { return c.isSpace(); })) {
        return QJsonObject();
    }
    // Arguments are mostly short and ASCII, which is its own UTF-8: such a text
    // is handed to the parser from the stack, narrowed in one sweep.
    constexpr qsizetype kOnStack = 1024;
    QByteArray utf8;
    std::array<char, kOnStack> onStack;
    const qsizetype size = argumentsText.size();
    char16_t seen = 0;
    if (size <= kOnStack) {
        const char16_t* const units = QStringView(argumentsText).utf16();
        for (qsizetype i = 0; i < size; ++i) {
            seen |= units[i];
            onStack[std::size_t(i)] = char(units[i]);
        }
    }
    if (size <= kOnStack && seen < 0x80) {
        utf8 = QByteArray::fromRawData(onStack.data(), size);
    } else {
        utf8 = argumentsText.toUtf8();
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(utf8, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    return document.object();
}

QCoro::Task<QList<ToolResult>> ToolDispatcher::executeToolCallsParallel(QList<ToolCall> calls, ToolRun run) {
    if (calls.size() == 1) {
        // One call runs in the caller's own task.
        const ToolCall& call = calls.constFirst();
        const ToolRun one = forCall(run, call);
        ToolResult result = co_await dispatchWithRetry(call.name, call.arguments, one);
        co_return QList<ToolResult>{std::move(result)};
    }
    // Every call starts at once and runs until its first wait; results are taken
    // in call order, which is the order returned whatever the order of completion.
    // Each call's run is held here while its call runs. Starting hundreds of
    // calls at once would freeze the window, so the event loop gets a turn
    // between every few dozen starts.
    std::vector<ToolRun> runs;
    runs.reserve(std::size_t(calls.size()));
    std::vector<QCoro::Task<ToolResult>> running;
    running.reserve(std::size_t(calls.size()));
    const std::weak_ptr<const bool> alive = alive_;
    for (const ToolCall& call : std::as_const(calls)) {
        if (!running.empty() && std::ssize(running) % kStartsPerTurn == 0) {
            co_await nextEventLoopTurn();
            // Gone meanwhile: the calls not started get no result, which a run
            // answers as not run.
            if (alive.expired()) {
                break;
            }
        }
        runs.push_back(forCall(run, call));
        running.push_back(dispatchWithRetry(call.name, call.arguments, runs.back()));
    }
    QList<ToolResult> results;
    results.reserve(calls.size());
    for (const QCoro::Task<ToolResult>& call : running) {
        results.append(co_await call);
    }
    co_return results;
}

ToolRun ToolDispatcher::forCall(const ToolRun& run, const ToolCall& call) {
    ToolRun one = run;
    if (run.showProgress) {
        one.context.progress = [show = run.showProgress, id = call.id](const ToolProgress& progress) {
            show(id, progress);
        };
    }
    return one;
}

QCoro::Task<QString> ToolDispatcher::executeToolCallWithRetry(QString name, QString argumentsText,
                                                              ToolRun run) {
    QCoro::Task<ToolResult> dispatching = dispatchWithRetry(name, argumentsText, run);
    const ToolResult result = co_await dispatching;
    co_return result.text;
}

QCoro::Task<ToolResult> ToolDispatcher::dispatchWithRetry(const QString& name, const QString& argumentsText,
                                                          const ToolRun& run) {
    const std::weak_ptr<const bool> alive = alive_;
    // Parsed once: a retry runs on the very object the first attempt was judged by.
    const std::optional<QJsonObject> arguments = parseArguments(argumentsText);
    ToolResult result = co_await dispatch(name, argumentsText, arguments, run);
    for (std::size_t attempt = 0; attempt < ToolRetry::kDelays.size(); ++attempt) {
        // A stopped run starts nothing new: the user asked for the tools to stop.
        if (alive.expired() || !ToolRetry::mayRetry(name, result.text) ||
            run.context.cancellation.isCancelled()) {
            break;
        }
        co_await sleepUnlessCancelled(clock_, ToolRetry::kDelays[attempt], run.context.cancellation);
        if (alive.expired() || run.context.cancellation.isCancelled()) {
            break;
        }
        result = co_await dispatch(name, argumentsText, arguments, run);
    }
    // What came back without saying how it ended is judged by the executors' common form.
    result.outcome = result.outcomeOrFromText();
    co_return result;
}

QCoro::Task<QString> ToolDispatcher::executeToolCall(QString name, QString argumentsText, ToolRun run) {
    const std::optional<QJsonObject> arguments = parseArguments(argumentsText);
    QCoro::Task<ToolResult> dispatching = dispatch(name, argumentsText, arguments, run);
    const ToolResult result = co_await dispatching;
    co_return result.text;
}

std::expected<ToolDispatcher::Route, ToolResult> ToolDispatcher::route(const QString& name,
                                                                       const QString& argumentsText,
                                                                       const QJsonObject& arguments,
                                                                       const ToolRun& run) const {
    gates_.toolUse.record(name);
    // Only what the run offered may run: a tool the user denied, one left out by an
    // allowlist and a made-up name are all refused here. Resolved before any gate,
    // so nobody is asked to approve a call that cannot run.
    Route route;
    if (run.offered.builtInNames.contains(name)) {
        // A built-in tool is judged from its effect row, so one without a row has
        // nothing the gate could judge it by and never runs.
        if (ToolEffects::entry(name) != nullptr) {
            route.executor = routes_.find(name);
        }
    } else if (const auto offered = run.offered.mcpRoutes.constFind(name);
               offered != run.offered.mcpRoutes.cend()) {
        if (name.startsWith(kMcpPrefix) && !routes_.contains(name)) {
            route.mcp = *offered;
        }
    } else {
        return std::unexpected(ToolResult::refused(notOffered(name)));
    }
    if (!route.executor && !route.mcp) {
        return std::unexpected(ToolResult::refused(unrecognizedToolText(name)));
    }
    // Before any gate: a guard and an executor must see one and the same path.
    if (mayHoldControlCharacter(argumentsText)) {
        if (std::optional<QString> refusal = controlCharacterRefusal(arguments)) {
            return std::unexpected(ToolResult::refused(*std::move(refusal)));
        }
    }
    return route;
}

QCoro::Task<ToolResult> ToolDispatcher::dispatch(const QString& name, const QString& argumentsText,
                                                 const std::optional<QJsonObject>& arguments,
                                                 const ToolRun& run) {
    if (!arguments) {
        co_return ToolResult::ended(parseFailure(), ToolOutcome::failed);
    }
    std::expected<Route, ToolResult> route = this->route(name, argumentsText, *arguments, run);
    if (!route) {
        co_return std::move(route).error();
    }
    const std::weak_ptr<const bool> alive = alive_;
    // Made where the executor will read it: what the gate works out and judges
    // is never copied on the way.
    std::shared_ptr<JudgedCall> call = std::make_shared<JudgedCall>();
    // Looked up once for every step that goes by the tool's effects.
    const ToolEffects::Entry* const entry = ToolEffects::entry(name);
    // What the call would do, before anyone is asked and anything runs.
    if (GateStep<QString> planned =
            gates_.gate.effectsAtOnce(name, entry, *arguments, route->executor, run.context, *call);
        !planned.settled) {
        QCoro::Task<std::expected<JudgedCall, QString>> deriving =
            gates_.gate.effects(name, *arguments, route->executor, run.context);
        std::expected<JudgedCall, QString> effects = co_await deriving;
        if (alive.expired()) {
            co_return ToolResult::ended(abandoned(), ToolOutcome::failed);
        }
        if (!effects) {
            co_return ToolResult::refused(std::move(effects).error());
        }
        *call = *std::move(effects);
    } else if (planned.stop) {
        co_return ToolResult::refused(*std::move(planned.stop));
    }
    if (route->mcp) {
        call->mcpTool = McpToolUse{*route->mcp, *arguments};
    }
    // Nobody is asked about, or told of, what will be refused whatever they say.
    if (std::optional<ToolResult> refused = gates_.gate.refusal(*call, daemonDrives(run))) {
        co_return *std::move(refused);
    }
    const bool changing = !ToolEffects::isReadOnly(entry);
    if (changing) {
        const std::optional<QString> refusal =
            co_await gates_.conscience.refusal(name, argumentsText, call->places, call->placesRead);
        if (alive.expired()) {
            co_return ToolResult::ended(abandoned(), ToolOutcome::failed);
        }
        if (refusal) {
            co_return ToolResult::refused(*refusal);
        }
    }
    // What leaves the machine in an autonomous run is the user's call too.
    if (changing || ToolEffects::sendsOffMachine(name)) {
        if (daemonDrives(run)) {
            const bool approved = co_await gates_.approvals.requestApproval(
                ApprovalText::daemonAction(name, argumentsText, *arguments) + ApprovalText::effects(*call),
                kApprovalTimeout, run.context.cancellation);
            if (alive.expired()) {
                co_return ToolResult::ended(abandoned(), ToolOutcome::failed);
            }
            if (!approved) {
                co_return ToolResult::denied(daemonDenied(name));
            }
        }
    }
    // Asked afresh: a daemon run may have ended while its approval was pending.
    // A gate that says nothing more stopped the call by its policy.
    const auto stopped = [](ToolResult answer) {
        answer.outcome = answer.outcome.value_or(ToolOutcome::refused);
        return answer;
    };
    if (GateStep<ToolResult> verdict =
            gates_.gate.judgeAtOnce(name, entry, *call, run.context, daemonDrives(run));
        !verdict.settled) {
        QCoro::Task<std::expected<JudgedCall, ToolResult>> judging =
            gates_.gate.judge(name, std::move(*call), run.context, daemonDrives(run));
        std::expected<JudgedCall, ToolResult> judged = co_await judging;
        if (alive.expired()) {
            co_return ToolResult::ended(abandoned(), ToolOutcome::failed);
        }
        if (!judged) {
            co_return stopped(std::move(judged).error());
        }
        *call = *std::move(judged);
    } else if (verdict.stop) {
        co_return stopped(*std::move(verdict.stop));
    }
    ToolContext context = run.context;
    context.judged = std::move(call);

    ToolResult answer;
    if (route->executor) {
        answer = co_await route->executor->executeForResult(*arguments, std::move(context));
    } else {
        answer = co_await mcp_.callToolForResult(*route->mcp, name, *arguments, context);
    }
    answer.executed = true;
    co_return answer;
}

} // namespace tolva
