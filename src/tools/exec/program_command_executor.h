#pragma once

#include "tools/exec/process_runner.h"
#include "tools/exec/tool_arguments.h"
#include "tools/tool_executor.h"

#include <QString>
#include <QStringList>
#include <expected>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>

namespace tolva {

// One run of an external program that a tool call asks for: the program's name in
// the program-path table, its argument vector (each value one element, never
// script text), where it runs and how long it may take.
struct ProgramCommand {
    QString program;
    QStringList arguments;
    std::optional<QString> workingDirectory;
    int timeoutSeconds = 0;
};

// A value from the model that the program would read as an option ("--privileged"
// as an image) is refused before anything runs: "Error: invalid <key> '<value>'".
std::optional<QString> optionLikeRefusal(QStringView key, const QString& value);

// Appends `flag` when the call gives `key` as true.
void appendFlag(QStringList& vector, const QString& flag, const ToolArguments& arguments, QStringView key);

// The first of `keys` the call gives as text (a tool's own key, then the one the
// catalogue declares).
std::optional<QString> firstText(const ToolArguments& arguments, std::initializer_list<QStringView> keys);

// The folder a client runs in: the first of `keys` given, resolved like every
// path argument; else the project folder; else none (the process's own folder).
std::optional<QString> clientFolder(const ToolArguments& arguments, const ToolContext& context,
                                    std::initializer_list<QStringView> keys);

// A tool that turns its arguments into one ProgramCommand and answers what the
// shell runner answers for it: standard output, or the empty-output text with the
// exit status. The builder's error text is the answer when it refuses the call;
// a program missing from the table is "Error: <name> is not installed".
class ProgramCommandExecutor final : public ToolExecutor {
public:
    using Builder =
        std::function<std::expected<ProgramCommand, QString>(const ToolArguments&, const ToolContext&)>;

    ProgramCommandExecutor(std::shared_ptr<const ProcessRunner> runner, Builder builder)
        : runner_(std::move(runner)), builder_(std::move(builder)) {}

    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override;
    std::optional<Starts> plannedStarts(const QJsonObject& arguments,
                                        const ToolContext& context) const override;

private:
    // The start the call's arguments make, as plannedStarts() names it.
    std::expected<ProgramStart, QString> ownStart(const QJsonObject& arguments,
                                                  const ToolContext& context) const;

    std::shared_ptr<const ProcessRunner> runner_;
    Builder builder_;
};

} // namespace tolva
