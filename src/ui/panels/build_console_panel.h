#pragma once

#include "devservices/build_error_parser.h"
#include "devservices/console_buffer.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

class QAbstractButton;
class QLineEdit;
class QListView;
class QStackedWidget;

namespace tolva {

class BuildConsoleIssuesView;
class BuildService;
class ChatCommands;
class ConsoleLinesModel;
class LSPService;
class SegmentedControl;
class ThemeManager;
class UserDefaults;

// Hands `prompt` to the agent the way the user would (composer text, then
// Send) and puts whatever the user had typed but not sent back into the
// composer afterwards.
void sendFromPanel(ChatCommands& viewModel, const QString& prompt);

// What the build console reads and where its actions go.
struct BuildConsoleInputs {
    ThemeManager& themeManager;
    ChatCommands& viewModel;
    BuildService& buildService;
    UserDefaults& defaults;
    // The window's language-server client; none means no live diagnostics.
    LSPService* lspService = nullptr;
    // Shows a file in the project navigator (the window's "TolvaRevealFile").
    std::function<void(const QString& path)> revealFile;
};

// The build panel: the console output of the current build or run on its Log
// tab (filtered, following new output, sent to the chat on request) and the
// compiler issues with the live diagnostics on its Issues tab. The tab lives in
// "BuildConsoleTab", which the build service writes when a build fails, so the
// panel switches the moment it is written; the rest starts afresh each time.
class BuildConsolePanel final : public QWidget {
    Q_OBJECT

public:
    enum class ConsoleTab { log, issues };
    inline static const QString kTabKey = QStringLiteral("BuildConsoleTab");
    static constexpr qsizetype kSentLineCount = 100;

    BuildConsolePanel(BuildConsoleInputs inputs, QWidget* parent = nullptr);
    ~BuildConsolePanel() override;

    // "issues" exactly selects the issues tab; every other text the log.
    ConsoleTab selectedTab() const;
    void selectTab(ConsoleTab tab);
    // The picker's labels as shown: "Log", "Issues" or "Issues (N)".
    QString tabLabel(ConsoleTab tab) const;

    bool followTail() const { return followTail_; }
    void setFollowTail(bool follow);
    void setFilterText(const QString& text);
    // The console lines the log shows, in order.
    QList<ConsoleLine> filteredLines() const;

    // The build report for the chat, from the newest kSentLineCount lines and
    // every parsed issue.
    static QString buildReport(const QList<ConsoleLine>& lines, const QList<BuildError>& issues);
    void sendToChat();

    // The centred icon-over-text view of an empty tab.
    static QWidget* emptyState(const QString& icon, const QString& text, ThemeManager& themeManager,
                               QWidget* parent);

    BuildConsoleIssuesView& issuesView() const { return *issuesView_; }
    QListView& logView() const { return *logView_; }

private:
    void buildHeader();
    void refresh();
    void consoleLinesChanged();
    void applyTheme();

    BuildConsoleInputs inputs_;
    bool followTail_ = true;
    QString filterText_;
    qsizetype shownLineCount_ = 0;
    SegmentedControl* picker_ = nullptr;
    QAbstractButton* followButton_ = nullptr;
    QAbstractButton* sendButton_ = nullptr;
    QLineEdit* filterField_ = nullptr;
    QStackedWidget* tabs_ = nullptr;
    QStackedWidget* logPages_ = nullptr;
    QListView* logView_ = nullptr;
    ConsoleLinesModel* linesModel_ = nullptr;
    BuildConsoleIssuesView* issuesView_ = nullptr;
};

} // namespace tolva
