#include "tools/exec/command_utility_tools.h"

#include "tools/exec/program_chain.h"
#include "tools/exec/program_script.h"
#include "tools/exec/tool_arguments.h"
#include "tools/exec/tool_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <optional>

namespace tolva {

namespace {

// The longest document handed to the loader as a value of its own: one argument
// of a program start holds at most 128 KiB.
constexpr qsizetype kInlineDocumentLimit = 120 * 1024;

} // namespace

QCoro::Task<QString> YamlParseExecutor::execute(QJsonObject arguments, ToolContext context) {
    const ToolArguments read(std::move(arguments));
    // A document the call gives goes to the loader as a value, not as a file: the
    // confined loader sees no folder of the application's.
    std::optional<QString> value;
    bool inline_ = false;
    if (const std::optional<QString> path = read.text(u"path")) {
        const QString file = ToolPaths::resolvePath(*path, context.workingDirectory);
        if (QFileInfo::exists(file)) {
            value = file;
        }
    } else if (const std::optional<QString> yaml = read.text(u"yaml")) {
        if (yaml->toUtf8().size() > kInlineDocumentLimit) {
            co_return QStringLiteral(
                "Error: the yaml is longer than %1 KiB; write it to a file of the project "
                "and give its path")
                .arg(kInlineDocumentLimit / 1024);
        }
        value = *yaml;
        inline_ = true;
    }
    if (!value) {
        co_return QStringLiteral("Error: provide yaml or path");
    }
    // Both loaders build plain data only, so a document cannot make them run code,
    // and python is isolated, so no yaml.py but its own is imported.
    const QString python = inline_ ? QStringLiteral("sys.argv[1]") : QStringLiteral("open(sys.argv[1])");
    const QString ruby = inline_ ? QStringLiteral("ARGV[0]") : QStringLiteral("File.read(ARGV[0])");
    QList<ProgramChain::Step> steps{
        {QStringLiteral("python3"),
         QStringLiteral(
             R"({program} -I -c 'import yaml,sys; print(yaml.dump(yaml.safe_load(%1)))' "$1" 2>/dev/null)")
             .arg(python)},
        {QStringLiteral("ruby"),
         QStringLiteral(
             R"({program} -r yaml -e 'puts YAML.safe_load(%1, aliases: true).to_yaml' -- "$1" 2>/dev/null)")
             .arg(ruby)},
    };
    QCoro::Task<QString> running =
        ProgramChain::runHelper(*runner_, std::move(steps), {*value}, kTimeoutSeconds, context.cancellation);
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
