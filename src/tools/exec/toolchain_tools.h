#pragma once

#include "os/clock.h"
#include "tools/dispatch/tool_routing_table.h"
#include "tools/exec/process_runner.h"
#include "tools/tool_executor.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>

namespace tolva {

// xcodebuild: builds, tests, cleans or archives a project or workspace; the first
// 50 lines of standard output, then standard error. A build can take long, so it
// gets half an hour rather than the runner's usual two minutes.
class XcodebuildExecutor final : public ToolExecutor {
public:
    static constexpr Clock::Duration kTimeout = std::chrono::seconds(1800);
    explicit XcodebuildExecutor(std::shared_ptr<const ProcessRunner> runner) : runner_(std::move(runner)) {}
    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override;

private:
    std::shared_ptr<const ProcessRunner> runner_;
};

// xcrun_simctl: one simulator action (list, boot, bootstatus, shutdown, install,
// launch, terminate, app_log, screenshot, delete), each value one argument of
// its own.
class XcrunSimctlExecutor final : public ToolExecutor {
public:
    explicit XcrunSimctlExecutor(std::shared_ptr<const ProcessRunner> runner) : runner_(std::move(runner)) {}
    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override;

private:
    std::shared_ptr<const ProcessRunner> runner_;
};

// swift_format: the formatted source, or the file rewritten in place.
class SwiftFormatExecutor final : public ToolExecutor {
public:
    explicit SwiftFormatExecutor(std::shared_ptr<const ProcessRunner> runner) : runner_(std::move(runner)) {}
    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override;

private:
    std::shared_ptr<const ProcessRunner> runner_;
};

// swift_lint: the linter's first 50 lines, or its fixes.
class SwiftLintExecutor final : public ToolExecutor {
public:
    explicit SwiftLintExecutor(std::shared_ptr<const ProcessRunner> runner) : runner_(std::move(runner)) {}
    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override;

private:
    std::shared_ptr<const ProcessRunner> runner_;
};

// swift_package: one of a fixed set of package subcommands in the package folder;
// its last 40 lines.
class SwiftPackageExecutor final : public ToolExecutor {
public:
    static const QStringList& actions();
    explicit SwiftPackageExecutor(std::shared_ptr<const ProcessRunner> runner) : runner_(std::move(runner)) {}
    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override;

private:
    std::shared_ptr<const ProcessRunner> runner_;
};

// Serves xcodebuild, xcrun_simctl, swift_format, swift_lint and swift_package in
// `table`. Gives the names that were already served and so kept their executors.
QStringList registerToolchainTools(ToolRoutingTable& table, std::shared_ptr<const ProcessRunner> runner);

} // namespace tolva
