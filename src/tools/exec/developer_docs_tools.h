#pragma once

#include "core/lsp_diagnostic.h"
#include "core/lsp_diagnostics_refresh.h"
#include "os/clock.h"
#include "tools/dispatch/tool_routing_table.h"
#include "tools/exec/documentation_search.h"
#include "tools/tool_executor.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>

namespace tolva {

// apple_docs_search: the search's results as soon as it completes. A search that
// has not completed after ten seconds answers that it timed out, so a slow one is
// never mistaken for one that found nothing. Without a search service the tool
// says it is not available.
class AppleDocsSearchExecutor final : public ToolExecutor {
public:
    static constexpr Clock::Duration kTimeout = std::chrono::seconds(10);
    // `search` may be null; it and `clock` must outlive the executor.
    AppleDocsSearchExecutor(DocumentationSearch* search, Clock& clock) : search_(search), clock_(clock) {}
    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override;

private:
    DocumentationSearch* search_;
    Clock& clock_;
};

// lsp_diagnostics: what the language server published for the files' present
// text, for every file in code-point order of the keys or for the one file given
// by its path, with a count of errors and warnings, under the name of the server
// in use. The file given is read where the gate judged it and handed to the
// server, and the answer waits (bounded) until the server has published for that
// text: what it published before, or nothing yet, would call a broken file clean.
class LSPDiagnosticsExecutor final : public ToolExecutor {
public:
    // `source` and `refresh` must outlive the executor.
    LSPDiagnosticsExecutor(const LSPDiagnosticsSource& source, LSPDiagnosticsRefresh& refresh)
        : source_(source), refresh_(refresh) {}
    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override;

private:
    QString report(const std::optional<QString>& file, const QString& workingDirectory,
                   LSPDiagnosticsRefresh::Outcome outcome) const;

    const LSPDiagnosticsSource& source_;
    LSPDiagnosticsRefresh& refresh_;
};

// Serves apple_docs_search and lsp_diagnostics in `table`. Gives the names that
// were already served and so kept their executors.
QStringList registerDeveloperDocsTools(ToolRoutingTable& table, DocumentationSearch* search, Clock& clock,
                                       const LSPDiagnosticsSource& diagnostics,
                                       LSPDiagnosticsRefresh& refresh);

} // namespace tolva
