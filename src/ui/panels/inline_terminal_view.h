#pragma once

#include "devservices/terminal_service.h"

#include <QColor>
#include <QString>
#include <QWidget>
#include <functional>

class QAbstractButton;
class QHBoxLayout;
class QLineEdit;
class QListView;
class QStackedWidget;

namespace tolva {

class Spinner;
class TerminalOutputModel;
class TerminalPromptView;

// The terminal's own dark palette; it does not follow the application theme.
namespace TerminalColors {
QColor background();
QColor inputBackground();
QColor tabBarBackground();
QColor activeTabBackground();
QColor textPrimary();
QColor textMuted();
QColor promptUser();
QColor promptDir();
QColor promptSymbol();
QColor errorText();
QColor runningDot();
QColor border();
} // namespace TerminalColors

// The terminal panel: a tab per session of the window's terminal service, the
// shown session's scroll-back and a prompt that runs a command on Return. The
// service outlives the panel, so leaving the panel and coming back finds the
// same tabs. Ctrl+T opens a session, Ctrl+C interrupts (copies where text is
// selected), Up and Down recall earlier commands.
class InlineTerminalView final : public QWidget {
    Q_OBJECT
public:
    // `workingDirectory` is the chat's folder, read when a session is created.
    InlineTerminalView(TerminalService& service, std::function<QString()> workingDirectory,
                       QWidget* parent = nullptr);

    // The prompt's folder: "~" for the home folder and "~/…" inside it; a folder
    // that merely begins with the home folder's text ("/home/ann2") stays whole.
    static QString promptFolder(const QString& path, const QString& home);

    QLineEdit& inputField() const { return *input_; }
    QListView& outputView() const { return *output_; }
    const TerminalOutputModel& outputModel() const { return *model_; }
    QWidget& tabBar() const { return *tabBar_; }
    QAbstractButton& interruptButton() const { return *interrupt_; }
    Spinner& spinner() const { return *spinner_; }
    // The empty state is showing (no session).
    bool showsEmptyState() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeTabBar();
    QWidget* makeEmptyState();
    QWidget* makeSessionPage();
    void rebuildTabs();
    void followActiveSession();
    void submit();
    void newSession();
    void scrollToBottom();
    bool handleKey(QObject* watched, QKeyEvent& key);

    TerminalService& service_;
    std::function<QString()> workingDirectory_;
    TerminalOutputModel* model_ = nullptr;
    QWidget* tabBar_ = nullptr;
    QHBoxLayout* tabRow_ = nullptr;
    QAbstractButton* interrupt_ = nullptr;
    QStackedWidget* content_ = nullptr;
    QListView* output_ = nullptr;
    TerminalPromptView* prompt_ = nullptr;
    QLineEdit* input_ = nullptr;
    Spinner* spinner_ = nullptr;
};

} // namespace tolva
