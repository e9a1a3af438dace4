#include "tools/exec/package_tool_executors.h"

#include "tools/exec/program_script.h"
#include "tools/exec/project_folder.h"
#include "tools/exec/tool_arguments.h"
#include "tools/exec/tool_paths.h"

#include <utility>

namespace tolva {

namespace {

struct DependencyListing {
    QString marker;
    QStringList programs;
    QString script;
};

// Each names its programs "$1", "$2"... in the order listed.
const QList<DependencyListing>& dependencyListings() {
    static const QList<DependencyListing> listings{
        {QStringLiteral("package.json"),
         {QStringLiteral("cat"), QStringLiteral("grep"), QStringLiteral("head")},
         QStringLiteral(R"("$1" package.json | "$2" -A 1000 '"dependencies"' | "$3" -50)")},
        {QStringLiteral("requirements.txt"), {QStringLiteral("cat")}, QStringLiteral(R"("$1" requirements.txt)")},
        {QStringLiteral("Cargo.toml"),
         {QStringLiteral("grep"), QStringLiteral("head")},
         QStringLiteral(R"("$1" -E '^\[dependencies\]|^[a-z]' Cargo.toml | "$2" -80)")},
    };
    return listings;
}

struct Install {
    QString program;
    int timeoutSeconds;
};

Install installFor(PackageInstallExecutor::Manager manager) {
    switch (manager) {
    case PackageInstallExecutor::Manager::npm:
        return {QStringLiteral("npm"), 120};
    case PackageInstallExecutor::Manager::pip:
        return {QStringLiteral("pip"), 120};
    case PackageInstallExecutor::Manager::cargo:
        return {QStringLiteral("cargo"), 30};
    }
    return {};
}

} // namespace

QCoro::Task<QString> PackageDependenciesExecutor::execute(QJsonObject arguments, ToolContext context) {
    const ToolArguments read(std::move(arguments));
    const std::optional<QString> path = read.text(u"path");
    const QString folder = path ? ProjectFolder::standard(ToolPaths::resolvePath(*path, context.workingDirectory))
                                : ProjectFolder::base(context.workingDirectory);
    for (const DependencyListing& listing : dependencyListings()) {
        if (!ProjectFolder::hasEntry(folder, listing.marker)) {
            continue;
        }
        const std::expected<QStringList, QString> programs = ProgramScript::locate(listing.programs);
        if (!programs) {
            co_return programs.error();
        }
        QCoro::Task<QString> running = ProgramScript::run(*runner_, listing.script, *programs, {}, folder,
                                                          kTimeoutSeconds, context.cancellation);
        co_return co_await running;
    }
    co_return QStringLiteral("No package file found (package.json, requirements.txt, Cargo.toml)");
}

QCoro::Task<QString> PackageInstallExecutor::execute(QJsonObject arguments, ToolContext context) {
    const ToolArguments read(std::move(arguments));
    const std::optional<QString> package = read.text(u"package");
    if (manager_ == Manager::cargo && !package) {
        co_return QStringLiteral("Error: missing package");
    }
    // The managers have no "--" that keeps the order of their arguments, so a
    // value they would read as an option (--prefix, -r, --index-url...) is refused.
    if (package && package->startsWith(u'-')) {
        co_return QStringLiteral("Error: invalid package '%1'").arg(*package);
    }
    const Install install = installFor(manager_);
    const std::expected<QStringList, QString> program = ProgramScript::locate({install.program});
    if (!program) {
        co_return program.error();
    }
    const QString folder = ProjectFolder::base(context.workingDirectory);
    const bool dev = read.flag(u"dev").value_or(false);

    // The package's own vector, or none for what the project declares.
    QStringList vector;
    if (manager_ == Manager::cargo) {
        vector = {QStringLiteral("add"), *package};
        if (dev) {
            vector.append(QStringLiteral("--dev"));
        }
    } else if (package && !package->isEmpty()) {
        vector = {QStringLiteral("install"), *package};
        if (manager_ == Manager::npm && dev) {
            vector.append(QStringLiteral("--save-dev"));
        }
    }
    const QString script = !vector.isEmpty()          ? QStringLiteral(R"("$@")")
                           : manager_ == Manager::npm ? QStringLiteral(R"("$1" install)")
                                                      : QStringLiteral(R"("$1" install -r requirements.txt 2>/dev/null || "$1" install .)");
    QCoro::Task<QString> running = ProgramScript::run(*runner_, script, *program, vector, folder,
                                                      install.timeoutSeconds, context.cancellation);
    co_return co_await running;
}

QStringList registerPackageTools(ToolRoutingTable& table, std::shared_ptr<const ProcessRunner> runner) {
    using Manager = PackageInstallExecutor::Manager;
    return table.addAll({
        {QStringLiteral("get_package_deps"), std::make_shared<PackageDependenciesExecutor>(runner)},
        {QStringLiteral("npm_install"), std::make_shared<PackageInstallExecutor>(runner, Manager::npm)},
        {QStringLiteral("pip_install"), std::make_shared<PackageInstallExecutor>(runner, Manager::pip)},
        {QStringLiteral("cargo_add"), std::make_shared<PackageInstallExecutor>(runner, Manager::cargo)},
    });
}

} // namespace tolva
