// The build console's Issues tab: build issue rows with their actions, and the
// live diagnostics of a real clangd reached through LSPService.

#include "devservices/build_service.h"
#include "devservices/lsp_service.h"
#include "engine/agent_scenario.h"
#include "os/program_paths.h"
#include "support/fake_program.h"
#include "support/fixtures.h"
#include "support/qt_printers.h"
#include "ui/chat/message_row_glyph.h"
#include "ui/kit/theme_manager.h"
#include "ui/panels/build_console_issues.h"
#include "ui/panels/build_console_panel.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using test::SseScript;

// Puts the Issues view over a real BuildService whose xcodebuild is a fake that prints prepared
// text and fails. SetUp creates a project with one scheme; build replays an output and returns
// once the build has failed, and makeView puts a view on the same service and chat view model. The
// tests find child widgets by object name, click them, and compare labels, revealed paths, the
// opener's arguments and the chat's first message. One test also runs a real clangd on the project
// folder, so that both sources of issues meet in one view.
class BuildConsoleIssuesTest : public test::AgentScenario {
protected:
    void SetUp() override {
        test::AgentScenario::SetUp();
        start();
        // The folder name holds a space on purpose: the path goes through the service, the shell
        // script, the opener and clangd, and has to stay in one piece.
        root = h.home.file(u"my work/App"_qs);
        QDir().mkpath(root + u"/App.xcodeproj/xcshareddata/xcschemes"_qs);
        h.home.write(u"my work/App/App.xcodeproj/xcshareddata/xcschemes/App.xcscheme"_qs, "<Scheme/>");
        service.refresh(Project{.name = u"App"_qs,
                                .rootPath = root,
                                .kind = ProjectKind::xcodeproj,
                                .containerPath = root + u"/App.xcodeproj"_qs});
        // The scheme may arrive after refresh has returned, so the tests start only once it is
        // selected.
        ASSERT_TRUE(pumpUntil([&] { return service.selectedScheme().has_value(); }));
    }

    // The output goes through a file that the script prints with cat, so quotes and line breaks in
    // it are never read by the shell. The script answers a -showBuildSettings call with a plain
    // failure; otherwise that query would print the issues too.
    void build(const QString& output) {
        h.home.write(u"output.txt"_qs, output.toUtf8());
        // This fake lives only until the helper returns, so the wait for the failed phase has to
        // stay inside it.
        test::FakeProgram xcodebuild(
            u"xcodebuild"_qs,
            u"case \"$*\" in *-showBuildSettings*) exit 1;; esac\ncat '%1' >&2; exit 65\n"_qs.arg(
                h.home.file(u"output.txt"_qs)));
        service.build();
        ASSERT_TRUE(pumpUntil([&] { return service.phase().kind == BuildPhase::Kind::failed; }));
        // One more turn of the event loop lets queued updates reach a view that is already open.
        QCoreApplication::processEvents();
    }

    // Without a language server the view has no live section. The view refers to the fixture's
    // theme, service and chat model and to lsp, so it has to be destroyed before them.
    std::unique_ptr<BuildConsoleIssuesView> makeView(LSPService* lsp = nullptr) {
        auto view = std::make_unique<BuildConsoleIssuesView>(
            BuildConsoleIssuesInputs{.themeManager = theme,
                                     .viewModel = vm(),
                                     .buildService = service,
                                     .lspService = lsp,
                                     .revealFile = [this](const QString& path) { revealed.append(path); }});
        view->resize(420, 480);
        view->show();
        return view;
    }

    // The rows on screen: new rows show with the next event-loop turn, old
    // ones are hidden at once and deleted later.
    static QList<QWidget*> rows(QWidget& view, const char* name) {
        QCoreApplication::processEvents();
        QList<QWidget*> visible;
        for (QWidget* row : view.findChildren<QWidget*>(QString::fromLatin1(name))) {
            if (row->isVisible()) {
                visible.append(row);
            }
        }
        // These pointers go stale when the view rebuilds its rows, so the tests fetch them again
        // after a click or a build.
        return visible;
    }
    // A closed row has no such buttons and an expanded one has three, so the count tells whether a
    // row is open. The tests index them as 0 fix, 1 reveal, 2 open in editor.
    static QList<QAbstractButton*> chips(QWidget& row) {
        return row.findChildren<QAbstractButton*>(u"BuildIssueAction"_qs);
    }
    // Null means that no live section is on screen. The search goes through every title of that
    // name, since a hidden one can be found before the visible one.
    QLabel* title(QWidget& view) const {
        QCoreApplication::processEvents();
        for (QLabel* label : view.findChildren<QLabel*>(u"BuildConsoleLiveDiagnosticsTitle"_qs)) {
            if (label->isVisible()) {
                return label;
            }
        }
        return nullptr;
    }

    QString root;
    // The theme and the service are built from h, which belongs to the base class and so exists
    // before them and outlives them.
    ThemeManager theme{h.defaults};
    BuildService service{h.defaults, h.clock};
    QStringList revealed;
};

