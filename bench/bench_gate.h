#pragma once

#include "tools/exec/system_run_approver.h"

namespace tolva::bench {

// The gate's prompts in a benchmark, which must ask nobody: each is denied.
class NoPrompts final : public SystemRunApprover {
public:
    QCoro::Task<SystemRunApprovalResponse> request(QString, QString, SystemRunApprovalOffers,
                                                   CancellationToken) override {
        co_return SystemRunApprovalResponse::deny;
    }
    void record(SystemRunHistoryEntry) override {}
};

} // namespace tolva::bench
