#include "core/lsp_diagnostic.h"

namespace tolva {

namespace {

class NoDiagnostics final : public LSPDiagnosticsSource {
public:
    const LSPDiagnosticsByFile& lspDiagnostics() const override { return diagnostics_; }
    const QString& lspStatusMessage() const override { return status_; }

private:
    LSPDiagnosticsByFile diagnostics_;
    QString status_ = QStringLiteral("Not started");
};

} // namespace

const LSPDiagnosticsSource& LSPDiagnosticsSource::none() {
    static const NoDiagnostics source;
    return source;
}

} // namespace tolva
