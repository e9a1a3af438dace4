#pragma once

#include "platform/focus_configuration_store.h"
#include "platform/focus_mode.h"
#include "ui/shell/tolva_url_scheme_handler.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QTextStream;

namespace tolva {

class SingleInstance;

// The command-line verbs by which the desktop, scripts and the launcher's actions
// hand work to Tolva:
//   tolva --ask TEXT                                  TolvaShortcutAsk {prompt}
//   tolva --new-chat [--message TEXT]                 TolvaNewChat [{prompt}]
//   tolva --agent-task TEXT [--working-directory DIR] TolvaAgentTask {prompt[, workingDirectory]}
//   tolva --send-text [TEXT]                          TolvaServiceAsk {text}; else standard input
//   tolva --ask-about-files PATH...                   TolvaServiceFile {paths}; then existing
//                                                     paths among standard-input lines
//   tolva --settings                                  TolvaOpenSettings
//   tolva --set-focus MODE [--agent-mode chat|plan|build|debate|spec]
//         [--no-notifications] [--no-sounds] [--auto-start-agent]
//                                                     stores MODE's configuration;
//                                                     opens no window
//   tolva --start-focus-session [--focus MODE] [--task TEXT]
//                                                     StartFocusSession (MODE: work)
//   tolva FILE.tolva | file:///…/FILE.tolva            TolvaOpenConversationFile {path}
// The verb must be the first argument. The launching process reads standard
// input and makes paths absolute; what it hands on (to the running copy, or to
// itself) is the resolved form, which the receiving side reads without touching
// standard input or the file system.
namespace CommandLineVerbs {

using Request = TolvaURLSchemeHandler::Request;

inline const QString kNoTextSelected = QStringLiteral("No text selected.");
inline const QString kNoFilePathsFound = QStringLiteral("No file paths found.");

// What the launcher needs from its surroundings.
struct Launcher {
    // All of standard input; empty when it is a terminal.
    std::function<QByteArray()> readStandardInput = [] { return QByteArray(); };
    // Relative paths are taken against it.
    QString currentFolder;
    // Where --set-focus stores when no copy is running to take it.
    std::function<void(const FocusConfiguration&, FocusMode)> saveFocusConfiguration =
        [](const FocusConfiguration& configuration, FocusMode mode) {
            FocusConfigurationStore::shared().save(configuration, mode);
        };
};

struct Resolution {
    // The resolved arguments to hand on.
    QStringList arguments;
    // The answer the launcher prints; may be empty.
    QString dialog;
    // Printed instead, and the launch ends with a non-zero status.
    std::optional<QString> error;
};

// None when the first argument is no verb.
std::optional<Resolution> resolve(const QStringList& arguments, const Launcher& launcher);

// The notification resolved arguments ask for; none when they hold no verb or
// do not have the resolved form.
std::optional<Request> request(const QStringList& arguments);

// The absolute path of the conversation file (a name ending in ".tolva", in any
// case) that a launch argument names: a path, a relative one taken against
// `folder` (without one, only absolute paths count), or a file:// URL of this
// machine. None for anything else.
std::optional<QString> conversationFile(const QString& argument, const QString& folder = {});
// The conversation files among resolved arguments, as opened.
QList<Request> conversationFileRequests(const QStringList& arguments);

// A Focus configuration to store, which opens no window; none for other arguments.
struct FocusSetting {
    FocusMode mode = FocusMode::none;
    FocusConfiguration configuration;
};
std::optional<FocusSetting> focusSetting(const QStringList& arguments);

// A focus session to start; none for other arguments. An empty task is a task.
struct FocusSession {
    FocusMode mode = FocusMode::work;
    std::optional<QString> task;
};
std::optional<FocusSession> focusSession(const QStringList& arguments);

// All of the process's standard input, or nothing when it is a terminal.
QByteArray readProcessStandardInput();

struct LaunchResult {
    // False: end the process now with `exitCode`.
    bool keepRunning = true;
    int exitCode = 0;
    // What the application started in this process takes.
    QStringList arguments;
};

// The launch as main() runs it: resolves a verb, claims the single instance
// with the result, and prints the dialog (to `out`) or the error (to `err`).
LaunchResult launch(const QStringList& arguments, SingleInstance& instance, const Launcher& launcher,
                    QTextStream& out, QTextStream& err);

} // namespace CommandLineVerbs

} // namespace tolva
