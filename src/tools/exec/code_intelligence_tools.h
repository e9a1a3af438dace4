#pragma once

#include "tools/dispatch/tool_routing_table.h"
#include "tools/exec/process_runner.h"
#include "tools/tool_executor.h"

#include <QString>
#include <QStringList>
#include <expected>
#include <memory>
#include <utility>

namespace tolva {

// ast_parse: the syntax tree of one file by its extension: the Swift compiler's
// parse dump, acorn for JavaScript and TypeScript (a node package's program, as
// npx --no-install finds it, and only where it is installed), Python's ast
// module; 100 lines, or 3000 characters of the Python dump. The program is a
// start the dispatcher's gate judges.
class AstParseExecutor final : public ToolExecutor {
public:
    explicit AstParseExecutor(std::shared_ptr<const ProcessRunner> runner) : runner_(std::move(runner)) {}
    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override;
    std::optional<Starts> plannedStarts(const QJsonObject& arguments,
                                        const ToolContext& context) const override;

private:
    std::shared_ptr<const ProcessRunner> runner_;
};

// find_references: grep's numbered lines in the project's source files that match
// the symbol (a basic regular expression, case-sensitive); 50 lines. The symbol is
// given to grep as the value of -e, so one that begins with "-" stays a pattern.
class FindReferencesExecutor final : public ToolExecutor {
public:
    explicit FindReferencesExecutor(std::shared_ptr<const ProcessRunner> runner)
        : runner_(std::move(runner)) {}
    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override;

private:
    std::shared_ptr<const ProcessRunner> runner_;
};

// type_check and dependency_graph: the command of the first project marker the
// folder holds, run in it: a start the dispatcher's gate judges, with what the
// project decides of it (its manifest, its mypy plugins, its toolchain file).
class ProjectMarkerCommandExecutor final : public ToolExecutor {
public:
    struct Row {
        QString marker;
        // A node package's program, found as npx --no-install finds it; else a
        // program of the program-path table.
        bool fromNodeModules = false;
        QString program;
        QStringList arguments;
        // Fixed shell text after the program and its arguments (redirections, a
        // cut through head).
        QString tail;
        int timeoutSeconds = 0;
        // What the project decides of the run, for the approval.
        QString decidedBy = {};
    };
    ProjectMarkerCommandExecutor(std::shared_ptr<const ProcessRunner> runner, QList<Row> rows,
                                 QString noMarkerText)
        : runner_(std::move(runner)), rows_(std::move(rows)), noMarkerText_(std::move(noMarkerText)) {}
    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override;
    std::optional<Starts> plannedStarts(const QJsonObject& arguments,
                                        const ToolContext& context) const override;

    static QList<Row> typeCheckRows();
    static QList<Row> dependencyGraphRows();

private:
    // The row for the call's folder, and the folder; the answer without one.
    std::expected<std::pair<const Row*, QString>, QString> rowFor(const QJsonObject& arguments,
                                                                  const ToolContext& context) const;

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
QStringList registerCodeIntelligenceTools(ToolRoutingTable& table,
                                          std::shared_ptr<const ProcessRunner> runner);

} // namespace tolva
