#pragma once

#include "core/conversation.h"
#include "os/clock.h"
#include "tools/dispatch/dispatch_gates.h"
#include "tools/dispatch/mcp_tool_caller.h"
#include "tools/dispatch/tool_routing_table.h"
#include "tools/dispatch/tool_run.h"
#include "tools/tool_result.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <expected>
#include <memory>
#include <optional>

namespace tolva {

// Turns the model's tool calls into result texts. One call: parse the argument
// text, record the tool's use, refuse a name the run did not offer and a path
// argument that holds a control character (U+0000 to U+001F), work out what the
// call would do (the gate's effects: programs, writes, reads, requests), stop
// what the gate refuses from those alone before anyone is asked, pass the gates
// of a changing call (conscience, then the daemon's approval while the
// autonomous daemon drives the run), have the gate judge those effects under the
// user's policy, asking where it says so, then route the call by its exact name
// to its executor, with what was judged, or, for an offered MCP tool, to that
// tool's server. Nothing throws: every refusal and failure is a result text,
// and every result says how the call ended (ToolOutcome).
//
// GUI thread only. Calls interleave only where they wait. The routing table, the
// MCP caller, the gates and the clock must outlive the dispatcher; a call still
// waiting when the dispatcher goes away ends with an error text.
class ToolDispatcher {
public:
    static constexpr Clock::Duration kApprovalTimeout = std::chrono::seconds(120);

    ToolDispatcher(const ToolRoutingTable& routes, McpToolCaller& mcp, DispatchGates gates, Clock& clock);
    ToolDispatcher(const ToolDispatcher&) = delete;
    ToolDispatcher& operator=(const ToolDispatcher&) = delete;

    // One result per call, in the order of the calls, whatever order they finish
    // in, each with what may be kept of it. All calls start together, each
    // retried as below. A call's id only names the row its progress goes to.
    QCoro::Task<QList<ToolResult>> executeToolCallsParallel(QList<ToolCall> calls, ToolRun run);
    // Runs a call again, at most twice, after 0.2 s and 0.5 s, while it fails
    // transiently and its tool is read-only. A cancelled run starts no further
    // attempt: its last result stands. The text the model is given.
    QCoro::Task<QString> executeToolCallWithRetry(QString name, QString argumentsText, ToolRun run);
    // One dispatch, as described above: the text the model is given.
    QCoro::Task<QString> executeToolCall(QString name, QString argumentsText, ToolRun run);

    // The argument text as a JSON object. An empty or blank text is the empty
    // object (some providers send nothing for a tool without parameters); any
    // other text that is not a JSON object gives nothing.
    static std::optional<QJsonObject> parseArguments(const QString& argumentsText);

private:
    // Its caller holds what it hands in until the task has finished.
    QCoro::Task<ToolResult> dispatchWithRetry(const QString& name, const QString& argumentsText,
                                              const ToolRun& run);
    // The run as one call of it sees it: its progress goes to that call's row.
    static ToolRun forCall(const ToolRun& run, const ToolCall& call);
    // One dispatch of the call whose argument text parsed to `arguments` (nothing:
    // it did not parse); its answer may still lack an outcome. Its caller awaits
    // it at once and holds what it is handed until then.
    QCoro::Task<ToolResult> dispatch(const QString& name, const QString& argumentsText,
                                     const std::optional<QJsonObject>& arguments, const ToolRun& run);
    // Where an offered call goes: its built-in executor, or its MCP server's tool.
    struct Route {
        ToolExecutor* executor = nullptr;
        std::optional<McpToolRoute> mcp;
    };
    // The route of a call the run may make, or the answer that refuses it before
    // any gate; the call's use is recorded either way.
    std::expected<Route, ToolResult> route(const QString& name, const QString& argumentsText,
                                           const QJsonObject& arguments, const ToolRun& run) const;

    const ToolRoutingTable& routes_;
    McpToolCaller& mcp_;
    DispatchGates gates_;
    Clock& clock_;
    // Suspended calls hold a weak copy, to tell whether the dispatcher is still there.
    std::shared_ptr<const bool> alive_ = std::make_shared<const bool>(true);
};

} // namespace tolva
