#pragma once

#include "core/cancellation_token.h"
#include "os/clock.h"
#include "tools/exec/tool_arguments.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <expected>

namespace tolva::GitLook {

// What a changing git tool would run and change, looked at before it runs with
// read-only git commands (no monitor, no hook, no diff program).

// The hooks git would run in the repository of `folder`: the executable files of
// its hooks folder (core.hooksPath, else .git/hooks) that carry the name of a hook
// git runs on this side, as absolute paths, with that folder.
struct Hooks {
    QString folder;
    QStringList hooks;
};
QCoro::Task<std::expected<Hooks, QString>> hooks(QString git, QString folder, Clock& clock,
                                                 CancellationToken cancellation);

// The files of the working tree, absolute, that `toolName` (git_checkout,
// git_reset, git_stash, git_pull) would change, as git lists them against the
// target. For git_pull, whose changes the remote decides, the repository's whole
// working tree.
QCoro::Task<std::expected<QStringList, QString>> changedFiles(QString git, QString folder, QString toolName,
                                                              ToolArguments arguments, Clock& clock,
                                                              CancellationToken cancellation);

// What the repository's own configuration (its .git/config, which a copied or
// downloaded repository brings along) names for git to run: filter drivers,
// the ssh command, credential helpers, signing programs, merge drivers, the
// programs run for fetching and pushing (upload and receive programs, remote
// helpers, addresses through a helper such as "ext::", the rewrites of
// addresses, promisor remotes that a partial clone fetches from whenever an
// object is missing) and the transports it allows. Of the user's and the
// system's settings only the transports they allow are kept (ofRepository
// false): what else they name is not the repository's to choose.
struct ConfiguredProgram {
    QString key;
    QString value;
    bool ofRepository = true;
};
QCoro::Task<QList<ConfiguredProgram>> repositoryPrograms(QString git, QString folder, Clock& clock,
                                                         CancellationToken cancellation);

// The options for a run that only reads: the filter drivers among `programs`
// switched off (an empty command runs nothing), and the transports they allow
// by name that GitOptions::readOnly() does not already switch off.
QStringList readOnlyOptions(const QList<ConfiguredProgram>& programs);

// The settings of `programs` that the repository itself holds.
QList<ConfiguredProgram> ofRepository(const QList<ConfiguredProgram>& programs);

} // namespace tolva::GitLook
