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
class ChatCommands;
class LSPService;
class ThemeManager;

struct BuildConsoleIssuesInputs {
    ThemeManager& themeManager;
    ChatCommands& viewModel;
    BuildService& buildService;
    LSPService* lspService = nullptr;
    std::function<void(const QString& path)> revealFile;
};

// The red of errors, in the issue list and in the log's error lines alike.
QColor buildErrorRed();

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
    // The issue's file at its line, a relative path taken from the chat's folder.
    void openInEditor(const BuildError& issue);

private:
    QWidget* issueRow(const BuildError& issue, QWidget* parent);
    QWidget* diagnosticRow(const LSPDiagnostic& diagnostic, QWidget* parent);
    QWidget* issueAction(const QString& title, const QString& icon, std::function<void()> action,
                         QWidget* parent);

    BuildConsoleIssuesInputs inputs_;
    QSet<QUuid> expandedIssueIds_;
    QStackedLayout* pages_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* rows_ = nullptr;
};

} // namespace tolva
