#pragma once

#include "core/lsp_diagnostic.h"
#include "devservices/build_error_parser.h"

#include <QColor>
#include <QSet>
#include <QUuid>
#include <QWidget>

#include <functional>

class QVBoxLayout;
class QStackedLayout;

namespace tolva {

class BuildService;
class ChatViewModel;
class LSPService;
class ThemeManager;

struct BuildConsoleIssuesInputs {
    ThemeManager& themeManager;
    ChatViewModel& viewModel;
    BuildService& buildService;
    LSPService* lspService = nullptr;
    std::function<void(const QString& path)> revealFile;
};

// The red of errors, in the issue list and in the log's error lines alike.
QColor buildErrorRed();

// Opens a file at a line in the project's editor, "xed", found through the
// program-path table and left running on its own.
namespace XcodeOpener {
// A relative `file` is taken from `baseDirectory`: the editor must not read
// the path against a folder of its own, nor read a "-" name as an option.
QString absolutePath(const QString& file, const QString& baseDirectory);
// Started detached with the arguments "--line", the line and the absolute
// path, its input and output on the null device. False when xed is missing or
// does not start; nobody is told.
bool open(const QString& file, qint64 line, const QString& baseDirectory);
} // namespace XcodeOpener

// The Issues tab: one card per compiler issue of the last build (expandable to
// fix, reveal and open actions), then the language server's live diagnostics
// under their own title. The two sources are shown side by side, never merged.
class BuildConsoleIssuesView final : public QWidget {
    Q_OBJECT

public:
    explicit BuildConsoleIssuesView(BuildConsoleIssuesInputs inputs, QWidget* parent = nullptr);

    // The prompt that asks the agent to fix one issue.
    static QString fixPrompt(const BuildError& issue);

    // Reads issues and diagnostics anew and rebuilds the rows.
    void refresh();

    bool isExpanded(const QUuid& id) const { return expandedIssueIds_.contains(id); }
    void toggleExpanded(const QUuid& id);

    void fixWithTolva(const BuildError& issue);
    void revealInNavigator(const BuildError& issue);
    void openInXcode(const BuildError& issue);

private:
    QWidget* issueRow(const BuildError& issue, QWidget* parent);
    QWidget* diagnosticRow(const LSPDiagnostic& diagnostic, QWidget* parent);
    QWidget* issueAction(const QString& title, const QString& icon, std::function<void()> action, QWidget* parent);

    BuildConsoleIssuesInputs inputs_;
    QSet<QUuid> expandedIssueIds_;
    QStackedLayout* pages_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
};

} // namespace tolva
