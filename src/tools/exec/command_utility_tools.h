#pragma once

#include "tools/dispatch/tool_routing_table.h"
#include "tools/exec/process_runner.h"
#include "tools/tool_executor.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace tolva {

// The utilities that hand their work to a host program, each answering with the
// shell runner's text. Values from the call reach the programs only as the
// line's parameters, never as script or program source.

// yaml_parse: the document of "path", else of "yaml", loaded with a safe loader
// and printed back as YAML by python3, else ruby. A "yaml" text is written to a
// file of its own in the private temporary folder, removed once the call ends.
class YamlParseExecutor final : public ToolExecutor {
public:
    static constexpr int kTimeoutSeconds = 5;
    explicit YamlParseExecutor(std::shared_ptr<const ProcessRunner> runner) : runner_(std::move(runner)) {}
    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override;

private:
    std::shared_ptr<const ProcessRunner> runner_;
};

// diff_files: diff's normal output for two files; none when they are equal. A
// file that is missing or cannot be read is named in an error instead, so a
// failed comparison never reads like equal files.
class DiffFilesExecutor final : public ToolExecutor {
public:
    static constexpr int kTimeoutSeconds = 10;
    explicit DiffFilesExecutor(std::shared_ptr<const ProcessRunner> runner) : runner_(std::move(runner)) {}
    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override;

private:
    std::shared_ptr<const ProcessRunner> runner_;
};

// calculate: the expression on the standard input of `bc -l`; only when bc fails,
// python3's literal evaluation of it.
class CalculateExecutor final : public ToolExecutor {
public:
    static constexpr int kTimeoutSeconds = 5;
    explicit CalculateExecutor(std::shared_ptr<const ProcessRunner> runner) : runner_(std::move(runner)) {}
    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override;

private:
    std::shared_ptr<const ProcessRunner> runner_;
};

// get_process_info: ps's line of id, parent, state and command line for "pid",
// under its header; "Process not found" after it when ps finds none.
class ProcessInfoExecutor final : public ToolExecutor {
public:
    static constexpr int kTimeoutSeconds = 5;
    explicit ProcessInfoExecutor(std::shared_ptr<const ProcessRunner> runner) : runner_(std::move(runner)) {}
    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override;

private:
    std::shared_ptr<const ProcessRunner> runner_;
};

// Serves yaml_parse, diff_files, calculate and get_process_info; gives the names
// that kept an earlier executor.
QStringList registerCommandUtilityTools(ToolRoutingTable& table, std::shared_ptr<const ProcessRunner> runner);

} // namespace tolva
