#pragma once

#include "tools/dispatch/tool_routing_table.h"
#include "tools/exec/process_runner.h"
#include "tools/tool_executor.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace tolva {

// get_package_deps: the declared dependencies of the Node, Python or Rust project
// in "path" (or the project folder), from the first of package.json,
// requirements.txt and Cargo.toml it holds.
class PackageDependenciesExecutor final : public ToolExecutor {
public:
    static constexpr int kTimeoutSeconds = 5;
    explicit PackageDependenciesExecutor(std::shared_ptr<const ProcessRunner> runner)
        : runner_(std::move(runner)) {}
    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override;

private:
    std::shared_ptr<const ProcessRunner> runner_;
};

// npm_install, pip_install and cargo_add: the package manager in the project
// folder, adding "package" as one argument of its own (a value that would be read
// as an option is refused), or installing what the project declares. Each is a
// start the dispatcher's gate judges, with the install scripts (or the toolchain
// file) that decide what else runs.
class PackageInstallExecutor final : public ToolExecutor {
public:
    enum class Manager { npm, pip, cargo };
    PackageInstallExecutor(std::shared_ptr<const ProcessRunner> runner, Manager manager)
        : runner_(std::move(runner)), manager_(manager) {}
    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override;
    std::optional<Starts> plannedStarts(const QJsonObject& arguments,
                                        const ToolContext& context) const override;

private:
    std::shared_ptr<const ProcessRunner> runner_;
    Manager manager_;
};

// Serves get_package_deps, npm_install, pip_install and cargo_add in `table`.
// Gives the names that were already served and so kept their executors.
QStringList registerPackageTools(ToolRoutingTable& table, std::shared_ptr<const ProcessRunner> runner);

} // namespace tolva
