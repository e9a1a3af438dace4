#pragma once

#include "core/cancellation_token.h"
#include "tools/exec/process_runner.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tolva::ProgramChain {

// One program of a chain and the shell text that runs it. The text names its
// program `{program}` and the chain's values "$1", "$2"...; it holds neither a
// path nor a value itself, so neither can change what the line does.
struct Step {
    QString program;
    QString command;
};

// The shell line of `steps` joined with "||": each runs only when the one before
// it ended with a non-zero status. Program K of the line is the shell's
// parameter after the `valueCount` values; `present` says which steps stay.
QString script(const QList<Step>& steps, const QList<bool>& present, qsizetype valueCount);

// Runs the steps whose programs are installed (through ProgramPaths) as one line
// through the shell runner, with no working folder, and answers as the runner
// does. A missing program's step is left out; with none installed the answer is
// the not-installed text naming them all.
QCoro::Task<QString> run(const ProcessRunner& runner, QList<Step> steps, QStringList values,
                         int timeoutSeconds, CancellationToken cancellation,
                         std::optional<QString> workingDirectory = std::nullopt);

// run() for the interpreters a tool starts for its own work (parsing a
// document, working out a sum): confined to no project and started in the root
// folder, which exists inside and outside a sandbox and holds no project's code
// (python puts the folder it runs in first on its module path), and with no note
// of the confinement in the answer, which is the tool's own.
// The steps give each interpreter its isolating option themselves (python -I).
QCoro::Task<QString> runHelper(const ProcessRunner& runner, QList<Step> steps, QStringList values,
                               int timeoutSeconds, CancellationToken cancellation);

} // namespace tolva::ProgramChain
