#include "tools/exec/archive_tools.h"

#include "tools/exec/program_command_executor.h"
#include "tools/exec/tool_paths.h"

#include <QFileInfo>

namespace tolva {

namespace {

constexpr int kCompressTimeoutSeconds = 120;
constexpr int kExtractTimeoutSeconds = 60;

std::expected<ProgramCommand, QString> compressCommand(const ToolArguments& arguments, const ToolContext& context) {
    const std::optional<QStringList> paths = arguments.textList(u"paths");
    const std::optional<QString> output = arguments.text(u"output");
    if (!paths || !output) {
        return std::unexpected(QStringLiteral("Error: missing paths or output"));
    }
    // Resolved paths are absolute, so zip never reads one as an option.
    QStringList vector{QStringLiteral("-r"), ToolPaths::resolvePath(*output, context.workingDirectory)};
    for (const QString& path : *paths) {
        vector.append(ToolPaths::resolvePath(path, context.workingDirectory));
    }
    return ProgramCommand{
        .program = QStringLiteral("zip"),
        .arguments = vector,
        .workingDirectory = context.workingDirectory.isEmpty() ? std::nullopt
                                                               : std::optional<QString>(context.workingDirectory),
        .timeoutSeconds = kCompressTimeoutSeconds,
    };
}

std::expected<ProgramCommand, QString> extractCommand(const ToolArguments& arguments, const ToolContext& context) {
    const std::optional<QString> path = arguments.text(u"path");
    const std::optional<QString> destination = arguments.text(u"destination");
    if (!path || !destination) {
        return std::unexpected(QStringLiteral("Error: missing path or destination"));
    }
    const QString archive = ToolPaths::resolvePath(*path, context.workingDirectory);
    const QString folder = ToolPaths::resolvePath(*destination, context.workingDirectory);
    // Never -P (tar) or -: (unzip): those would let "../" and "/" entries out.
    if (QFileInfo(archive).suffix().toLower() == u"zip") {
        return ProgramCommand{
            .program = QStringLiteral("unzip"),
            .arguments = {QStringLiteral("-o"), archive, QStringLiteral("-d"), folder},
            .timeoutSeconds = kExtractTimeoutSeconds,
        };
    }
    // --force-local: a name with a colon before its first "/" ("~x:y/a.tar")
    // would otherwise be fetched from a remote host.
    return ProgramCommand{
        .program = QStringLiteral("tar"),
        .arguments = {QStringLiteral("--force-local"), QStringLiteral("-xf"), archive, QStringLiteral("-C"), folder},
        .timeoutSeconds = kExtractTimeoutSeconds,
    };
}

} // namespace

QStringList registerArchiveTools(ToolRoutingTable& table, std::shared_ptr<const ProcessRunner> runner) {
    return table.addAll({
        {QStringLiteral("compress_files"), std::make_shared<ProgramCommandExecutor>(runner, compressCommand)},
        {QStringLiteral("extract_archive"), std::make_shared<ProgramCommandExecutor>(runner, extractCommand)},
    });
}

} // namespace tolva
