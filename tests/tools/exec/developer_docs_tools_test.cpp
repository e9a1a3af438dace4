/*
 * Drives the documentation search and language-server diagnostics executors through in-process
 * fakes and compares the text they answer with. The search tests share one ManualClock between the
 * fake and the executor, so waits of up to ten seconds take no real time. The diagnostics tests
 * put a table of published entries behind a source and script what a refresh reports, so one table
 * can be read as current or as late. In both halves a helper builds a new executor for each call
 * and blocks until its coroutine finishes, while the fakes outlive the call and can be inspected
 * or changed between calls.
 */
#include "os/clock.h"
#include "support/qt_printers.h"
#include "tools/exec/developer_docs_tools.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>

namespace tolva {
namespace {

using namespace std::chrono_literals;

// A search that completes `delay` after it starts, on the clock it is given.
class TimedSearch final : public DocumentationSearch {
public:
    // An empty `delay` means the search never completes; a zero one still goes through the clock.
    TimedSearch(Clock& clock, std::optional<Clock::Duration> delay) : clock_(clock), delay_(delay) {}

    void search(const QString& query, std::function<void(QString)> done) override {
        // Recorded before the delay is looked at, so a search that never answers still shows that
        // it was asked.
        queries.append(query);
        if (delay_) {
            // The callback runs after this function has returned, so it holds copies of `query`
            // and `done`; captured references would dangle by then. The timer is kept in a member
            // so that it outlasts the call.
            pending_.push_back(
                clock_.schedule(*delay_, [query, done] { done(QStringLiteral("results for ") + query); }));
        }
    }

    QStringList queries;

private:
    // Held by reference: the clock has to outlive this object, which is why the tests declare it
    // first.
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
    // A zero timeout fires once the event loop runs, which is inside waitFor after execute() has
    // suspended. By then the search and the time limit have been set against the unmoved clock;
    // advancing it earlier would make both count from the later time.
    advance.start(0);
    return QCoro::waitFor(executor.execute(arguments, ToolContext{}));
}

// Each row moves the clock once, by `elapsed`. In the slow row the result is due at 5s and the
// clock stops at 5s, short of the ten-second limit, so the result wins. In the last row nothing is
// scheduled, and reaching exactly 10s must already count as timed out.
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
        // A new clock and search for each row keep timers and recorded queries from carrying over
        // into the next.
        ManualClock clock;
        TimedSearch search(clock, row.searchTakes);
        EXPECT_EQ(searchAnswer(&search, clock, {{"query", "NavigationStack"}}, row.elapsed),
                  QString::fromUtf8(row.answer));
        // Comparing the whole list shows that the query arrived unaltered and was sent once.
        EXPECT_EQ(search.queries, QStringList{QStringLiteral("NavigationStack")});
    }
}

// Covers the answers given without searching: no query, a query that is a number instead of a
// string, and a null search service.
TEST(AppleDocsSearch, NeedsAQueryAndASearchService) {
    ManualClock clock;
    TimedSearch search(clock, 0s);
    EXPECT_EQ(searchAnswer(&search, clock, {}, 0s), QStringLiteral("Error: missing 'query' parameter"));
    EXPECT_EQ(searchAnswer(&search, clock, {{"query", 42}}, 0s),
              QStringLiteral("Error: missing 'query' parameter"));
    // This fake would have answered, so an empty list shows that both bad calls were turned away
    // before reaching it.
    EXPECT_TRUE(search.queries.isEmpty());
    // The query is valid here, so the null service alone decides the answer.
    EXPECT_EQ(searchAnswer(nullptr, clock, {{"query", "SwiftUI"}}, 0s),
              QStringLiteral("Error: documentation search is not available"));
}

// What a language-server client published.
class Published final : public LSPDiagnosticsSource {
public:
    // The accessors return references to the public fields, so a test can change a field and see
    // it in the next answer without building a new source.
    const LSPDiagnosticsByFile& lspDiagnostics() const override { return diagnostics; }
    const QString& lspStatusMessage() const override { return status; }
    const QString& lspServerName() const override { return server; }
    const QString& lspWorkspaceRoot() const override { return root; }

    LSPDiagnosticsByFile diagnostics;
    QString status = QStringLiteral("clangd: Running");
    QString server = QStringLiteral("clangd");
    // Relative keys in `diagnostics` are taken against this root, so a test that uses real files
    // must set it to their directory.
    QString root = QStringLiteral("/home/u/project");
};

// The id is new on every call and neither it nor the "clang" source appears in the expected
// answers, which show position, severity and message.
LSPDiagnostic diagnostic(int line, int column, LSPDiagnostic::DiagnosticSeverity severity,
                         const QString& message) {
    return {QUuid::createUuid(), QString(), line, column, severity, message, QStringLiteral("clang")};
}

