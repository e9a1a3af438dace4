#pragma once

#include "core/exec_approvals.h"
#include "support/qt_printers.h"
#include "support/temporary_home.h"
#include "tools/exec/guarded_command_runner.h"
#include "tools/exec/tool_routing.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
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
    QCoro::Task<SystemRunApprovalResponse> request(QString command, QString, bool, CancellationToken) override {
        prompts.append(command);
        co_return answer;
    }
    void record(SystemRunHistoryEntry entry) override { history.append(std::move(entry)); }

    SystemRunApprovalResponse answer = SystemRunApprovalResponse::deny;
    QStringList prompts;
    QList<SystemRunHistoryEntry> history;
};

// A temporary home and project with every tool served as the application installs
// them (guarded command lines included), called by name without a model.
class DeveloperToolHarness {
public:
    DeveloperToolHarness() {
        installToolRoutes(table_, ToolRouteServices{
                                      .runner = std::make_shared<ProcessRunner>(),
                                      .guardedCommands = GuardedCommandServices{.runner = std::make_shared<GuardedCommandRunner>(),
                                                                                .approver = approver,
                                                                                .policyPath = policyPath()},
                                  });
    }

    // The project folder, links resolved, so results compare with real paths.
    QString root() const { return QFileInfo(project_.path()).canonicalFilePath(); }
    QString path(const QString& relative) const { return root() + u'/' + relative; }

    QString call(const QString& tool, const QJsonObject& arguments = {}, std::optional<QString> folder = {}) const {
        ToolExecutor* const executor = table_.find(tool);
        if (!executor) {
            ADD_FAILURE() << "no executor for " << tool.toStdString();
            return {};
        }
        ToolContext context;
        context.workingDirectory = folder.value_or(root());
        return QCoro::waitFor(executor->execute(arguments, context));
    }

    QString write(const QString& relative, const QByteArray& bytes) const {
        const QString file = path(relative);
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly)) << file.toStdString();
        out.write(bytes);
        return file;
    }

    QByteArray read(const QString& relative) const {
        QFile in(path(relative));
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<missing>");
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
    QTemporaryDir project_;
    ToolRoutingTable table_;
};

// Sets PATH for the life of the object, so a test decides which programs the
// tools find there.
class ScopedSearchPath {
public:
    explicit ScopedSearchPath(const QString& path) : saved_(qgetenv("PATH")) { qputenv("PATH", path.toLocal8Bit()); }
    ~ScopedSearchPath() { qputenv("PATH", saved_); }
    ScopedSearchPath(const ScopedSearchPath&) = delete;
    ScopedSearchPath& operator=(const ScopedSearchPath&) = delete;

private:
    QByteArray saved_;
};

// Runs a program to its end in `folder` and gives its standard output.
inline QString runIn(const QString& folder, const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace tolva::test
