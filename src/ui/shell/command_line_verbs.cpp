/*
 * Turns the words of a command line into a checked request and hands it to the running copy, or
 * reports what is wrong with them. launch() resolves the words first, making paths absolute and
 * reading standard input where a verb takes it, then offers the result to SingleInstance::claim().
 * If no running copy takes it, this process goes on with the same words, except that a Focus
 * setting is stored and the process ends. request(), conversationFileRequests(), focusSetting()
 * and focusSession() read resolved words back into notifications or settings, so a change to what
 * the resolving side produces needs a matching change there.
 */
#include "ui/shell/command_line_verbs.h"

#include "core/conversation_export.h"
#include "platform/focus_intents.h"
#include "ui/shell/app_notification.h"
#include "ui/shell/single_instance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QUrl>
#include <unistd.h>

namespace tolva::CommandLineVerbs {

namespace {

const QString kAsk = QStringLiteral("--ask");
const QString kNewChat = QStringLiteral("--new-chat");
const QString kMessage = QStringLiteral("--message");
const QString kAgentTask = QStringLiteral("--agent-task");
const QString kWorkingDirectory = QStringLiteral("--working-directory");
const QString kSendText = QStringLiteral("--send-text");
const QString kAskAboutFiles = QStringLiteral("--ask-about-files");
const QString kSettings = QStringLiteral("--settings");
const QString kSetFocus = QStringLiteral("--set-focus");
const QString kAgentMode = QStringLiteral("--agent-mode");
const QString kNoNotifications = QStringLiteral("--no-notifications");
const QString kNoSounds = QStringLiteral("--no-sounds");
const QString kAutoStartAgent = QStringLiteral("--auto-start-agent");
const QString kStartFocusSession = QStringLiteral("--start-focus-session");
const QString kFocus = QStringLiteral("--focus");
const QString kTask = QStringLiteral("--task");
const QString kSetFocusForm = QStringLiteral(
    "--set-focus MODE [--agent-mode chat|plan|build|debate|spec] [--no-notifications] [--no-sounds] "
    "[--auto-start-agent]");
const QString kStartFocusSessionForm = QStringLiteral("--start-focus-session [--focus MODE] [--task TEXT]");

Resolution failure(QString error) {
    return Resolution{.arguments = {}, .dialog = {}, .error = std::move(error)};
}

Resolution usage(const QString& form) {
    return failure(QStringLiteral("Usage: tolva ") + form);
}

// An absolute path ignores the folder, and a relative one is joined to it before "." and ".." are
// folded: "../a.txt" in "/home/u/src" gives "/home/u/a.txt". Whether the file exists is not looked
// at.
QString absolute(const QString& path, const QString& folder) {
    return QDir::cleanPath(QDir(folder).absoluteFilePath(path));
}

// Spaces and tabs only: a line's other white space may belong to a file name.
QString trimmedOfSpacesAndTabs(const QString& line) {
    // The text kept is the range from start up to, but not including, end. The second loop stops
    // at start, so a line of blanks alone gives an empty string, not a negative length.
    qsizetype start = 0;
    qsizetype end = line.size();
    while (start < end && (line[start] == u' ' || line[start] == u'\t')) {
        ++start;
    }
    while (end > start && (line[end - 1] == u' ' || line[end - 1] == u'\t')) {
        --end;
    }
    return line.sliced(start, end - start);
}

std::expected<FocusMode, QString> focusMode(const QString& text) {
    if (const auto mode = fromRaw<FocusMode>(text)) {
        return *mode;
    }
    return std::unexpected(QStringLiteral("Unknown Focus mode: ") + text);
}

// The words after --set-focus; an error text for anything else.
std::expected<FocusIntents::SetFocusParameters, QString> parseSetFocus(const QStringList& rest) {
    const QString usageText = QStringLiteral("Usage: tolva ") + kSetFocusForm;
    if (rest.isEmpty()) {
        return std::unexpected(usageText);
    }
    const auto mode = focusMode(rest[0]);
    if (!mode) {
        return std::unexpected(mode.error());
    }
    FocusIntents::SetFocusParameters parameters{.focusMode = *mode};
    // Starts after the mode, which was read from the first word. The options may come in any
    // order, and a repeated --agent-mode takes its last value.
    for (qsizetype i = 1; i < rest.size(); ++i) {
        // As the last word, --agent-mode has no value to read, so this test fails and the word
        // falls through to the usage error.
        if (rest[i] == kAgentMode && i + 1 < rest.size()) {
            // Steps onto the value, so that the error below quotes the value and the loop goes on
            // after it.
            const auto agentMode = fromRaw<FocusAgentMode>(rest[++i]);
            if (!agentMode) {
                return std::unexpected(QStringLiteral("Unknown agent mode: ") + rest[i]);
            }
            parameters.agentMode = *agentMode;
        } else if (rest[i] == kNoNotifications) {
            parameters.enableNotifications = false;
        } else if (rest[i] == kNoSounds) {
            parameters.enableSounds = false;
        } else if (rest[i] == kAutoStartAgent) {
            parameters.autoStartAgent = true;
        } else {
            return std::unexpected(usageText);
        }
    }
    return parameters;
}

// Reads the words as pairs of option and value. No words at all give a default session, and an odd
// count ends in the usage text: for "--task a --focus" the pair at 0 is stored, then index 2 has
// no partner at 3.
std::expected<FocusSession, QString> parseFocusSession(const QStringList& rest) {
    FocusSession session;
    for (qsizetype i = 0; i < rest.size(); i += 2) {
        if (i + 1 >= rest.size()) {
            return std::unexpected(QStringLiteral("Usage: tolva ") + kStartFocusSessionForm);
        }
        if (rest[i] == kFocus) {
            const auto mode = focusMode(rest[i + 1]);
            if (!mode) {
                return std::unexpected(mode.error());
            }
            session.mode = *mode;
        } else if (rest[i] == kTask) {
            session.task = rest[i + 1];
        } else {
            return std::unexpected(QStringLiteral("Usage: tolva ") + kStartFocusSessionForm);
        }
    }
    return session;
}

// Writes the session in the form parseFocusSession() reads. The mode is spelled out even when the
// user left it out, so the copy that receives the words need not fill it in. A task given as an
// empty text is still handed on, since the test is for presence.
QStringList focusSessionArguments(const FocusSession& session) {
    QStringList arguments{kStartFocusSession, kFocus, rawValue(session.mode)};
    if (session.task) {
        arguments << kTask << *session.task;
    }
    return arguments;
}

// Paths from the command line are taken as they are, while lines of standard input count only if
// they name something that exists, since the input may hold other text. Both sources are read and
// joined, the command line first, with duplicates kept. In "/p", the word "a.c" and a line " b.c"
// give "/p/a.c", and "/p/b.c" if it is there.
std::optional<Resolution> resolveFiles(const QStringList& paths, const Launcher& launcher) {
    QStringList resolved;
    for (const QString& path : paths) {
        resolved.append(absolute(path, launcher.currentFolder));
    }
    const QString input = QString::fromUtf8(launcher.readStandardInput());
    for (const QString& line : input.split(u'\n', Qt::SkipEmptyParts)) {
        const QString path = trimmedOfSpacesAndTabs(line);
        if (!path.isEmpty() && QFileInfo::exists(absolute(path, launcher.currentFolder))) {
            resolved.append(absolute(path, launcher.currentFolder));
        }
    }
    if (resolved.isEmpty()) {
        return failure(kNoFilePathsFound);
    }
    return Resolution{.arguments = QStringList{kAskAboutFiles} + resolved, .dialog = {}, .error = {}};
}

// Three outcomes: a resolution with arguments for a known verb used rightly, one with an error for
// a known verb used wrongly, and nullopt for a first word that is no verb, which launch() then
// treats as ordinary arguments. The list must not be empty, because its first word is read at
// once.
std::optional<Resolution> resolveVerb(const QStringList& arguments, const Launcher& launcher) {
    const QString& verb = arguments.first();
    const QStringList rest = arguments.mid(1);
    if (verb == kAsk) {
        if (rest.size() != 1) {
            return usage(QStringLiteral("--ask TEXT"));
        }
        return Resolution{
            .arguments = arguments, .dialog = QStringLiteral("Sent to Tolva: ") + rest[0], .error = {}};
    }
    if (verb == kNewChat) {
        if (rest.isEmpty()) {
            return Resolution{
                .arguments = arguments, .dialog = QStringLiteral("New chat started"), .error = {}};
        }
        if (rest.size() != 2 || rest[0] != kMessage) {
            return usage(QStringLiteral("--new-chat [--message TEXT]"));
        }
        // An empty message is dropped, so the request that follows carries no prompt rather than
        // an empty one.
        if (rest[1].isEmpty()) {
            return Resolution{
                .arguments = {kNewChat}, .dialog = QStringLiteral("New chat started"), .error = {}};
        }
        return Resolution{
            .arguments = arguments, .dialog = QStringLiteral("New chat: ") + rest[1], .error = {}};
    }
    if (verb == kAgentTask) {
        // Accepts the text alone, or exactly three words with the option in the middle.
        if (rest.size() != 1 && (rest.size() != 3 || rest[1] != kWorkingDirectory)) {
            return usage(QStringLiteral("--agent-task TEXT [--working-directory DIR]"));
        }
        QStringList resolved{kAgentTask, rest[0]};
        // The directory is made absolute against this launch's folder, as the copy that takes the
        // request may have been started in another. An empty one is left out.
        if (rest.size() == 3 && !rest[2].isEmpty()) {
            resolved << kWorkingDirectory << absolute(rest[2], launcher.currentFolder);
        }
        return Resolution{
            .arguments = resolved, .dialog = QStringLiteral("Agent task started: ") + rest[0], .error = {}};
    }
    if (verb == kSendText) {
        if (rest.size() > 1) {
            return usage(QStringLiteral("--send-text [TEXT]"));
        }
        // Standard input is read just when no word follows the verb. An explicitly empty text does
        // not fall back to it and ends in the error below.
        const QString text = rest.isEmpty() ? QString::fromUtf8(launcher.readStandardInput()) : rest[0];
        if (text.isEmpty()) {
            return failure(kNoTextSelected);
        }
        return Resolution{.arguments = {kSendText, text}, .dialog = {}, .error = {}};
    }
    if (verb == kAskAboutFiles) {
        return resolveFiles(rest, launcher);
    }
    if (verb == kSettings) {
        if (!rest.isEmpty()) {
            return usage(QStringLiteral("--settings"));
        }
        return Resolution{.arguments = arguments, .dialog = {}, .error = {}};
    }
    if (verb == kSetFocus) {
        // Parsed here as a check only: the words go on unchanged, and focusSetting() parses them
        // again.
        if (const auto parsed = parseSetFocus(rest); !parsed) {
            return failure(parsed.error());
        }
        return Resolution{.arguments = arguments, .dialog = {}, .error = {}};
    }
    if (verb == kStartFocusSession) {
        const auto session = parseFocusSession(rest);
        if (!session) {
            return failure(session.error());
        }
        return Resolution{.arguments = focusSessionArguments(*session),
                          .dialog = FocusIntents::sessionDialog(session->mode),
                          .error = {}};
    }
    return std::nullopt;
}

} // namespace

// The size limits apply to the resolved words, not the typed ones, since absolute paths and text
// from standard input can make them much longer. Errors and a missing verb pass through
// unmeasured.
std::optional<Resolution> resolve(const QStringList& arguments, const Launcher& launcher) {
    if (arguments.isEmpty()) {
        return std::nullopt;
    }
    auto resolution = resolveVerb(arguments, launcher);
    // The running copy drops a request it would have to cut; better to say so here.
    if (resolution && !resolution->error &&
        (resolution->arguments.size() > SingleInstance::kMaxArguments ||
         SingleInstance::encodeArguments(resolution->arguments).size() > SingleInstance::kMaxMessageBytes)) {
        return failure(QStringLiteral("Too much to hand to Tolva at once."));
    }
    return resolution;
}

// Maps resolved words to the notification to post. The counts include the verb itself, so a task
// with its directory has four words, and each count is tested before the words are indexed. The
// two Focus verbs match nothing here; focusSetting() and focusSession() read them.
std::optional<Request> request(const QStringList& arguments) {
    if (arguments.isEmpty()) {
        return std::nullopt;
    }
    namespace Key = AppNotification::Key;
    const QString& verb = arguments.first();
    const qsizetype count = arguments.size();
    if (verb == kAsk && count == 2) {
        return Request{AppNotification::kShortcutAsk, {{Key::kPrompt, arguments[1]}}};
    }
    if (verb == kNewChat && count == 1) {
        return Request{AppNotification::kNewChat, {}};
    }
    if (verb == kNewChat && count == 3 && arguments[1] == kMessage) {
        return Request{AppNotification::kNewChat, {{Key::kPrompt, arguments[2]}}};
    }
    if (verb == kAgentTask && (count == 2 || (count == 4 && arguments[2] == kWorkingDirectory))) {
        QVariantMap userInfo{{Key::kPrompt, arguments[1]}};
        if (count == 4 && !arguments[3].isEmpty()) {
            userInfo.insert(Key::kWorkingDirectory, arguments[3]);
        }
        return Request{AppNotification::kAgentTask, userInfo};
    }
    if (verb == kSendText && count == 2) {
        return Request{AppNotification::kServiceAsk, {{Key::kText, arguments[1]}}};
    }
    if (verb == kAskAboutFiles && count >= 2) {
        return Request{AppNotification::kServiceFile, {{Key::kPaths, arguments.mid(1)}}};
    }
    if (verb == kSettings && count == 1) {
        return Request{AppNotification::kOpenSettings, {}};
    }
    return std::nullopt;
}

// Gives the absolute, cleaned path of a conversation file, or nullopt for anything else. The
// suffix is compared without regard to case, after a URL has been turned into a path. The file
// itself is not opened or looked for.
std::optional<QString> conversationFile(const QString& argument, const QString& folder) {
    QString path = argument;
    // A URL names a file only as a file:// URL of this machine.
    if (const QUrl url(argument); !url.scheme().isEmpty()) {
        // A file URL that carries a host name is refused here.
        if (!url.isValid() || !url.isLocalFile() || !url.host().isEmpty()) {
            return std::nullopt;
        }
        path = url.toLocalFile();
    }
    if (path.isEmpty() ||
        !path.endsWith(QLatin1String(ConversationContentType::fileSuffix), Qt::CaseInsensitive)) {
        return std::nullopt;
    }
    if (QDir::isAbsolutePath(path)) {
        return QDir::cleanPath(path);
    }
    // A relative path needs a folder to stand on. With an empty one it is refused rather than
    // resolved against whatever folder the process is in.
    return folder.isEmpty() ? std::nullopt : std::optional(absolute(path, folder));
}

// Judges each word by itself and keeps their order. Words that name no conversation file are
// skipped, and a file named twice gives two requests.
QList<Request> conversationFileRequests(const QStringList& arguments) {
    QList<Request> requests;
    for (const QString& argument : arguments) {
        if (const auto path = conversationFile(argument)) {
            requests.append(
                Request{AppNotification::kOpenConversationFile, {{AppNotification::Key::kPath, *path}}});
        }
    }
    return requests;
}

// Another verb and badly formed words both give nullopt. launch() has already reported the bad
// words through resolve() by the time it asks.
std::optional<FocusSetting> focusSetting(const QStringList& arguments) {
    if (arguments.isEmpty() || arguments.first() != kSetFocus) {
        return std::nullopt;
    }
    const auto parameters = parseSetFocus(arguments.mid(1));
    if (!parameters) {
        return std::nullopt;
    }
    return FocusSetting{.mode = parameters->focusMode,
                        .configuration = FocusIntents::configuration(*parameters)};
}

std::optional<FocusSession> focusSession(const QStringList& arguments) {
    if (arguments.isEmpty() || arguments.first() != kStartFocusSession) {
        return std::nullopt;
    }
    const auto session = parseFocusSession(arguments.mid(1));
    return session ? std::optional(*session) : std::nullopt;
}

// Returns nothing when standard input is a terminal, where a read would wait for the user to type.
// A failed open gives the same empty result, so callers see either case as no input.
QByteArray readProcessStandardInput() {
    if (::isatty(STDIN_FILENO)) {
        return {};
    }
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly)) {
        return {};
    }
    // One byte over the most the running copy takes is enough to refuse it.
    return input.read(SingleInstance::kMaxMessageBytes + 1);
}

