/*
 * Supplies one shared notifier that does nothing, so a caller without notifications can still pass
 * a valid reference.
 */
#include "tools/exec/system_run_approver.h"

namespace tolva {

namespace {

class SilentNotifier final : public SystemRunApprovalNotifier {
public:
    void notifyApprovalNeeded(const QUuid&, const QString&, const QString&, const QUuid&) override {}
};

} // namespace

SystemRunApprovalNotifier& SystemRunApprovalNotifier::none() {
    static SilentNotifier notifier;
    return notifier;
}

} // namespace tolva
