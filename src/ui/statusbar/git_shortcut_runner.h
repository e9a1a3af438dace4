#pragma once

#include "os/clock.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <chrono>
#include <optional>

namespace tolva {

struct ChildOutcome;

// One fixed git command of the status bar's popover; nothing in it comes from
// the user.
struct GitShortcut {
    QString label;
    // Shown at the right of the button only; no key is bound to it.
    QString hint;
    QStringList arguments;
};

namespace GitShortcuts {
// Status, Commit All, Push, Pull and Log, in display order.
const std::array<GitShortcut, 5>& all();
} // namespace GitShortcuts

// Runs the popover's git commands in a project folder, one at a time. It belongs
// to the status bar, not to a popover: closing the popover never stops a run (a
// commit under a slow hook finishes and releases the index). git reads the null
// device and may not prompt, and a run that hangs on a remote ends after two
// minutes.
class GitShortcutRunner final : public QObject {
    Q_OBJECT

public:
    static constexpr Clock::Duration kTimeout = std::chrono::seconds(120);
    static constexpr Clock::Duration kGracePeriod = std::chrono::seconds(2);
    static constexpr qsizetype kLoggedOutputLength = 500;

    // `git` is the program to run; none finds it through the program table.
    explicit GitShortcutRunner(Clock& clock = Clock::system(), std::optional<QString> git = std::nullopt,
                               QObject* parent = nullptr);
    ~GitShortcutRunner() override;

    bool isRunning() const { return running_; }

    // Starts `arguments` in `workingDirectory` and answers its run number, or
    // none while another run is going.
    std::optional<quint64> run(const QStringList& arguments, const QString& workingDirectory);

    // What the popover shows of a run: standard output then standard error,
    // trimmed.
    static QString outputOf(const ChildOutcome& outcome);

Q_SIGNALS:
    void runningChanged(bool running);
    // `output` is trimmed; it begins "Error: " when git could not start.
    void finished(quint64 run, const QString& output);

private:
    QCoro::Task<> execute(quint64 run, QStringList arguments, QString workingDirectory);
    void setRunning(bool running);

    Clock& clock_;
    std::optional<QString> git_;
    bool running_ = false;
    quint64 lastRun_ = 0;
    QCoro::Task<> task_;
};

} // namespace tolva
