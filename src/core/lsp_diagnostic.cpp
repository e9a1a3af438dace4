/*
 * Turns file paths into the keys diagnostics are filed under, and supplies one shared,
 * never-changing source with no diagnostics.
 */
#include "core/lsp_diagnostic.h"

#include <QDir>

namespace tolva {

namespace {

class NoDiagnostics final : public LSPDiagnosticsSource {
public:
    const LSPDiagnosticsByFile& lspDiagnostics() const override { return diagnostics_; }
    const QString& lspStatusMessage() const override { return status_; }
    const QString& lspServerName() const override { return none_; }
    const QString& lspWorkspaceRoot() const override { return none_; }

private:
    LSPDiagnosticsByFile diagnostics_;
    QString none_;
    QString status_ = QStringLiteral("Not started");
};

} // namespace

QString lspDiagnosticsKey(const QString& root, const QString& path) {
    if (root.isEmpty() || !QDir::isAbsolutePath(path)) {
        return path;
    }
    const QString relative = QDir(root).relativeFilePath(path);
    // With the root "/p", "/p/src/a.cpp" becomes "src/a.cpp", while "/q/a.cpp" gives "../q/a.cpp"
    // and keeps its full path. The slash in "../" matters: a file named "..a" inside the root is
    // not outside.
    const bool outside =
        relative == u".." || relative.startsWith(QStringLiteral("../")) || QDir::isAbsolutePath(relative);
    return outside ? path : relative;
}

const LSPDiagnosticsSource& LSPDiagnosticsSource::none() {
    static const NoDiagnostics source;
    return source;
}

} // namespace tolva
