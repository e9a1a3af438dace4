#pragma once

#include "core/exec_approvals.h"
#include "os/clock.h"
#include "support/qt_printers.h"
#include "support/temporary_home.h"
#include "tools/dispatch/tool_dispatcher.h"
#include "tools/exec/guarded_command_runner.h"
#include "tools/exec/tool_harness.h"
#include "tools/exec/tool_routing.h"
#include "tools/gate/tool_gate.h"
#include "tools/tool_definitions.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace tolva::test {

// Answers every prompt with one answer and keeps what it was asked and recorded.
class RecordingApprover final : public SystemRunApprover {
public:
    QCoro::Task<SystemRunApprovalResponse> request(QString command, QString, SystemRunApprovalOffers,
                                                   CancellationToken) override {
        prompts.append(command);
        co_return answer;
    }
    void record(SystemRunHistoryEntry entry) override { history.append(std::move(entry)); }

    // The command each prompt leads with, before where it runs and how.
    QStringList commandLines() const {
        QStringList lines;
        for (const QString& prompt : prompts) {
            lines.append(prompt.section(u'\n', 0, 0));
        }
        return lines;
    }

    SystemRunApprovalResponse answer = SystemRunApprovalResponse::deny;
    QStringList prompts;
    QList<SystemRunHistoryEntry> history;
};

// A temporary home and project with every tool served as the application installs
// them (guarded command lines included), called by name without a model: call()
// runs the executor alone, as the dispatcher hands it a call; gated() sends the
// call through the dispatcher and the application's gate, with this harness's
// policy file and approver.
class DeveloperToolHarness : public TemporaryProject {
public:
    DeveloperToolHarness() {
        installToolRoutes(
            table_,
            ToolRouteServices{
                .runner = std::make_shared<ProcessRunner>(),
                .guardedCommands = GuardedCommandServices{.runner = std::make_shared<GuardedCommandRunner>()},
            });
        for (const QJsonValue& definition : ToolDefinitions::allTools()) {
            offered_.addBuiltIn(definition.toObject(), *ToolDefinitions::toolName(definition.toObject()));
        }
    }

    QString call(const QString& tool, const QJsonObject& arguments = {},
                 std::optional<QString> folder = {}) const {
        return callTool(table_, tool, arguments, folder.value_or(root()));
    }

    QString gated(const QString& tool, const QJsonObject& arguments = {},
                  std::optional<QString> folder = {}) {
        ToolRun run;
        run.offered = offered_;
        run.context.workingDirectory = folder.value_or(root());
        const QString text = QString::fromUtf8(QJsonDocument(arguments).toJson(QJsonDocument::Compact));
        return withoutConfinedNote(QCoro::waitFor(dispatcher_.executeToolCall(tool, text, run)));
    }

    bool exists(const QString& relative) const { return QFileInfo(path(relative)).exists(); }

    void writePolicy(ExecSecurityLevel level) const {
        ASSERT_TRUE(ExecApprovalsStorage::save({.security = level, .askOnMiss = true}, policyPath()));
    }
    QString policyPath() const { return home_.file(QStringLiteral("exec-approvals.json")); }

    const ToolRoutingTable& table() const { return table_; }
    TemporaryHome& home() { return home_; }

    std::shared_ptr<RecordingApprover> approver = std::make_shared<RecordingApprover>();

private:
    TemporaryHome home_;
    ToolRoutingTable table_;
    OfferedTools offered_;
    ToolGate gate_{ToolGate::Services{.programs = {.approver = approver, .policyPath = policyPath()}}};
    ToolDispatcher dispatcher_{table_, McpToolCaller::none(), DispatchGates{.gate = gate_}, Clock::system()};
};

// Sets PATH for the life of the object, so a test decides which programs the
// tools find there.
class ScopedSearchPath {
public:
    explicit ScopedSearchPath(const QString& path) : saved_(qgetenv("PATH")) {
        qputenv("PATH", path.toLocal8Bit());
    }
    ~ScopedSearchPath() { qputenv("PATH", saved_); }
    ScopedSearchPath(const ScopedSearchPath&) = delete;
    ScopedSearchPath& operator=(const ScopedSearchPath&) = delete;

private:
    QByteArray saved_;
};

} // namespace tolva::test
