#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>
#include <optional>

namespace tolva {

// One diagnostic a language server published for a file.
struct LSPDiagnostic {
    // The protocol's severity numbers.
    enum class DiagnosticSeverity { error = 1, warning = 2, information = 3, hint = 4 };

    QUuid id;
    // The file's path relative to the project (absolute for a file outside it),
    // so that two files of one name in different folders stay apart.
    QString file;
    // 1-based.
    int line = 0;
    // 1-based.
    int column = 0;
    DiagnosticSeverity severity = DiagnosticSeverity::error;
    QString message;
    QString source;

    bool operator==(const LSPDiagnostic&) const = default;

    // None outside 1 to 4.
    static std::optional<DiagnosticSeverity> severityFromRaw(int raw) {
        if (raw < 1 || raw > 4) {
            return std::nullopt;
        }
        return static_cast<DiagnosticSeverity>(raw);
    }
};

// The diagnostics of each file, keyed by its path as LSPDiagnostic::file gives it;
// a file without any has no entry.
using LSPDiagnosticsByFile = QMap<QString, QList<LSPDiagnostic>>;

// How the diagnostics of the file at `path` are keyed: relative to the server's
// folder `root` when inside it, else the path as it is.
QString lspDiagnosticsKey(const QString& root, const QString& path);

// Where the language server's latest diagnostics can be read, on the GUI thread:
// the chat engine keeps a copy of what its client published, and the tools read it
// through this without reaching the engine.
class LSPDiagnosticsSource {
public:
    virtual ~LSPDiagnosticsSource() = default;
    virtual const LSPDiagnosticsByFile& lspDiagnostics() const = 0;
    // The client's status, such as "Not started".
    virtual const QString& lspStatusMessage() const = 0;
    // The server in use ("clangd", "sourcekit-lsp"); empty before one is chosen.
    virtual const QString& lspServerName() const = 0;
    // The folder the server works in: the diagnostics of a file inside it are
    // keyed by the path relative to it.
    virtual const QString& lspWorkspaceRoot() const = 0;

    // Has published nothing, and says its client was never started.
    static const LSPDiagnosticsSource& none();
};

// The copy the chat engine keeps of what its language-server client published;
// the main window keeps it up to date.
class PublishedLSPDiagnostics : public LSPDiagnosticsSource {
public:
    const LSPDiagnosticsByFile& lspDiagnostics() const override { return diagnostics_; }
    void setLspDiagnostics(const LSPDiagnosticsByFile& diagnostics) { diagnostics_ = diagnostics; }
    const QString& lspStatusMessage() const override { return statusMessage_; }
    void setLspStatusMessage(const QString& message) { statusMessage_ = message; }
    const QString& lspServerName() const override { return serverName_; }
    const QString& lspWorkspaceRoot() const override { return workspaceRoot_; }
    void setLspServer(const QString& serverName, const QString& workspaceRoot) {
        serverName_ = serverName;
        workspaceRoot_ = workspaceRoot;
    }

private:
    LSPDiagnosticsByFile diagnostics_;
    QString statusMessage_ = QStringLiteral("Not started");
    QString serverName_;
    QString workspaceRoot_;
};

} // namespace tolva