// The order matters: words are checked before the claim, so a usage error ends with exit code 1
// and reaches no other copy, and paths are made absolute before they are handed over.
LaunchResult launch(const QStringList& arguments, SingleInstance& instance, const Launcher& launcher,
                    QTextStream& out, QTextStream& err) {
    const auto verb = resolve(arguments, launcher);
    if (verb && verb->error) {
        err << *verb->error << '\n';
        err.flush();
        return LaunchResult{.keepRunning = false, .exitCode = 1, .arguments = {}};
    }
    QStringList handed = verb ? verb->arguments : arguments;
    if (!verb) {
        // Made absolute here: the running copy's folder is not this launch's.
        for (QString& argument : handed) {
            // Words that are not conversation files stay as they were typed.
            argument = conversationFile(argument, launcher.currentFolder).value_or(argument);
        }
    }
    const bool forwarded = instance.claim(handed) == SingleInstance::Claim::forwarded;
    // A Focus setting opens no window: with no running copy to take it, it is stored here.
    if (const auto setting = focusSetting(handed)) {
        // The process ends either way; the setting is saved here just when no running copy took
        // it, so it is not applied from both.
        if (!forwarded) {
            launcher.saveFocusConfiguration(setting->configuration, setting->mode);
        }
        return LaunchResult{.keepRunning = false, .exitCode = 0, .arguments = {}};
    }
    if (verb && !verb->dialog.isEmpty()) {
        out << verb->dialog << '\n';
        out.flush();
    }
    // Once forwarded, the work belongs to the other copy and this process ends. Otherwise it keeps
    // running, and the returned arguments are what it has to act on.
    return LaunchResult{.keepRunning = !forwarded, .exitCode = 0, .arguments = handed};
}

} // namespace tolva::CommandLineVerbs
