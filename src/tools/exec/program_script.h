#pragma once

#include "core/cancellation_token.h"
#include "tools/exec/process_runner.h"
#include "tools/judged_call.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <expected>
#include <optional>

namespace tolva::ProgramScript {

// The answer of a tool whose program is missing.
QString notInstalledText(const QString& name);

// The path of each program in `names`, in order, through ProgramPaths; the
// not-installed answer for the first one missing.
std::expected<QStringList, QString> locate(const QStringList& names);

// Runs `script` through the shell runner with `programs` (their paths) as its
// first parameters and `values` after them: the script names program K as "$K" and
// never holds a path or a value itself, so neither can change what it does.
QCoro::Task<QString> run(const ProcessRunner& runner, QString script, QStringList programs,
                         QStringList values, std::optional<QString> workingDirectory, int timeoutSeconds,
                         CancellationToken cancellation);
// The same answer with how the script ended.
QCoro::Task<ToolResult> runForResult(const ProcessRunner& runner, QString script, QStringList programs,
                                     QStringList values, std::optional<QString> workingDirectory,
                                     int timeoutSeconds, CancellationToken cancellation);

// Runs one program with `arguments` as its vector, no shell in between, and
// answers as the shell runner does: standard output only, cut by characters, the
// exit status when nothing was printed.
QCoro::Task<QString> runProgram(const ProcessRunner& runner, QString program, QStringList arguments,
                                std::optional<QString> workingDirectory, int timeoutSeconds,
                                CancellationToken cancellation);

// A fixed script that runs judged starts in turn, each only when the one before
// it failed ("||"), naming their programs "$1", "$2"... and their arguments after
// them, so neither ever becomes script text. `quiet` drops their standard error
// and ends the chain with a success.
struct Chain {
    QString script;
    QStringList programs;
    QStringList values;
};
Chain chain(const QList<ProgramStart>& starts, bool quiet);

// Runs `starts` as chain() joins them, in `workingDirectory`, with how the chain
// ended (a quiet one always succeeds).
QCoro::Task<ToolResult> runChain(const ProcessRunner& runner, QList<ProgramStart> starts, bool quiet,
                                 std::optional<QString> workingDirectory, int timeoutSeconds,
                                 CancellationToken cancellation);

} // namespace tolva::ProgramScript
