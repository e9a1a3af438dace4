#include "tools/exec/developer_docs_tools.h"

#include "core/async_channel.h"
#include "core/code_point_order.h"
#include "tools/exec/tool_arguments.h"

#include <algorithm>

namespace tolva {

namespace {

QString severityWord(LSPDiagnostic::DiagnosticSeverity severity) {
    switch (severity) {
    case LSPDiagnostic::DiagnosticSeverity::error:
        return QStringLiteral("error");
    case LSPDiagnostic::DiagnosticSeverity::warning:
        return QStringLiteral("warning");
    case LSPDiagnostic::DiagnosticSeverity::information:
        return QStringLiteral("info");
    case LSPDiagnostic::DiagnosticSeverity::hint:
        return QStringLiteral("hint");
    }
    return QStringLiteral("error");
}

// "1 error", "0 errors".
QString counted(qsizetype count, const QString& word) {
    return QStringLiteral("%1 %2%3").arg(count).arg(word, count == 1 ? QString() : QStringLiteral("s"));
}

// The last component of a path, a trailing "/" ignored.
QString lastComponent(QString path) {
    while (path.endsWith(u'/')) {
        path.chop(1);
    }
    return path.sliced(path.lastIndexOf(u'/') + 1);
}

} // namespace

QCoro::Task<QString> AppleDocsSearchExecutor::execute(QJsonObject arguments, ToolContext context) {
    const std::optional<QString> query = ToolArguments(std::move(arguments)).text(u"query");
    if (!query) {
        co_return QStringLiteral("Error: missing 'query' parameter");
    }
    if (!search_) {
        co_return QStringLiteral("Error: documentation search is not available");
    }
    // Whichever comes first answers: the results, the time-out or the run's stop.
    const AsyncChannel<QString, QString> answer;
    search_->search(*query, [answer](QString results) { answer.send(std::move(results)); });
    const std::unique_ptr<ClockTimer> timeout = clock_.schedule(
        kTimeout, [answer] { answer.fail(QStringLiteral("Error: documentation search timed out")); });
    const CancellationRegistration stop = context.cancellation.onCancel(
        [answer] { answer.fail(QStringLiteral("Error: documentation search was cancelled")); });
    auto item = co_await answer.next();
    if (!item) {
        co_return item.error();
    }
    co_return item->value_or(QString());
}

QString LSPDiagnosticsExecutor::run(const ToolArguments& arguments, const ToolContext&) const {
    const std::optional<QString> file = arguments.text(u"file");
    const std::optional<QString> name = file ? std::optional(lastComponent(*file)) : std::nullopt;
    const LSPDiagnosticsByFile& published = source_.lspDiagnostics();

    QStringList keys;
    for (auto entry = published.cbegin(); entry != published.cend(); ++entry) {
        if (!name || entry.key().contains(*name)) {
            keys.append(entry.key());
        }
    }
    if (keys.isEmpty()) {
        return QStringLiteral("No diagnostics found. SourceKit-LSP status: ") + source_.lspStatusMessage();
    }
    std::sort(keys.begin(), keys.end(), codePointLess);

    QString report = QStringLiteral("SourceKit-LSP Diagnostics:\n");
    qsizetype errors = 0;
    qsizetype warnings = 0;
    for (const QString& key : std::as_const(keys)) {
        report += u'\n' + key + QStringLiteral(":\n");
        for (const LSPDiagnostic& diagnostic : published.value(key)) {
            report += QStringLiteral("  :%1:%2 %3: %4\n")
                          .arg(diagnostic.line)
                          .arg(diagnostic.column)
                          .arg(severityWord(diagnostic.severity), diagnostic.message);
            errors += diagnostic.severity == LSPDiagnostic::DiagnosticSeverity::error ? 1 : 0;
            warnings += diagnostic.severity == LSPDiagnostic::DiagnosticSeverity::warning ? 1 : 0;
        }
    }
    report += QStringLiteral("\nSummary: ") + counted(errors, QStringLiteral("error")) + QStringLiteral(", ") +
              counted(warnings, QStringLiteral("warning"));
    return report;
}

QStringList registerDeveloperDocsTools(ToolRoutingTable& table, DocumentationSearch* search, Clock& clock,
                                       const LSPDiagnosticsSource& diagnostics) {
    return table.addAll({
        {QStringLiteral("apple_docs_search"), std::make_shared<AppleDocsSearchExecutor>(search, clock)},
        {QStringLiteral("lsp_diagnostics"), std::make_shared<LSPDiagnosticsExecutor>(diagnostics)},
    });
}

} // namespace tolva
