#include "tools/exec/program_command_executor.h"

#include "tools/exec/program_script.h"
#include "tools/exec/tool_paths.h"

#include <QFileInfo>

namespace tolva {

std::optional<QString> optionLikeRefusal(QStringView key, const QString& value) {
    if (value.startsWith(u'-')) {
        return QStringLiteral("Error: invalid %1 '%2'").arg(key, value);
    }
    return std::nullopt;
}

void appendFlag(QStringList& vector, const QString& flag, const ToolArguments& arguments, QStringView key) {
    if (arguments.flag(key).value_or(false)) {
        vector.append(flag);
    }
}

std::optional<QString> firstText(const ToolArguments& arguments, std::initializer_list<QStringView> keys) {
    for (const QStringView key : keys) {
        if (std::optional<QString> value = arguments.text(key)) {
            return value;
        }
    }
    return std::nullopt;
}

std::optional<QString> clientFolder(const ToolArguments& arguments, const ToolContext& context,
                                    std::initializer_list<QStringView> keys) {
    if (const std::optional<QString> folder = firstText(arguments, keys)) {
        return ToolPaths::resolvePath(*folder, context.workingDirectory);
    }
    return context.workingDirectory.isEmpty() ? std::nullopt
                                              : std::optional<QString>(context.workingDirectory);
}

std::optional<ToolExecutor::Starts> ProgramCommandExecutor::plannedStarts(const QJsonObject& arguments,
                                                                          const ToolContext& context) const {
    const std::expected<ProgramCommand, QString> command = builder_(ToolArguments(arguments), context);
    if (!command) {
        return Starts(std::unexpected(command.error()));
    }
    const std::expected<QStringList, QString> program = ProgramScript::locate({command->program});
    if (!program) {
        return Starts(std::unexpected(program.error()));
    }
    const QString canonical = QFileInfo(program->first()).canonicalFilePath();
    return Starts(QList<ProgramStart>{
        ProgramStart{.program = program->first(),
                     .arguments = command->arguments,
                     .workingDirectory = command->workingDirectory,
                     .coveredPath = program->first(),
                     .canonicalPath = canonical.isEmpty() ? program->first() : canonical}});
}

std::expected<ProgramStart, QString> ProgramCommandExecutor::ownStart(const QJsonObject& arguments,
                                                                      const ToolContext& context) const {
    const std::optional<Starts> planned = plannedStarts(arguments, context);
    if (!*planned) {
        return std::unexpected(planned->error());
    }
    return (*planned)->first();
}

QCoro::Task<QString> ProgramCommandExecutor::execute(QJsonObject arguments, ToolContext context) {
    const std::expected<ProgramCommand, QString> command = builder_(ToolArguments(arguments), context);
    if (!command) {
        co_return command.error();
    }
    // The gate names each start the policy judged. A utility's start (a
    // client's log reader) is the tool's own means, which no policy decides, so
    // a judged call without starts runs the tool's own plan.
    const bool utility = context.judged && context.judged->programs.isEmpty();
    const std::expected<ProgramStart, QString> start =
        utility ? ownStart(arguments, context) : startToRun(arguments, context);
    if (!start) {
        co_return start.error();
    }
    QCoro::Task<QString> running =
        ProgramScript::runProgram(*runner_, start->program, start->arguments, start->workingDirectory,
                                  command->timeoutSeconds, context.cancellation);
    co_return co_await running;
}

} // namespace tolva