// A refresh that answers as it is told, and keeps what it was handed.
class ScriptedRefresh final : public LSPDiagnosticsRefresh {
public:
    // Finishes without suspending. The path and text are taken by value, as a coroutine's
    // parameters should be when it might outlive the caller's arguments.
    QCoro::Task<Outcome> refresh(QString path, QString text, CancellationToken) override {
        handed.append({path, text});
        co_return outcome;
    }
    QCoro::Task<Outcome> settle(CancellationToken) override {
        ++settles;
        co_return outcome;
    }

    // With this default the published entries count as matching the present text, so a test has to
    // opt in to a late server.
    Outcome outcome = Outcome::current;
    QList<std::pair<QString, QString>> handed;
    // Counts the calls that wait for the server as a whole, as opposed to those that hand over one
    // file.
    int settles = 0;
};

// Relative `file` arguments are resolved against `workingDirectory`, which may differ from the
// source's root.
QString diagnosticsAnswer(const LSPDiagnosticsSource& source, const QJsonObject& arguments,
                          const QString& workingDirectory = QStringLiteral("/home/u/project"),
                          LSPDiagnosticsRefresh& refresh = LSPDiagnosticsRefresh::none()) {
    LSPDiagnosticsExecutor executor(source, refresh);
    ToolContext context;
    context.workingDirectory = workingDirectory;
    return QCoro::waitFor(executor.execute(arguments, context));
}

TEST(LSPDiagnostics, ListsFilesInCodePointOrderWithCountedErrorsAndWarningsUnderTheServersName) {
    using Severity = LSPDiagnostic::DiagnosticSeverity;
    Published source;
    source.diagnostics.insert(QStringLiteral("b.cpp"),
                              {diagnostic(3, 1, Severity::warning, QStringLiteral("unused"))});
    // The "%1" must come out as written; text put together with chained QString::arg calls could
    // replace it with a later value.
    source.diagnostics.insert(QStringLiteral("a.cpp"),
                              {diagnostic(12, 5, Severity::error, QStringLiteral("x")),
                               diagnostic(2, 9, Severity::hint, QStringLiteral("rename")),
                               diagnostic(4, 1, Severity::information, QStringLiteral("%1 note"))});
    // U+1F600 comes after U+FF21 by code point, though its UTF-16 units sort first.
    source.diagnostics.insert(QStringLiteral("😀.cpp"),
                              {diagnostic(1, 1, Severity::error, QStringLiteral("e"))});
    source.diagnostics.insert(QStringLiteral("Ａ.cpp"),
                              {diagnostic(1, 1, Severity::warning, QStringLiteral("w"))});

    // The summary counts across files: errors x and e make 2, warnings unused and w make 2. The
    // hint and the information entry are listed but not counted.
    EXPECT_EQ(diagnosticsAnswer(source, {}),
              QStringLiteral("clangd Diagnostics:\n"
                             "\na.cpp:\n  :12:5 error: x\n  :2:9 hint: rename\n  :4:1 info: %1 note\n"
                             "\nb.cpp:\n  :3:1 warning: unused\n"
                             "\nＡ.cpp:\n  :1:1 warning: w\n"
                             "\n😀.cpp:\n  :1:1 error: e\n"
                             "\nSummary: 2 errors, 2 warnings"));
    source.server = QStringLiteral("sourcekit-lsp");
    EXPECT_TRUE(diagnosticsAnswer(source, {}).startsWith(u"sourcekit-lsp Diagnostics:\n"));
}

TEST(LSPDiagnostics, TakesTheOneFileByItsPathInTheProject) {
    using Severity = LSPDiagnostic::DiagnosticSeverity;
    Published source;
    source.diagnostics.insert(QStringLiteral("src/view.cpp"),
                              {diagnostic(12, 5, Severity::error, QStringLiteral("x"))});
    // Another file of the same name, and one whose name holds it: neither is the file asked for.
    source.diagnostics.insert(QStringLiteral("tests/view.cpp"),
                              {diagnostic(1, 2, Severity::hint, QStringLiteral("h"))});
    source.diagnostics.insert(QStringLiteral("src/old_view.cpp"),
                              {diagnostic(7, 7, Severity::warning, QStringLiteral("w"))});
    // A file outside the project keeps its whole path.
    source.diagnostics.insert(QStringLiteral("/usr/include/x.h"),
                              {diagnostic(2, 2, Severity::warning, QStringLiteral("o"))});

    // The summary uses the singular for exactly one and the plural for zero.
    const QString view = QStringLiteral("clangd Diagnostics:\n\nsrc/view.cpp:\n  :12:5 error: x\n"
                                        "\nSummary: 1 error, 0 warnings");
    // Four spellings of one path: plain, with "./" and a doubled slash, absolute under the root,
    // and through "..". Each must reduce to the key src/view.cpp.
    for (const char* given :
         {"src/view.cpp", "./src//view.cpp", "/home/u/project/src/view.cpp", "src/x/../view.cpp"}) {
        EXPECT_EQ(diagnosticsAnswer(source, {{"file", given}}), view) << given;
    }
    EXPECT_EQ(diagnosticsAnswer(source, {{"file", "view.cpp"}}, QStringLiteral("/home/u/project/src")), view);
    EXPECT_EQ(diagnosticsAnswer(source, {{"file", "/usr/include/x.h"}}),
              QStringLiteral("clangd Diagnostics:\n\n/usr/include/x.h:\n  :2:2 warning: o\n"
                             "\nSummary: 0 errors, 1 warning"));
    // A bare name is not searched for in subdirectories, case matters, and a directory does not
    // stand for the files in it.
    for (const char* missing : {"view.cpp", "src/View.cpp", "src"}) {
        EXPECT_EQ(diagnosticsAnswer(source, {{"file", missing}}),
                  QStringLiteral("No diagnostics found. Language server status: clangd: Running"))
            << missing;
    }
    EXPECT_EQ(diagnosticsAnswer(LSPDiagnosticsSource::none(), {}),
              QStringLiteral("No diagnostics found. Language server status: Not started"));
}