// Four lines that make three issues, one of each severity: the fix-it line belongs to the error
// above it. The first path is relative and holds a space; the other two are absolute.
const QString kOutput = u"Sources/My View.swift:12:5: error: cannot find 'x' in scope\n"
                        "fix-it: insert 'let x = 0'\n"
                        "/abs/path/Model.swift:3:1: warning: unused result\n"
                        "/abs/path/Model.swift:4:2: note: declared here\n"_qs;

TEST_F(BuildConsoleIssuesTest, RowsExpandOneByOneAndTheirActionsReachTheChatTheNavigatorAndTheEditor) {
    build(kOutput);
    ASSERT_EQ(service.issues().size(), 3);
    // The view is made after the build, so it has to show issues that were already there, not just
    // react to a change.
    const auto view = makeView();
    QList<QWidget*> cards = rows(*view, "BuildIssueRow");
    ASSERT_EQ(cards.size(), 3);
    EXPECT_EQ(title(*view), nullptr) << "no language server, no section";
    // Every severity its own icon; only the error's card is outlined red (drawn).
    const QStringList icons{u"xmark.circle.fill"_qs, u"exclamationmark.triangle.fill"_qs,
                            u"info.circle.fill"_qs};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(cards[i]->findChild<MessageRowGlyph*>(u"BuildIssueIcon"_qs)->symbol(), icons[i]);
        EXPECT_TRUE(chips(*cards[i]).isEmpty());
    }
    EXPECT_EQ(cards[0]->findChild<QLabel*>(u"BuildIssueLocation"_qs)->text(),
              u"Sources/My View.swift:12:5"_qs);
    // The label shortens an absolute path: /abs/path/Model.swift loses its leading slash, while
    // the relative path above is shown as it came.
    EXPECT_EQ(cards[1]->findChild<QLabel*>(u"BuildIssueLocation"_qs)->text(), u"abs/path/Model.swift:3:1"_qs);
    // The suggestion is never shown.
    for (QLabel* label : view->findChildren<QLabel*>()) {
        EXPECT_FALSE(label->text().contains(u"let x = 0"));
    }

    // Expanding one row leaves the others closed.
    cards[0]->findChild<QAbstractButton*>(u"BuildIssueSummary"_qs)->click();
    cards = rows(*view, "BuildIssueRow");
    ASSERT_EQ(chips(*cards[0]).size(), 3);
    EXPECT_TRUE(chips(*cards[1]).isEmpty());
    EXPECT_TRUE(view->isExpanded(service.issues()[0].id));
    QStringList titles;
    for (QAbstractButton* chip : chips(*cards[0])) {
        titles.append(static_cast<QLabel*>(chip->findChild<QLabel*>())->text());
    }
    EXPECT_EQ(titles, (QStringList{u"Fix with Tolva"_qs, u"Reveal in Navigator"_qs, u"Open in Editor"_qs}));

    // Reveal: the path as the compiler wrote it, not the short one.
    chips(*cards[0])[1]->click();
    ASSERT_TRUE(pumpUntil([&] { return !revealed.isEmpty(); }));
    EXPECT_EQ(revealed, QStringList{u"Sources/My View.swift"_qs});

    // Open in Editor: the desktop's opener gets the path absolute (from the chat's
    // folder) and whole; the line needs an editor ($VISUAL) that takes one.
    vm().setWorkingDirectory(root);
    // The environment belongs to the whole process, so both values are kept here and put back
    // below; otherwise later tests would run without them.
    const QByteArray visual = qgetenv("VISUAL");
    const QByteArray editor = qgetenv("EDITOR");
    qunsetenv("VISUAL");
    qunsetenv("EDITOR");
    test::FakeProgram opener(u"xdg-open"_qs, u"exit 0"_qs);
    // The rows are fetched again because those in cards may have been replaced since the last
    // click.
    chips(*rows(*view, "BuildIssueRow")[0])[2]->click();
    ASSERT_TRUE(pumpUntil([&] { return !opener.invocations().isEmpty(); }));
    // The path is a single argument despite its spaces, and it carries no line or column.
    EXPECT_EQ(opener.invocations()[0].arguments, QStringList{root + u"/Sources/My View.swift"_qs});
    qputenv("VISUAL", visual);
    qputenv("EDITOR", editor);

    // Fix: the prompt goes out as the user's message; the draft comes back.
    script(SseScript::answer(u"On it."_qs));
    // The draft is typed before the click, because sending the prompt passes through the same
    // input and must not lose it.
    vm().setUserInput(u"my draft"_qs);
    chips(*rows(*view, "BuildIssueRow")[0])[0]->click();
    ASSERT_TRUE(pumpUntil(
        [&] { return vm().currentConversation() && !vm().currentConversation()->messages.isEmpty(); }));
    EXPECT_EQ(
        vm().currentConversation()->messages.first().content,
        u"Fix this build error in Sources/My View.swift at line 12:\n\nError: cannot find 'x' in scope\n"
        u"Suggested fix: fix-it: insert 'let x = 0'\n\nRead the file, apply the minimal fix, and verify it compiles."_qs);
    EXPECT_EQ(vm().userInput(), u"my draft"_qs);
    // The scripted answer has to end first, so that no run is still going when the next build
    // starts.
    ASSERT_TRUE(finishRuns());

    // A new build's issues carry new ids: nothing starts expanded.
    build(kOutput);
    for (QWidget* card : rows(*view, "BuildIssueRow")) {
        EXPECT_TRUE(chips(*card).isEmpty());
    }
}

