#pragma once

#include "core/cancellation_token.h"
#include "os/clock.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <expected>
#include <optional>
#include <vector>

namespace tolva::GateLook {

// Runs a fixed, read-only program the gate needs to see what a call would do (an
// archive's listing, the files a git command changes), as every tool child is
// run and so away from the GUI thread. Its whole standard output when it ends
// with status 0; else a description of what went wrong. `handed`: the
// descriptors it is given (ChildCommand::handedDescriptors).
QCoro::Task<std::expected<QString, QString>> run(QString program, QStringList arguments,
                                                 std::optional<QString> workingDirectory, Clock& clock,
                                                 CancellationToken cancellation,
                                                 std::vector<int> handed = {});

} // namespace tolva::GateLook
