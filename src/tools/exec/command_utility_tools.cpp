#include "tools/exec/command_utility_tools.h"

#include "os/paths.h"
#include "tools/exec/program_chain.h"
#include "tools/exec/program_script.h"
#include "tools/exec/text_file.h"
#include "tools/exec/tool_arguments.h"
#include "tools/exec/tool_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QUuid>

#include <optional>

namespace tolva {

namespace {

// A "yaml" text as a file of its own in the private temporary folder; nothing
// when it cannot be written, which the caller answers as a missing document.
std::optional<QString> writeDocument(const QString& yaml) {
    const std::expected<QString, QString> folder = Paths::privateTemporary();
    if (!folder) {
        return std::nullopt;
    }
    const QString file =
        QDir(*folder).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".yaml"));
    if (!TextFile::write(file, yaml)) {
        return std::nullopt;
    }
    return file;
}

} // namespace

QCoro::Task<QString> YamlParseExecutor::execute(QJsonObject arguments, ToolContext context) {
    const ToolArguments read(std::move(arguments));
    std::optional<QString> file;
    std::optional<QString> written;
    if (const std::optional<QString> path = read.text(u"path")) {
        file = ToolPaths::resolvePath(*path, context.workingDirectory);
    } else if (const std::optional<QString> yaml = read.text(u"yaml")) {
        written = writeDocument(*yaml);
        file = written;
    }
    const auto removeWritten = qScopeGuard([&written] {
        if (written) {
            QFile::remove(*written);
        }
    });
    if (!file || !QFileInfo::exists(*file)) {
        co_return QStringLiteral("Error: provide yaml or path");
    }
    // Both loaders build plain data only, so a document cannot make them run code,
    // and python is isolated, so no yaml.py but its own is imported.
    QList<ProgramChain::Step> steps{
        {QStringLiteral("python3"),
         QStringLiteral(
             R"({program} -I -c 'import yaml,sys; print(yaml.dump(yaml.safe_load(open(sys.argv[1]))))' "$1" 2>/dev/null)")},
        {QStringLiteral("ruby"),
         QStringLiteral(
             R"({program} -r yaml -e 'puts YAML.safe_load(File.read(ARGV[0]), aliases: true).to_yaml' -- "$1" 2>/dev/null)")},
    };
    QCoro::Task<QString> running =
        ProgramChain::runHelper(*runner_, std::move(steps), {*file}, kTimeoutSeconds, context.cancellation);
    co_return co_await running;
}

QCoro::Task<QString> DiffFilesExecutor::execute(QJsonObject arguments, ToolContext context) {
    const ToolArguments read(std::move(arguments));
    const std::optional<QString> first = read.text(u"path_a");
    const std::optional<QString> second = read.text(u"path_b");
    if (!first || !second) {
        co_return QStringLiteral("Error: missing path_a or path_b");
    }
    const QStringList files{ToolPaths::resolvePath(*first, context.workingDirectory),
                            ToolPaths::resolvePath(*second, context.workingDirectory)};
    for (const QString& file : files) {
        const QFileInfo info(file);
        if (!info.exists() || !info.isReadable()) {
            co_return QStringLiteral("Error: file not found: ") + file;
        }
    }
    const std::expected<QStringList, QString> diff = ProgramScript::locate({QStringLiteral("diff")});
    if (!diff) {
        co_return diff.error();
    }
    // diff ends with 1 when the files differ: that is its answer, not a failure.
    QCoro::Task<QString> running =
        ProgramScript::run(*runner_, QStringLiteral(R"("$1" -- "$2" "$3" 2>/dev/null || true)"), *diff, files,
                           std::nullopt, kTimeoutSeconds, context.cancellation);
    co_return co_await running;
}

QCoro::Task<QString> CalculateExecutor::execute(QJsonObject arguments, ToolContext context) {
    const ToolArguments read(std::move(arguments));
    const std::optional<QString> expression = read.text(u"expression");
    if (!expression) {
        co_return QStringLiteral("Error: missing expression");
    }
    QList<ProgramChain::Step> steps{
        {QStringLiteral("bc"), QStringLiteral(R"(printf '%s\n' "$1" | {program} -l 2>/dev/null)")},
        {QStringLiteral("python3"),
         QStringLiteral(
             R"({program} -I -c 'import ast,sys; print(ast.literal_eval(sys.argv[1]))' "$1" 2>/dev/null)")},
    };
    QCoro::Task<QString> running = ProgramChain::runHelper(*runner_, std::move(steps), {*expression},
                                                           kTimeoutSeconds, context.cancellation);
    co_return co_await running;
}

QCoro::Task<QString> ProcessInfoExecutor::execute(QJsonObject arguments, ToolContext context) {
    const ToolArguments read(std::move(arguments));
    const std::optional<qint64> pid = read.wholeNumber(u"pid");
    if (!pid) {
        co_return QStringLiteral("Error: missing pid");
    }
    const std::expected<QStringList, QString> ps = ProgramScript::locate({QStringLiteral("ps")});
    if (!ps) {
        co_return ps.error();
    }
    QCoro::Task<QString> running = ProgramScript::run(
        *runner_,
        QStringLiteral(R"("$1" -p "$2" -o pid,ppid,state,command 2>/dev/null || echo 'Process not found')"),
        *ps, {QString::number(*pid)}, std::nullopt, kTimeoutSeconds, context.cancellation);
    co_return co_await running;
}

QStringList registerCommandUtilityTools(ToolRoutingTable& table,
                                        std::shared_ptr<const ProcessRunner> runner) {
    return table.addAll({
        {QStringLiteral("yaml_parse"), std::make_shared<YamlParseExecutor>(runner)},
        {QStringLiteral("diff_files"), std::make_shared<DiffFilesExecutor>(runner)},
        {QStringLiteral("calculate"), std::make_shared<CalculateExecutor>(runner)},
        {QStringLiteral("get_process_info"), std::make_shared<ProcessInfoExecutor>(runner)},
    });
}

} // namespace tolva
