/*
 * Answers documentation searches and questions about language server diagnostics as coroutines
 * that wait for work done elsewhere. A search races its results against a timer and the run's
 * cancellation through one channel. A diagnostics request first lets LSPDiagnosticsRefresh bring
 * the server up to date, then report() formats what the source has published, using the refresh
 * outcome to say whether that is complete. Published diagnostics are looked up by key, so a path
 * from the caller must be turned into the same key form before the lookup.
 */
#include "tools/exec/developer_docs_tools.h"

#include "core/async_channel.h"
#include "core/code_point_order.h"
#include "core/worker_task.h"
#include "tools/exec/judged_places.h"
#include "tools/exec/tool_arguments.h"
#include "tools/exec/tool_paths.h"

#include <QDir>
#include <QFile>
#include <algorithm>

namespace tolva {

namespace {

// The switch has no default, so compilers can warn when an enumerator is added without a word
// here. The return after it covers a value that matches no enumerator.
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
    // The number is filled in first, then the word and its ending together: 2 and "warning" give
    // "2 warnings".
    return QStringLiteral("%1 %2%3").arg(count).arg(word, count == 1 ? QString() : QStringLiteral("s"));
}

// The key the server's diagnostics of `file` have. A relative `file` is taken
// from the working directory, as every tool takes paths.
QString diagnosticsKey(const QString& file, const QString& workingDirectory, const QString& root) {
    // With working directory /w, "src/../a.cpp" is cleaned to "a.cpp" and becomes "/w/a.cpp"
    // before the key is made. Without a working directory a relative path is passed on relative.
    QString path = QDir::cleanPath(file);
    if (!QDir::isAbsolutePath(path) && !workingDirectory.isEmpty()) {
        path = QDir::cleanPath(QDir(workingDirectory).absoluteFilePath(path));
    }
    return lspDiagnosticsKey(root, path);
}

// "clangd", or what stands for the server before one is chosen.
QString serverTitle(const LSPDiagnosticsSource& source) {
    return source.lspServerName().isEmpty() ? QStringLiteral("Language server") : source.lspServerName();
}

// The file's text where the gate judged it; none when it cannot be read as one.
std::optional<QString> presentText(const ToolContext& context, const QString& resolved) {
    // The order of the conditions matters: the place is dereferenced only once it is known to
    // exist, and the size is taken from the file already opened. A document over kMaxDocumentBytes
    // counts as unreadable, so it is neither loaded nor handed to the server.
    const std::expected<OpenedPlace, QString> place = JudgedPlaces::find(context, resolved);
    QFile file;
    if (!place || !JudgedPlaces::openFile(*place, file) ||
        file.size() > LSPDiagnosticsRefresh::kMaxDocumentBytes) {
        return std::nullopt;
    }
    return QString::fromUtf8(file.readAll());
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
    // The callbacks hold their own copies of the channel and nothing from this coroutine, so a
    // result that comes after the time-out does not touch a finished frame.
    search_->search(*query, [answer](QString results) { answer.send(std::move(results)); });
    // The timer and the registration below are named so that they last until the wait is over. As
    // temporaries they would be destroyed at the end of their own statements, before anything was
    // awaited.
    const std::unique_ptr<ClockTimer> timeout = clock_.schedule(
        kTimeout, [answer] { answer.fail(QStringLiteral("Error: documentation search timed out")); });
    const CancellationRegistration stop = context.cancellation.onCancel(
        [answer] { answer.fail(QStringLiteral("Error: documentation search was cancelled")); });
    auto item = co_await answer.next();
    // The time-out and the stop arrive as the channel's error, which is already a complete answer.
    // A channel that ends without an item gives an empty text.
    if (!item) {
        co_return item.error();
    }
    co_return item->value_or(QString());
}

QCoro::Task<QString> LSPDiagnosticsExecutor::execute(QJsonObject arguments, ToolContext context) {
    const std::optional<QString> file = ToolArguments(std::move(arguments)).text(u"file");
    using Outcome = LSPDiagnosticsRefresh::Outcome;
    // This value stays when the given file cannot be read. The report then shows what is already
    // published for its key, without a note that something is pending.
    Outcome outcome = Outcome::notServed;
    if (file) {
        const QString resolved = JudgedPlaces::clean(ToolPaths::resolvePath(*file, context.workingDirectory));
        // The file is read on a worker thread so that a slow disk does not hold up the calling
        // one. The lambda copies the context and path, and refresh gets the text only after the
        // read has finished.
        QCoro::Task<std::optional<QString>> reading =
            runOnWorker([context, resolved] { return presentText(context, resolved); });
        if (const std::optional<QString> text = co_await reading) {
            outcome = co_await refresh_.refresh(resolved, *text, context.cancellation);
        }
    } else {
        // Without a file there is no single text to hand over, so this waits for the server to
        // settle and then reports on everything published.
        outcome = co_await refresh_.settle(context.cancellation);
    }
    co_return report(file, context.workingDirectory, outcome);
}

QString LSPDiagnosticsExecutor::report(const std::optional<QString>& file, const QString& workingDirectory,
                                       LSPDiagnosticsRefresh::Outcome outcome) const {
    const LSPDiagnosticsByFile& published = source_.lspDiagnostics();
    const bool timedOut = outcome == LSPDiagnosticsRefresh::Outcome::timedOut;
    const QString status = QStringLiteral("Language server status: ") + source_.lspStatusMessage();

    QStringList keys;
    if (file) {
        // The key is made from the path as the caller gave it, and the answer names the file by
        // this key, not by the caller's spelling.
        const QString key = diagnosticsKey(*file, workingDirectory, source_.lspWorkspaceRoot());
        // What was published before is for another text of the file.
        if (timedOut) {
            return QStringLiteral("No diagnostics yet for %1: %2 has not published any for its present "
                                  "text. ")
                       .arg(key, serverTitle(source_)) +
                   status;
        }
        // A file with no entry leaves the list empty, which leads to the "No diagnostics found"
        // answer below.
        if (published.contains(key)) {
            keys.append(key);
        }
    } else {
        keys = published.keys();
        // Sorting makes the order of the files, and so the report, the same from one call to the
        // next.
        std::sort(keys.begin(), keys.end(), codePointLess);
    }
    const QString unfinished =
        QStringLiteral("%1 has not yet published for every open file.").arg(serverTitle(source_));
    // Reached with timedOut only when all files were asked for, since the single-file case has
    // returned above. The wording then avoids claiming that nothing was found.
    if (keys.isEmpty()) {
        // The status names the server itself ("clangd: Running").
        return (timedOut ? QStringLiteral("No diagnostics yet: ") + unfinished + u' '
                         : QStringLiteral("No diagnostics found. ")) +
               status;
    }

    QString report = serverTitle(source_) + QStringLiteral(" Diagnostics:\n");
    qsizetype errors = 0;
    qsizetype warnings = 0;
    for (const QString& key : std::as_const(keys)) {
        report += u'\n' + key + QStringLiteral(":\n");
        for (const LSPDiagnostic& diagnostic : published.value(key)) {
            // Line and column go in first, then severity and message in one call, so a "%1" inside
            // the server's message stays as it is. A result reads "  :12:5 error: ...".
            report += QStringLiteral("  :%1:%2 %3: %4\n")
                          .arg(diagnostic.line)
                          .arg(diagnostic.column)
                          .arg(severityWord(diagnostic.severity), diagnostic.message);
            // Information and hint entries are listed but not counted, so a file with two hints
            // alone ends in "0 errors, 0 warnings".
            errors += diagnostic.severity == LSPDiagnostic::DiagnosticSeverity::error ? 1 : 0;
            warnings += diagnostic.severity == LSPDiagnostic::DiagnosticSeverity::warning ? 1 : 0;
        }
    }
    report += QStringLiteral("\nSummary: ") + counted(errors, QStringLiteral("error")) +
              QStringLiteral(", ") + counted(warnings, QStringLiteral("warning"));
    if (timedOut) {
        report += QStringLiteral("\n\n") + unfinished;
    }
    return report;
}

QStringList registerDeveloperDocsTools(ToolRoutingTable& table, DocumentationSearch* search, Clock& clock,
                                       const LSPDiagnosticsSource& diagnostics,
                                       LSPDiagnosticsRefresh& refresh) {
    // A null `search` is still registered: the tool then exists and answers that the search is not
    // available.
    return table.addAll({
        {QStringLiteral("apple_docs_search"), std::make_shared<AppleDocsSearchExecutor>(search, clock)},
        {QStringLiteral("lsp_diagnostics"), std::make_shared<LSPDiagnosticsExecutor>(diagnostics, refresh)},
    });
}

} // namespace tolva