// The file's present text goes to the server first; an answer that did not come
// in time is never passed off as a clean file, nor is what was published for an
// older text.
TEST(LSPDiagnostics, HandsTheServerThePresentTextAndSaysWhenItHasNotAnsweredYet) {
    using Severity = LSPDiagnostic::DiagnosticSeverity;
    using Outcome = LSPDiagnosticsRefresh::Outcome;
    QTemporaryDir project;
    ASSERT_TRUE(QDir(project.path()).mkpath(QStringLiteral("src")));
    QFile view(project.filePath(QStringLiteral("src/view.cpp")));
    ASSERT_TRUE(view.open(QIODevice::WriteOnly));
    view.write("int main() { return x; }\n");
    // Closing flushes the buffered text to disk, where the executor reads it.
    view.close();
    Published source;
    source.root = project.path();
    // Column 21, counted from one, is where the x stands in the line written above.
    source.diagnostics.insert(QStringLiteral("src/view.cpp"),
                              {diagnostic(1, 21, Severity::error, QStringLiteral("use of undeclared 'x'"))});
    source.diagnostics.insert(QStringLiteral("src/other.cpp"),
                              {diagnostic(2, 1, Severity::warning, QStringLiteral("w"))});
    ScriptedRefresh refresh;

    EXPECT_EQ(diagnosticsAnswer(source, {{"file", "src/view.cpp"}}, project.path(), refresh),
              QStringLiteral("clangd Diagnostics:\n\nsrc/view.cpp:\n  :1:21 error: use of undeclared 'x'\n"
                             "\nSummary: 1 error, 0 warnings"));
    // An ASSERT, because the next lines index the first entry and must not run on an empty list.
    ASSERT_EQ(refresh.handed.size(), 1);
    // The refresh gets the absolute path although the call gave a relative one.
    EXPECT_EQ(refresh.handed[0].first, project.filePath(QStringLiteral("src/view.cpp")));
    EXPECT_EQ(refresh.handed[0].second, QStringLiteral("int main() { return x; }\n"));
    // A file that is not there is not handed on.
    diagnosticsAnswer(source, {{"file", "src/gone.cpp"}}, project.path(), refresh);
    EXPECT_EQ(refresh.handed.size(), 1);

    refresh.outcome = Outcome::timedOut;
    // Asked for one file, the tool withholds the entry still in the table, since it may describe
    // an older text.
    EXPECT_EQ(diagnosticsAnswer(source, {{"file", "src/view.cpp"}}, project.path(), refresh),
              QStringLiteral("No diagnostics yet for src/view.cpp: clangd has not published any for its "
                             "present text. Language server status: clangd: Running"));
    // Asked for everything, it still lists what was published but ends with a note that the list
    // may be incomplete.
    EXPECT_EQ(
        diagnosticsAnswer(source, {}, project.path(), refresh),
        QStringLiteral("clangd Diagnostics:\n\nsrc/other.cpp:\n  :2:1 warning: w\n"
                       "\nsrc/view.cpp:\n  :1:21 error: use of undeclared 'x'\n"
                       "\nSummary: 1 error, 1 warning\n\nclangd has not yet published for every open file."));
    // Of the calls so far just the one without a file settled; those naming a file did not.
    EXPECT_EQ(refresh.settles, 1);
    source.diagnostics.clear();
    // With an empty table the late outcome changes the wording from "No diagnostics found" to "No
    // diagnostics yet", so silence is not read as a clean project.
    EXPECT_EQ(diagnosticsAnswer(source, {}, project.path(), refresh),
              QStringLiteral("No diagnostics yet: clangd has not yet published for every open file. "
                             "Language server status: clangd: Running"));
}

} // namespace
} // namespace tolva
