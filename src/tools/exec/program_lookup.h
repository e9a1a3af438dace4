#pragma once

#include "core/cancellation_token.h"
#include "tools/exec/process_runner.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <expected>
#include <optional>

namespace tolva::ProgramLookup {

// "Error: <name> is not installed": what a tool answers when the program it needs
// is missing, so a check that could not run never reads like a clean one.
QString notInstalledText(const QString& name);

// The program's absolute path through ProgramPaths, or the not-installed text.
std::expected<QString, QString> find(const QString& name);

// Where `npx --no-install <name>` finds the program of a node package run from
// `folder`: node_modules/.bin/<name> in it or in the nearest folder above that has
// one, else on the search path (a global install). Nothing when it is in neither,
// so the caller can say so instead of letting npx fail quietly.
std::optional<QString> findNodePackageProgram(const QString& name, const QString& folder);

// A fixed script that runs one looked-up program: the script names it "$1" and the
// values "$2", "$3"..., so neither the program's path nor a value ever becomes
// script text.
struct ProgramScript {
    QString program;
    QString script;
    QStringList values;
    std::optional<QString> workingDirectory;
    int timeoutSeconds = 0;
};

// Runs the script through the shell runner with the program's path first among
// its values; the not-installed text, and nothing run, when the program is missing.
QCoro::Task<QString> runProgramScript(const ProcessRunner& runner, ProgramScript script,
                                      CancellationToken cancellation);

// Starts the program without waiting for it, reading the null device and writing
// nowhere; the error text when it is not installed or does not start.
std::optional<QString> startDetached(const QString& name, const QStringList& arguments);

} // namespace tolva::ProgramLookup
