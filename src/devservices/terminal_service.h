#pragma once

#include "core/cancellation_token.h"
#include "os/clock.h"
#include "os/clock_lease.h"

#include <QList>
#include <QObject>
#include <QRandomGenerator64>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <map>
#include <memory>
#include <optional>

namespace tolva {

// One row of a terminal session's scroll-back.
struct TerminalLine {
    enum class Kind {
        // The echo of a command the user entered.
        command,
        stdout,
        // Also every error message of the service itself.
        stderr,
        // How a command ended.
        status,
    };

    QUuid id;
    Kind kind = Kind::stdout;
    // Without its line break.
    QString text;
    // On command lines only: the session's folder when the command was entered.
    std::optional<QString> cwd;

    bool operator==(const TerminalLine&) const = default;
};

} // namespace tolva

// Every member moves by its bytes: a scroll-back of many lines grows and drops
// its oldest lines by moving memory rather than line by line.
Q_DECLARE_TYPEINFO(tolva::TerminalLine, Q_RELOCATABLE_TYPE);

namespace tolva {

// One tab of the terminal: a folder and the scroll-back of the commands run in it.
struct TerminalSession {
    QUuid id;
    // The last component of the folder, "Terminal" for the root.
    QString title;
    QString workingDirectory;
    // While at least one of its commands runs.
    bool isRunning = false;
    // The newest TerminalService::kMaxOutputLines lines, oldest first.
    QList<TerminalLine> outputLines;
    // The decoded output as it came, its newest TerminalService::kMaxRawOutput units.
    QString rawOutput;
    // The status of the last command that ran to its end.
    std::optional<qint32> exitCode;
    // The commands still running here: a command submitted while another runs gets
    // a shell of its own, and both stay reachable for Interrupt and Close.
    QSet<quint64> processes;
};

// The model of the terminal panel: sessions that each run one non-interactive
// login-shell command per request in their folder, with its output streamed into
// their scroll-back, and `cd` carried out here. Every command leads a process
// group of its own, reading the null device; Interrupt sends the group SIGINT,
// closing a session (or destroying the service) SIGTERM and then SIGKILL. A
// command's updates find their session by its id, so closing other tabs never
// moves them. Output is appended at most once per event-loop turn. Used on the
// main thread only.
class TerminalService : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxOutputLines = 10000;
    // UTF-16 units of rawOutput kept (1 MiB).
    static constexpr qsizetype kMaxRawOutput = 1024 * 1024;
    // Between Close's termination request and the forced kill.
    static constexpr Clock::Duration kCloseGracePeriod{3000};

    explicit TerminalService(Clock& clock = Clock::system(), QObject* parent = nullptr);
    // Ends every command still running, waiting up to the grace period.
    ~TerminalService() override;

    const QList<TerminalSession>& sessions() const { return sessions_; }
    // The session at activeSessionIndex(), if that is a position in the list.
    const TerminalSession* activeSession() const;
    const TerminalSession* session(const QUuid& id) const;
    int activeSessionIndex() const { return activeSessionIndex_; }
    void setActiveSessionIndex(int index);
    // The panel's input field; the service's own operations never read it.
    const QString& commandInput() const { return commandInput_; }
    void setCommandInput(const QString& text);
    const QStringList& commandHistory() const { return commandHistory_; }
    int historyIndex() const { return historyIndex_; }

    // A session in `workingDirectory` (the home folder when empty), shown at once.
    void createSession(const QString& workingDirectory);
    void closeSession(int index);
    // Runs `command` in the active session: `cd` here, anything else through the
    // login shell in the background.
    void runCommand(const QString& command);
    void interruptActive();
    void clearActive();
    // Up and Down in the input field: an older, else a newer history entry into
    // commandInput; past the newest the field empties.
    void recallPreviousCommand();
    void recallNextCommand();

    // The short login name for the prompt, from the user database.
    static QString userName();

Q_SIGNALS:
    // Sessions came or went, or a title, running state or exit status changed.
    void sessionsChanged();
    void activeSessionIndexChanged();
    void commandInputChanged();
    void commandHistoryChanged();
    // `removed` lines went from the front of the session's scroll-back and `added`
    // came at its end.
    void outputAppended(const QUuid& session, qsizetype removed, qsizetype added);
    // The session's scroll-back was emptied.
    void outputCleared(const QUuid& session);

private:
    struct Command;
    struct PendingOutput;
    struct OutputLines;
    friend class TerminalStreamLines;
    friend struct TerminalCommandTask;

    TerminalSession* findSession(const QUuid& id);
    TerminalLine makeLine(TerminalLine::Kind kind, QString text, std::optional<QString> cwd = std::nullopt);
    // Appends at once (the user's own lines and the service's messages).
    void appendLine(TerminalSession& session, TerminalLine line);
    void changeDirectory(TerminalSession& session, const QString& trimmed);
    void startShell(TerminalSession& session, const QString& command);
    // Output of a running command, published with the turn's other output.
    void queueOutput(const QUuid& session, QList<OutputLines> lines, const QString& raw);
    void flushOutput();
    // The newest kMaxOutputLines of `pending` at the end of the session's lines.
    void appendOutput(TerminalSession& session, const QList<OutputLines>& pending, qsizetype& removed,
                      qsizetype& added);
    void commandEnded(quint64 number, const std::optional<qint32>& status, const QString& launchError);
    void endAllCommands();

    // The commands' runs may outlive the service: they get the clock on lease.
    ClockLeaseHolder clock_;
    QList<TerminalSession> sessions_;
    int activeSessionIndex_ = 0;
    QString commandInput_;
    QStringList commandHistory_;
    int historyIndex_ = -1;
    // Every running command, by its number.
    std::map<quint64, std::shared_ptr<Command>> processes_;
    quint64 nextCommand_ = 0;
    std::map<QUuid, PendingOutput> pending_;
    bool flushScheduled_ = false;
    // Line ids come by the million from a chatty command: drawn from a generator of
    // our own instead of the system's, which costs a system call each.
    QRandomGenerator64 lineIds_;
};

} // namespace tolva
