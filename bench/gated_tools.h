#pragma once

#include "bench_application.h"
#include "bench_gate.h"
#include "os/clock.h"
#include "tools/dispatch/tool_dispatcher.h"
#include "tools/exec/process_runner.h"
#include "tools/exec/workspace_file_tools.h"
#include "tools/gate/tool_gate.h"
#include "tools/tool_definitions.h"

#include <QCoroTask>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace tolva::bench {

// The workspace file tools as a run of the application reaches them: offered to
// the model, called with the argument text a model sends, judged once by the
// dispatcher's gate under a policy of its own (whose prompts deny) and run by
// the executors the application routes them to, on `project`.
class GatedTools {
public:
    explicit GatedTools(const QString& project)
        : gate_(ToolGate::Services{
              .programs = {.approver = std::make_shared<NoPrompts>(),
                           .policyPath = policy_.filePath(QStringLiteral("policy.json"))}}),
          dispatcher_(routes_, McpToolCaller::none(), DispatchGates{.gate = gate_}, Clock::system()) {
        ensureApplication();
        registerWorkspaceFileTools(routes_, std::make_shared<ProcessRunner>());
        for (const QJsonValue& definition : ToolDefinitions::allTools()) {
            const std::optional<QString> name = ToolDefinitions::toolName(definition.toObject());
            if (name && routes_.find(*name)) {
                run_.offered.addBuiltIn(definition.toObject(), *name);
            }
        }
        run_.context.workingDirectory = project;
    }

    // The text the model is given for the call.
    QString call(const QString& tool, const QJsonObject& arguments) {
        const QString text = QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact));
        return QCoro::waitFor(dispatcher_.executeToolCallWithRetry(tool, text, run_));
    }

private:
    QTemporaryDir policy_;
    ToolRoutingTable routes_;
    ToolGate gate_;
    ToolDispatcher dispatcher_;
    ToolRun run_;
};

} // namespace tolva::bench
