#include "tools/dispatch/dispatch_gates.h"

namespace tolva {

namespace {

class NoToolUseRecorder final : public ToolUseRecorder {
public:
    void record(const QString&) override {}
};

class ApproveAllConscience final : public ConscienceCheck {
public:
    QCoro::Task<std::optional<QString>> refusal(QString, QString) override { co_return std::nullopt; }
};

class NoProtectedWrites final : public ProtectedWriteCheck {
public:
    std::optional<QString> protectedWriteTarget(const QString&, const QJsonObject&, const QString&) const override {
        return std::nullopt;
    }
};

class DenyAllApprover final : public ActionApprover {
public:
    QCoro::Task<bool> requestApproval(QString, Clock::Duration, CancellationToken) override { co_return false; }
};

} // namespace

ToolUseRecorder& ToolUseRecorder::none() {
    static NoToolUseRecorder recorder;
    return recorder;
}

ConscienceCheck& ConscienceCheck::approveAll() {
    static ApproveAllConscience check;
    return check;
}

const ProtectedWriteCheck& ProtectedWriteCheck::none() {
    static const NoProtectedWrites check;
    return check;
}

ActionApprover& ActionApprover::denyAll() {
    static DenyAllApprover approver;
    return approver;
}

} // namespace tolva
