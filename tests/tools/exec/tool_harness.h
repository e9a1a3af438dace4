#pragma once

#include "sandbox/sandbox.h"
#include "support/event_wait.h"
#include "support/qt_printers.h"
#include "tools/dispatch/tool_routing_table.h"
#include "tools/exec/process_runner.h"
#include "tools/exec/workspace_file_tools.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace tolva::test {

// A temporary project folder that tests fill and read.
class TemporaryProject {
public:
    TemporaryProject() = default;
    // A project made from `templatePath` (QTemporaryDir's form): in a temporary
    // home where a confined run must see it, since /tmp is its own there.
    explicit TemporaryProject(const QString& templatePath) : project_(templatePath) {}

    // The project folder, links resolved, so results compare with real paths.
    QString root() const { return QFileInfo(project_.path()).canonicalFilePath(); }
    QString path(const QString& relative) const { return root() + u'/' + relative; }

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

private:
    QTemporaryDir project_;
};

// What a tool answered, without the line a confined run ends with: the tools'
// tests compare what the programs printed, the confinement tests the line.
inline QString withoutConfinedNote(QString answer) {
    CommandConfinement::takeNote(answer);
    return answer;
}

// Calls `tool` from `table` as the dispatcher would, in a run whose project
// folder is `workingDirectory`.
inline QString callTool(const ToolRoutingTable& table, const QString& tool, const QJsonObject& arguments,
                        const QString& workingDirectory) {
    ToolExecutor* const executor = table.find(tool);
    if (!executor) {
        ADD_FAILURE() << "no executor for " << tool.toStdString();
        return {};
    }
    ToolContext context;
    context.workingDirectory = workingDirectory;
    return withoutConfinedNote(QCoro::waitFor(executor->execute(arguments, context)));
}

// A temporary project with the workspace file tools served from a routing table,
// called by name as the dispatcher would, without a model.
class ToolHarness : public TemporaryProject {
public:
    ToolHarness() { registerWorkspaceFileTools(table_, runner_); }

    QString call(const QString& tool, const QJsonObject& arguments) const {
        return callTool(table_, tool, arguments, root());
    }

    // With `workingDirectory` as the run's project folder (empty: none).
    QString callIn(const QString& workingDirectory, const QString& tool, const QJsonObject& arguments) const {
        return callTool(table_, tool, arguments, workingDirectory);
    }

    const ToolRoutingTable& table() const { return table_; }
    // For tests that serve more tools beside the workspace ones.
    ToolRoutingTable& routes() { return table_; }
    std::shared_ptr<ProcessRunner> runner() const { return runner_; }

private:
    std::shared_ptr<ProcessRunner> runner_ = std::make_shared<ProcessRunner>();
    ToolRoutingTable table_;
};

// What a real program prints on standard output, to compare a tool's answer with;
// run in `folder` when one is given.
inline QString programOutput(const QString& program, const QStringList& arguments,
                             const QString& folder = {}) {
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    if (!folder.isEmpty()) {
        process.setWorkingDirectory(folder);
    }
    process.start(program, arguments);
    process.waitForFinished(test::hangBoundMs());
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace tolva::test
