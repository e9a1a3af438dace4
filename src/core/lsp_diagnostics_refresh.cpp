/*
 * Provides a refresh that does nothing: both coroutines finish without waiting, whatever their
 * arguments, and none() hands every caller the same instance.
 */
#include "core/lsp_diagnostics_refresh.h"

namespace tolva {

namespace {

class NoRefresh final : public LSPDiagnosticsRefresh {
public:
    QCoro::Task<Outcome> refresh(QString, QString, CancellationToken) override {
        co_return Outcome::notServed;
    }
    QCoro::Task<Outcome> settle(CancellationToken) override { co_return Outcome::notServed; }
};

} // namespace

LSPDiagnosticsRefresh& LSPDiagnosticsRefresh::none() {
    static NoRefresh refresh;
    return refresh;
}

} // namespace tolva
