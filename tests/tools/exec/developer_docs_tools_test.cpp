#include "os/clock.h"
#include "support/qt_printers.h"
#include "tools/exec/developer_docs_tools.h"

#include <QCoroTask>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace tolva {
namespace {

using namespace std::chrono_literals;

// A search that completes `delay` after it starts, on the clock it is given.
class TimedSearch final : public DocumentationSearch {
public:
    TimedSearch(Clock& clock, std::optional<Clock::Duration> delay) : clock_(clock), delay_(delay) {}

    void search(const QString& query, std::function<void(QString)> done) override {
        queries.append(query);
        if (delay_) {
            pending_.push_back(clock_.schedule(*delay_, [query, done] { done(QStringLiteral("results for ") + query); }));
        }
    }

    QStringList queries;

private:
    Clock& clock_;
    std::optional<Clock::Duration> delay_;
    std::vector<std::unique_ptr<ClockTimer>> pending_;
};

// The tool's answer to `arguments`, with the clock moved on by `elapsed` once the
// call waits.
QString searchAnswer(DocumentationSearch* search, ManualClock& clock, const QJsonObject& arguments,
                     Clock::Duration elapsed) {
    AppleDocsSearchExecutor executor(search, clock);
    // Ends with the call, fired or not: an answer that needs no wait leaves none behind.
    QTimer advance;
    advance.setSingleShot(true);
    QObject::connect(&advance, &QTimer::timeout, [&clock, elapsed] { clock.advance(elapsed); });
    advance.start(0);
    return QCoro::waitFor(executor.execute(arguments, ToolContext{}));
}

TEST(AppleDocsSearch, AnswersWhenTheSearchCompletesAndNamesATimeOut) {
    struct Row {
        const char* name;
        std::optional<Clock::Duration> searchTakes;
        Clock::Duration elapsed;
        const char* answer;
    };
    const Row rows[] = {
        {"a quick search", 1s, 1s, "results for NavigationStack"},
        // Longer than the two seconds a fixed wait would have given it.
        {"a slow search", 5s, 5s, "results for NavigationStack"},
        {"no answer within ten seconds", std::nullopt, 10s, "Error: documentation search timed out"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ManualClock clock;
        TimedSearch search(clock, row.searchTakes);
        EXPECT_EQ(searchAnswer(&search, clock, {{"query", "NavigationStack"}}, row.elapsed),
                  QString::fromUtf8(row.answer));
        EXPECT_EQ(search.queries, QStringList{QStringLiteral("NavigationStack")});
    }
}

TEST(AppleDocsSearch, NeedsAQueryAndASearchService) {
    ManualClock clock;
    TimedSearch search(clock, 0s);
    EXPECT_EQ(searchAnswer(&search, clock, {}, 0s), QStringLiteral("Error: missing 'query' parameter"));
    EXPECT_EQ(searchAnswer(&search, clock, {{"query", 42}}, 0s), QStringLiteral("Error: missing 'query' parameter"));
    EXPECT_TRUE(search.queries.isEmpty());
    EXPECT_EQ(searchAnswer(nullptr, clock, {{"query", "SwiftUI"}}, 0s),
              QStringLiteral("Error: documentation search is not available"));
}

// What a language-server client published.
class Published final : public LSPDiagnosticsSource {
public:
    const LSPDiagnosticsByFile& lspDiagnostics() const override { return diagnostics; }
    const QString& lspStatusMessage() const override { return status; }

    LSPDiagnosticsByFile diagnostics;
    QString status = QStringLiteral("Running");
};

LSPDiagnostic diagnostic(int line, int column, LSPDiagnostic::DiagnosticSeverity severity, const QString& message) {
    return {QUuid::createUuid(), QString(), line, column, severity, message, QStringLiteral("sourcekitd")};
}

QString diagnosticsAnswer(const LSPDiagnosticsSource& source, const QJsonObject& arguments) {
    LSPDiagnosticsExecutor executor(source);
    return QCoro::waitFor(executor.execute(arguments, ToolContext{}));
}

TEST(LSPDiagnostics, ListsFilesInCodePointOrderWithCountedErrorsAndWarnings) {
    using Severity = LSPDiagnostic::DiagnosticSeverity;
    Published source;
    source.diagnostics.insert(QStringLiteral("b.swift"), {diagnostic(3, 1, Severity::warning, QStringLiteral("unused"))});
    source.diagnostics.insert(QStringLiteral("a.swift"), {diagnostic(12, 5, Severity::error, QStringLiteral("x")),
                                                          diagnostic(2, 9, Severity::hint, QStringLiteral("rename")),
                                                          diagnostic(4, 1, Severity::information, QStringLiteral("%1 note"))});
    // U+1F600 comes after U+FF21 by code point, though its UTF-16 units sort first.
    source.diagnostics.insert(QStringLiteral("😀.swift"), {diagnostic(1, 1, Severity::error, QStringLiteral("e"))});
    source.diagnostics.insert(QStringLiteral("Ａ.swift"), {diagnostic(1, 1, Severity::warning, QStringLiteral("w"))});

    EXPECT_EQ(diagnosticsAnswer(source, {}),
              QStringLiteral("SourceKit-LSP Diagnostics:\n"
                             "\na.swift:\n  :12:5 error: x\n  :2:9 hint: rename\n  :4:1 info: %1 note\n"
                             "\nb.swift:\n  :3:1 warning: unused\n"
                             "\nＡ.swift:\n  :1:1 warning: w\n"
                             "\n😀.swift:\n  :1:1 error: e\n"
                             "\nSummary: 2 errors, 2 warnings"));
}

TEST(LSPDiagnostics, KeepsTheFilesWhoseKeyHoldsTheGivenFilesName) {
    using Severity = LSPDiagnostic::DiagnosticSeverity;
    Published source;
    source.diagnostics.insert(QStringLiteral("ContentView.swift"), {diagnostic(12, 5, Severity::error, QStringLiteral("x"))});
    source.diagnostics.insert(QStringLiteral("OldContentView.swift"), {diagnostic(1, 2, Severity::hint, QStringLiteral("h"))});
    source.diagnostics.insert(QStringLiteral("Other.swift"), {diagnostic(7, 7, Severity::warning, QStringLiteral("w"))});

    EXPECT_EQ(diagnosticsAnswer(source, {{"file", "Sources/App/ContentView.swift"}}),
              QStringLiteral("SourceKit-LSP Diagnostics:\n\nContentView.swift:\n  :12:5 error: x\n"
                             "\nOldContentView.swift:\n  :1:2 hint: h\n\nSummary: 1 error, 0 warnings"));
    EXPECT_EQ(diagnosticsAnswer(source, {{"file", "Sources/Other.swift/"}}),
              QStringLiteral("SourceKit-LSP Diagnostics:\n\nOther.swift:\n  :7:7 warning: w\n"
                             "\nSummary: 0 errors, 1 warning"));
    EXPECT_EQ(diagnosticsAnswer(source, {{"file", "contentview.swift"}}),
              QStringLiteral("No diagnostics found. SourceKit-LSP status: Running"));
    EXPECT_EQ(diagnosticsAnswer(LSPDiagnosticsSource::none(), {}),
              QStringLiteral("No diagnostics found. SourceKit-LSP status: Not started"));
}

} // namespace
} // namespace tolva
