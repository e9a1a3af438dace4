#pragma once

#include "core/exec_approvals.h"

#include <QString>
#include <functional>
#include <optional>

namespace tolva {

// What one edit of the exec-approvals policy left: the policy as now shown, and
// why it did not reach the file, when it did not.
struct ExecPolicyEdit {
    ExecApprovalsConfig config;
    std::optional<QString> error;
};

// Applies one change to the policy file at `path`: the file is read afresh (so
// entries the system_run tool added since are kept), the change applied, and the
// result saved whole. A new file is made readable and writable by its owner
// only, in a folder closed to everyone else; an unusable file is moved aside
// by the save, not overwritten.
ExecPolicyEdit editExecPolicy(const QString& path, const std::function<void(ExecApprovalsConfig&)>& change);

} // namespace tolva