TEST(BuildConsoleFixPrompt, WithoutASuggestionTheErrorLineMeetsTheClosingInstruction) {
    const BuildError issue{.file = u"/p/a b/Main.swift"_qs, .line = 7, .column = 3, .message = u"boom"_qs};
    // The suggestion's line goes but the blank lines around it stay, so three line breaks follow
    // "boom" where a prompt with a suggestion has two before its closing sentence.
    EXPECT_EQ(BuildConsoleIssuesView::fixPrompt(issue),
              u"Fix this build error in /p/a b/Main.swift at line 7:\n\nError: boom\n\n\n"
              u"Read the file, apply the minimal fix, and verify it compiles."_qs);
}

TEST_F(BuildConsoleIssuesTest, RealClangdFillsTheLiveDiagnosticsBesideTheBuildIssues) {
    const QString clangd = QStandardPaths::findExecutable(u"clangd"_qs);
    // A machine without clangd fails this test rather than skipping it.
    ASSERT_FALSE(clangd.isEmpty()) << "scripts/setup installs clangd";
    const QString path = root + u"/bad file.cpp"_qs;
    QFile::copy(test::fixturePath(u"devservices/lsp_bad_file.cpp"_qs), path);
    // A C++ project: clangd serves it.
    QFile makefile(root + u"/Makefile"_qs);
    ASSERT_TRUE(makefile.open(QIODevice::WriteOnly));
    // The command line starts with a tab, as make requires.
    makefile.write("all:\n\tc++ -c 'bad file.cpp'\n");
    makefile.close();

    // Declared before the view, so it is destroyed after it and the view never refers to a server
    // that is gone.
    LSPService lsp;
    const auto view = makeView(&lsp);
    // Nothing from either source: the empty state.
    EXPECT_TRUE(view->findChild<QLabel*>(u"BuildConsoleEmptyText"_qs)->isVisible());
    EXPECT_EQ(view->findChild<QLabel*>(u"BuildConsoleEmptyText"_qs)->text(), u"No issues."_qs);

    lsp.start(root);
    // The file is handed over only when the server is ready, and its diagnostics come later still,
    // hence two waits.
    ASSERT_TRUE(pumpUntil([&] { return lsp.statusMessage() == u"clangd: Ready"; }));
    lsp.agentTouchedFile(path);
    ASSERT_TRUE(pumpUntil([&] { return !lsp.allDiagnostics().isEmpty(); }));
    QCoreApplication::processEvents();

    // No build issues: the title, then one row per diagnostic in the server's order.
    ASSERT_NE(title(*view), nullptr);
    EXPECT_EQ(title(*view)->text(), u"LIVE DIAGNOSTICS"_qs);
    EXPECT_TRUE(rows(*view, "BuildIssueRow").isEmpty());
    const QList<QWidget*> diagnosticRows = rows(*view, "LiveDiagnosticRow");
    // Read straight after the rows with no event loop turn between them, so both lists describe
    // the same state even if clangd publishes again later.
    const QList<LSPDiagnostic> diagnostics = lsp.allDiagnostics();
    ASSERT_EQ(diagnosticRows.size(), diagnostics.size());
    for (qsizetype i = 0; i < diagnostics.size(); ++i) {
        EXPECT_EQ(diagnosticRows[i]->findChild<QLabel*>(u"LiveDiagnosticMessage"_qs)->text(),
                  diagnostics[i].message);
        EXPECT_EQ(diagnosticRows[i]->findChild<QLabel*>(u"LiveDiagnosticLocation"_qs)->text(),
                  u"bad file.cpp:"_qs + QString::number(diagnostics[i].line));
        // The expected icon has two cases: a cross for an error and the triangle for any other
        // severity.
        EXPECT_EQ(diagnosticRows[i]->findChild<MessageRowGlyph*>(u"LiveDiagnosticIcon"_qs)->symbol(),
                  diagnostics[i].severity == LSPDiagnostic::DiagnosticSeverity::error
                      ? u"xmark.circle.fill"_qs
                      : u"exclamationmark.triangle.fill"_qs);
    }

    // Build issues come first, the diagnostics after them, nothing merged.
    build(kOutput);
    // Three build rows appear and the number of diagnostic rows is unchanged, so a build neither
    // replaces nor absorbs what clangd reported.
    EXPECT_EQ(rows(*view, "BuildIssueRow").size(), 3);
    EXPECT_EQ(rows(*view, "LiveDiagnosticRow").size(), diagnostics.size());
    ASSERT_NE(title(*view), nullptr);
    // y counts from the top of the parent widget, so this comparison relies on the rows and the
    // title having the same parent.
    EXPECT_LT(rows(*view, "BuildIssueRow").last()->y(), title(*view)->y());
}

} // namespace
} // namespace tolva
