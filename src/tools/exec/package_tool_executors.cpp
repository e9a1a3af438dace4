/*
 * Lists a project's declared dependencies with short shell scripts, and adds or installs packages
 * through npm, pip or cargo. The listing picks the first known manifest in the folder and runs the
 * script that belongs to it. An install goes in two steps: plannedStarts() turns the arguments
 * into complete program starts, each with the reason it may run further code, and execute() runs
 * the starts that startsToRun() gives it. execute() builds no command line itself, so a change to
 * what is run belongs in plannedStarts().
 */
#include "tools/exec/package_tool_executors.h"

#include "tools/exec/program_script.h"
#include "tools/exec/project_decides.h"
#include "tools/exec/project_folder.h"
#include "tools/exec/tool_arguments.h"
#include "tools/exec/tool_paths.h"

#include <QFileInfo>
#include <utility>

namespace tolva {

namespace {

// `marker` is the file whose presence selects the entry. The order of `programs` is bound to the
// numbers in `script`, so the two must be changed together.
struct DependencyListing {
    QString marker;
    QStringList programs;
    QString script;
};

// Each names its programs "$1", "$2"... in the order listed.
const QList<DependencyListing>& dependencyListings() {
    // The order is the priority: a folder with both package.json and Cargo.toml is listed from
    // package.json. The first script prints from the line with "dependencies" on, at most 50
    // lines. The last keeps the [dependencies] heading and the lines that begin with a lower-case
    // letter, so keys of other sections such as `name` show up too, at most 80 lines.
    static const QList<DependencyListing> listings{
        {QStringLiteral("package.json"),
         {QStringLiteral("cat"), QStringLiteral("grep"), QStringLiteral("head")},
         QStringLiteral(R"("$1" package.json | "$2" -A 1000 '"dependencies"' | "$3" -50)")},
        {QStringLiteral("requirements.txt"),
         {QStringLiteral("cat")},
         QStringLiteral(R"("$1" requirements.txt)")},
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
    // There is no default branch, so a compiler can warn when a new Manager is not handled.
    switch (manager) {
    case PackageInstallExecutor::Manager::npm:
        return {QStringLiteral("npm"), 120};
    case PackageInstallExecutor::Manager::pip:
        return {QStringLiteral("pip"), 120};
    case PackageInstallExecutor::Manager::cargo:
        return {QStringLiteral("cargo"), 30};
    }
    // Reached only with a value outside the enum; it gives an empty program name and a timeout of
    // 0.
    return {};
}

} // namespace

QCoro::Task<QString> PackageDependenciesExecutor::execute(QJsonObject arguments, ToolContext context) {
    const ToolArguments read(std::move(arguments));
    const std::optional<QString> path = read.text(u"path");
    // A given path is resolved against the working directory first; without one, the project
    // folder is derived from the working directory itself.
    const QString folder =
        path ? ProjectFolder::standard(ToolPaths::resolvePath(*path, context.workingDirectory))
             : ProjectFolder::base(context.workingDirectory);
    // The first marker found settles the call: whatever follows returns, so later listings are not
    // tried even when this one's programs are missing.
    for (const DependencyListing& listing : dependencyListings()) {
        if (!ProjectFolder::hasEntry(folder, listing.marker)) {
            continue;
        }
        // The located paths keep the order of the listing, which the script relies on for "$1",
        // "$2" and "$3".
        const std::expected<QStringList, QString> programs = ProgramScript::locate(listing.programs);
        if (!programs) {
            co_return programs.error();
        }
        const ProcessRunner runner = runner_->confinedTo(context);
        // The scripts name their manifest without a folder, so they depend on running in `folder`.
        QCoro::Task<QString> running = ProgramScript::run(runner, listing.script, *programs, {}, folder,
                                                          kTimeoutSeconds, context.cancellation);
        co_return co_await running;
    }
    co_return QStringLiteral("No package file found (package.json, requirements.txt, Cargo.toml)");
}

// Works out what an install would start without starting it. A refusal comes back as an error
// inside Starts, which execute() returns as its answer.
std::optional<ToolExecutor::Starts> PackageInstallExecutor::plannedStarts(const QJsonObject& arguments,
                                                                          const ToolContext& context) const {
    const ToolArguments read(arguments);
    const std::optional<QString> package = read.text(u"package");
    // Only cargo needs a package; npm and pip can install what the project declares. The cargo
    // branch below reads *package without a test of its own and relies on this one.
    if (manager_ == Manager::cargo && !package) {
        return Starts(std::unexpected(QStringLiteral("Error: missing package")));
    }
    // The managers have no "--" that keeps the order of their arguments, so a
    // value they would read as an option (--prefix, -r, --index-url...) is refused.
    if (package && package->startsWith(u'-')) {
        return Starts(std::unexpected(QStringLiteral("Error: invalid package '%1'").arg(*package)));
    }
    const Install install = installFor(manager_);
    const std::expected<QStringList, QString> program = ProgramScript::locate({install.program});
    if (!program) {
        return Starts(std::unexpected(program.error()));
    }
    const QString folder = ProjectFolder::base(context.workingDirectory);
    const bool dev = read.flag(u"dev").value_or(false);
    // Follows symbolic links to the real file. It is empty when the path does not resolve, and the
    // located path then stands in for it.
    const QString canonical = QFileInfo(program->first()).canonicalFilePath();
    // Fills in what the starts of one call have in common, so the branches below differ only in
    // arguments and reason. It captures by reference and must not outlive this call.
    const auto start = [&](QStringList vector, QString decidedBy) {
        return ProgramStart{.program = program->first(),
                            .arguments = std::move(vector),
                            .workingDirectory = folder,
                            .decidedBy = std::move(decidedBy),
                            .coveredPath = program->first(),
                            .canonicalPath = canonical.isEmpty() ? program->first() : canonical,
                            // An install runs the scripts of the project's manifest.
                            .decidingProject = folder};
    };
    // An empty package counts as not given for npm and pip, which then install what the project
    // declares.
    const bool named = package && !package->isEmpty();
    switch (manager_) {
    case Manager::cargo: {
        // Package "serde" with "dev" set gives `cargo add serde --dev`.
        QStringList vector{QStringLiteral("add"), *package};
        if (dev) {
            vector.append(QStringLiteral("--dev"));
        }
        return Starts(QList<ProgramStart>{start(vector, ProjectDecides::rustToolchain(folder))});
    }
    case Manager::npm: {
        // "dev" plays no part here, as there is no single package for it to apply to.
        if (!named) {
            return Starts(QList<ProgramStart>{
                start({QStringLiteral("install")},
                      QStringLiteral("runs the install scripts of this project's package.json and of its "
                                     "dependencies"))});
        }
        // The package is one list element, so spaces in it do not split it into further arguments.
        QStringList vector{QStringLiteral("install"), *package};
        if (dev) {
            vector.append(QStringLiteral("--save-dev"));
        }
        return Starts(QList<ProgramStart>{
            start(vector, QStringLiteral("runs the install scripts of %1, of its dependencies and of this "
                                         "project's package.json")
                              .arg(*package))});
    }
    case Manager::pip:
        // The order matters: execute() treats more than one start as fallbacks, so
        // requirements.txt comes before the project itself. "dev" is not used for pip.
        if (!named) {
            // What requirements.txt lists, else the project itself.
            return Starts(QList<ProgramStart>{
                start({QStringLiteral("install"), QStringLiteral("-r"), QStringLiteral("requirements.txt")},
                      QStringLiteral("runs the build scripts of the packages this project's requirements.txt "
                                     "lists")),
                start({QStringLiteral("install"), QStringLiteral(".")},
                      QStringLiteral("runs this project's setup.py or build backend"))});
        }
        return Starts(QList<ProgramStart>{start({QStringLiteral("install"), *package},
                                                QStringLiteral("runs the build scripts of %1 and of its "
                                                               "dependencies")
                                                    .arg(*package))});
    }
    // Reached only with a value outside the enum; it gives an empty list of starts, not an error.
    return Starts(QList<ProgramStart>());
}

QCoro::Task<QString> PackageInstallExecutor::execute(QJsonObject arguments, ToolContext context) {
    Starts starts = startsToRun(arguments, context);
    if (!starts) {
        co_return starts.error();
    }
    // Looked up again for the timeout alone; the program comes with the starts.
    const Install install = installFor(manager_);
    // Several starts are what the project declares, tried in turn.
    const bool fallbacks = starts->size() > 1;
    const ProcessRunner runner = runner_->confinedTo(context);
    QCoro::Task<ToolResult> running = ProgramScript::runChain(runner, *std::move(starts), fallbacks,
                                                              ProjectFolder::base(context.workingDirectory),
                                                              install.timeoutSeconds, context.cancellation);
    ToolResult result = co_await running;
    // The answer is the text alone; anything else ToolResult carries ends here.
    co_return std::move(result.text);
}

QStringList registerPackageTools(ToolRoutingTable& table, std::shared_ptr<const ProcessRunner> runner) {
    using Manager = PackageInstallExecutor::Manager;
    // The three installers are one class told apart by its Manager value, and all four entries
    // share one runner.
    return table.addAll({
        {QStringLiteral("get_package_deps"), std::make_shared<PackageDependenciesExecutor>(runner)},
        {QStringLiteral("npm_install"), std::make_shared<PackageInstallExecutor>(runner, Manager::npm)},
        {QStringLiteral("pip_install"), std::make_shared<PackageInstallExecutor>(runner, Manager::pip)},
        {QStringLiteral("cargo_add"), std::make_shared<PackageInstallExecutor>(runner, Manager::cargo)},
    });
}

} // namespace tolva
