#pragma once

#include "tools/dispatch/tool_routing_table.h"
#include "tools/exec/process_runner.h"
#include "tools/tool_executor.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace tolva {

// ast_parse: the syntax tree of one file by its extension: the Swift compiler's
// parse dump, acorn for JavaScript and TypeScript (through npx --no-install, and
// only where it is installed), Python's ast module; 100 lines, or 3000 characters
// of the Python dump.
class AstParseExecutor final : public ToolExecutor {
public:
    explicit AstParseExecutor(std::shared_ptr<const ProcessRunner> runner) : runner_(std::move(runner)) {}
    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override;

private:
    std::shared_ptr<const ProcessRunner> runner_;
};

// find_references: grep's numbered lines in the project's source files that match
// the symbol (a basic regular expression, case-sensitive); 50 lines. The symbol is
// given to grep as the value of -e, so one that begins with "-" stays a pattern.
class FindReferencesExecutor final : public ToolExecutor {
public:
    explicit FindReferencesExecutor(std::shared_ptr<const ProcessRunner> runner) : runner_(std::move(runner)) {}
    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override;

private:
    std::shared_ptr<const ProcessRunner> runner_;
};

// type_check and dependency_graph: the command of the first project marker the
// folder holds, run in it.
class ProjectMarkerCommandExecutor final : public ToolExecutor {
public:
    struct Row {
        QString marker;
        // Run through npx --no-install (a node package's program), or directly.
        bool throughNpx = false;
        QString program;
        // Names the program "$1".
        QString script;
        int timeoutSeconds = 0;
    };
    ProjectMarkerCommandExecutor(std::shared_ptr<const ProcessRunner> runner, QList<Row> rows, QString noMarkerText)
        : runner_(std::move(runner)), rows_(std::move(rows)), noMarkerText_(std::move(noMarkerText)) {}
    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override;

    static QList<Row> typeCheckRows();
    static QList<Row> dependencyGraphRows();

private:
    std::shared_ptr<const ProcessRunner> runner_;
    QList<Row> rows_;
    QString noMarkerText_;
};

// code_complexity: CodeComplexity's report of one file, read in-process.
class CodeComplexityExecutor final : public ToolExecutor {
public:
    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override;
};

// Serves ast_parse, find_references, type_check, dependency_graph and
// code_complexity in `table`. Gives the names that were already served and so kept
// their executors.
QStringList registerCodeIntelligenceTools(ToolRoutingTable& table, std::shared_ptr<const ProcessRunner> runner);

} // namespace tolva
