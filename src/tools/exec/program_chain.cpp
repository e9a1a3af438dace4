#include "tools/exec/program_chain.h"

#include "os/paths.h"
#include "os/program_paths.h"
#include "sandbox/sandbox.h"
#include "tools/exec/program_script.h"

namespace tolva::ProgramChain {

QString script(const QList<Step>& steps, const QList<bool>& present, qsizetype valueCount) {
    QStringList commands;
    qsizetype parameter = valueCount;
    for (qsizetype i = 0; i < steps.size(); ++i) {
        if (!present.value(i)) {
            continue;
        }
        ++parameter;
        QString command = steps.at(i).command;
        command.replace(QStringLiteral("{program}"), QStringLiteral("\"${%1}\"").arg(parameter));
        commands.append(command);
    }
    return commands.join(QStringLiteral(" || "));
}

QCoro::Task<QString> run(const ProcessRunner& runner, QList<Step> steps, QStringList values,
                         int timeoutSeconds, CancellationToken cancellation,
                         std::optional<QString> workingDirectory) {
    QStringList programs;
    QStringList names;
    QList<bool> present;
    for (const Step& step : std::as_const(steps)) {
        const std::optional<QString> path = ProgramPaths::shared().resolve(step.program);
        present.append(path.has_value());
        if (path) {
            programs.append(*path);
        }
        if (!names.contains(step.program)) {
            names.append(step.program);
        }
    }
    if (programs.isEmpty()) {
        co_return ProgramScript::notInstalledText(names.join(QStringLiteral(" or ")));
    }
    const QString line = script(steps, present, values.size());
    QCoro::Task<QString> running = runner.runShellCommand(line, std::move(workingDirectory), timeoutSeconds,
                                                          values + programs, std::move(cancellation));
    co_return co_await running;
}

QCoro::Task<QString> runHelper(const ProcessRunner& runner, QList<Step> steps, QStringList values,
                               int timeoutSeconds, CancellationToken cancellation) {
    const ProcessRunner confined = runner.confinedTo(QString());
    QCoro::Task<QString> running = run(confined, std::move(steps), std::move(values), timeoutSeconds,
                                       std::move(cancellation), QStringLiteral("/"));
    QString answer = co_await running;
    CommandConfinement::takeNote(answer);
    co_return answer;
}

} // namespace tolva::ProgramChain
