#include "devservices/terminal_service.h"

#include "core/random_uuid.h"
#include "os/program_paths.h"
#include "tools/exec/child_process_streaming.h"
#include "tools/exec/process_group_end.h"
#include "tools/exec/utf8_stream_decoder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <expected>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace tolva {

namespace {

using Kind = TerminalLine::Kind;

// A terminal command has no time-out; runChild needs one.
constexpr Clock::Duration kNoTimeout = std::chrono::hours(24);
// The outcome's own copy of the output is not read: the session has it.
constexpr qsizetype kRetainedUnits = 1024;

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

QString trimmedOfBlanks(const QString& text) {
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text[start])) {
        ++start;
    }
    while (end > start && isBlank(text[end - 1])) {
        --end;
    }
    return text.mid(start, end - start);
}

QString titleFor(const QString& folder) {
    const QString name = QFileInfo(folder).fileName();
    return name.isEmpty() ? QStringLiteral("Terminal") : name;
}

// The home folder of the account `name`, from the user database.
std::optional<QString> homeOf(const QString& name) {
    const QByteArray login = name.toLocal8Bit();
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    while (::getpwnam_r(login.constData(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
        buffer.resize(buffer.size() * 2);
    }
    if (!found || !found->pw_dir) {
        return std::nullopt;
    }
    return QFile::decodeName(found->pw_dir);
}

// Where `cd argument` leads from `folder`, not yet standardised; none when a
// "~name" names no account.
std::optional<QString> cdTarget(const QString& folder, const QString& argument) {
    if (argument.isEmpty() || argument == u"~") {
        return QDir::homePath();
    }
    if (argument.startsWith(u'/')) {
        return argument;
    }
    if (argument.startsWith(u'~')) {
        const qsizetype slash = argument.indexOf(u'/');
        const QString name = argument.mid(1, slash < 0 ? -1 : slash - 1);
        const QString rest = slash < 0 ? QString() : argument.mid(slash);
        // "~name" is that account's home, never the home folder followed by "name".
        const std::optional<QString> home = name.isEmpty() ? std::optional(QDir::homePath()) : homeOf(name);
        return home ? std::optional(*home + rest) : std::nullopt;
    }
    return folder + u'/' + argument;
}

void keepNewest(QString& raw) {
    if (raw.size() <= TerminalService::kMaxRawOutput) {
        return;
    }
    qsizetype cut = raw.size() - TerminalService::kMaxRawOutput;
    if (raw[cut].isLowSurrogate()) {
        ++cut; // never half a character at the front
    }
    raw.remove(0, cut);
}

void keepNewest(QList<TerminalLine>& lines, qsizetype& removed) {
    removed = std::max<qsizetype>(0, lines.size() - TerminalService::kMaxOutputLines);
    if (removed > 0) {
        lines.remove(0, removed);
    }
}

} // namespace

// Whole lines of output left in the decoded chunk they came in rather than
// copied out one by one: the range [begin, end) of `text`, split at its line
// feeds, the empty pieces left out.
struct TerminalService::OutputLines {
    Kind kind = Kind::stdout;
    QString text;
    qsizetype begin = 0;
    qsizetype end = 0;
};

// One output stream of a command: its decoder and the text after its last line
// feed, so a character or a line cut by a read comes out whole with the next.
class TerminalStreamLines {
public:
    using OutputLines = TerminalService::OutputLines;

    explicit TerminalStreamLines(Kind kind) : kind_(kind) {}

    // The decoded text of `bytes`; the lines it finishes go to `lines`.
    QString read(QByteArrayView bytes, QList<OutputLines>& lines) {
        QString text = decoder_.decode(bytes);
        split(text, lines);
        return text;
    }

    // The stream ended: a character left open reads as U+FFFD, and what is left
    // after the last line feed is the last line.
    QString finish(QList<OutputLines>& lines) {
        QString text = decoder_.finish();
        split(text, lines);
        if (!partial_.isEmpty()) {
            const qsizetype size = partial_.size();
            lines.append(OutputLines{.kind = kind_, .text = std::exchange(partial_, QString()), .end = size});
        }
        return text;
    }

private:
    void split(const QString& text, QList<OutputLines>& lines) {
        const qsizetype lastFeed = text.lastIndexOf(u'\n');
        if (lastFeed < 0) {
            partial_.append(text);
            return;
        }
        qsizetype begin = 0;
        if (!partial_.isEmpty()) {
            // The line the earlier reads began is the one piece of text copied.
            const qsizetype firstFeed = text.indexOf(u'\n');
            partial_.append(QStringView(text).first(firstFeed));
            const qsizetype size = partial_.size();
            lines.append(OutputLines{.kind = kind_, .text = std::exchange(partial_, QString()), .end = size});
            begin = firstFeed + 1;
        }
        if (begin < lastFeed) {
            lines.append(OutputLines{.kind = kind_, .text = text, .begin = begin, .end = lastFeed});
        }
        partial_ = text.sliced(lastFeed + 1);
    }

    Kind kind_;
    Utf8StreamDecoder decoder_{InvalidUtf8::becomesReplacement};
    QString partial_;
};

// A running shell command and what is left over of its output between reads.
struct TerminalService::Command {
    quint64 number = 0;
    QUuid session;
    CancellationToken cancellation;
    qint64 group = 0;
    TerminalStreamLines stdoutLines{Kind::stdout};
    TerminalStreamLines stderrLines{Kind::stderr};
};

// A turn's output of one session: its lines as they came, its text capped.
struct TerminalService::PendingOutput {
    QList<OutputLines> lines;
    QString raw;
};

// The background side of a shell command; holds the service weakly.
struct TerminalCommandTask {
    using Command = TerminalService::Command;
    using OutputLines = TerminalService::OutputLines;

    static TerminalStreamLines& stream(Command& command, Kind kind) {
        return kind == Kind::stdout ? command.stdoutLines : command.stderrLines;
    }

    static void read(const QPointer<TerminalService>& self, Command& command, Kind kind,
                     QByteArrayView bytes) {
        if (!self) {
            return;
        }
        QList<OutputLines> lines;
        const QString text = stream(command, kind).read(bytes, lines);
        if (!text.isEmpty()) {
            self->queueOutput(command.session, std::move(lines), text);
        }
    }

    static void finishStream(TerminalService& service, Command& command, Kind kind) {
        QList<OutputLines> lines;
        const QString text = stream(command, kind).finish(lines);
        if (!lines.isEmpty() || !text.isEmpty()) {
            service.queueOutput(command.session, std::move(lines), text);
        }
    }

    static QCoro::Task<> run(QPointer<TerminalService> self, std::shared_ptr<Command> command,
                             ChildCommand child, std::shared_ptr<ClockLease> clock) {
        ChildOutputPieces pieces{
            .standardOutput = [self,
                               command](QByteArrayView bytes) { read(self, *command, Kind::stdout, bytes); },
            .standardError = [self,
                              command](QByteArrayView bytes) { read(self, *command, Kind::stderr, bytes); },
            .started = [command](qint64 group) { command->group = group; },
        };
        const CancellationToken cancellation = command->cancellation;
        const auto outcome = co_await runChild(std::move(child), *clock, cancellation, std::move(pieces));
        if (!self) {
            co_return;
        }
        if (!outcome) {
            self->commandEnded(command->number, std::nullopt, outcome.error());
            co_return;
        }
        finishStream(*self, *command, Kind::stdout);
        finishStream(*self, *command, Kind::stderr);
        self->commandEnded(command->number, outcome->status, {});
    }
};

TerminalService::TerminalService(Clock& clock, QObject* parent)
    : QObject(parent), clock_(clock), lineIds_(QRandomGenerator::system()->generate()) {}

TerminalService::~TerminalService() {
    endAllCommands();
}

const TerminalSession* TerminalService::activeSession() const {
    return activeSessionIndex_ >= 0 && activeSessionIndex_ < sessions_.size()
               ? &sessions_[activeSessionIndex_]
               : nullptr;
}

const TerminalSession* TerminalService::session(const QUuid& id) const {
    for (const TerminalSession& s : sessions_) {
        if (s.id == id) {
            return &s;
        }
    }
    return nullptr;
}

TerminalSession* TerminalService::findSession(const QUuid& id) {
    for (TerminalSession& s : sessions_) {
        if (s.id == id) {
            return &s;
        }
    }
    return nullptr;
}

void TerminalService::setActiveSessionIndex(int index) {
    if (index != activeSessionIndex_) {
        activeSessionIndex_ = index;
        Q_EMIT activeSessionIndexChanged();
    }
}

void TerminalService::setCommandInput(const QString& text) {
    if (text != commandInput_) {
        commandInput_ = text;
        Q_EMIT commandInputChanged();
    }
}

QString TerminalService::userName() {
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_name) {
        return QString::fromLocal8Bit(entry->pw_name);
    }
    return qEnvironmentVariable("USER");
}

TerminalLine TerminalService::makeLine(Kind kind, QString text, std::optional<QString> cwd) {
    const quint64 high = lineIds_.generate64();
    const quint64 low = lineIds_.generate64();
    return TerminalLine{
        .id = randomUuid(high, low), .kind = kind, .text = std::move(text), .cwd = std::move(cwd)};
}

void TerminalService::createSession(const QString& workingDirectory) {
    const QString folder = workingDirectory.isEmpty() ? QDir::homePath() : workingDirectory;
    sessions_.append(TerminalSession{
        .id = QUuid::createUuid(),
        .title = titleFor(folder),
        .workingDirectory = folder,
    });
    Q_EMIT sessionsChanged();
    setActiveSessionIndex(static_cast<int>(sessions_.size()) - 1);
}

void TerminalService::closeSession(int index) {
    if (index < 0 || index >= sessions_.size()) {
        return;
    }
    const TerminalSession closed = sessions_.takeAt(index);
    for (const quint64 number : closed.processes) {
        if (const auto found = processes_.find(number); found != processes_.end()) {
            // runChild sends the group SIGTERM, then SIGKILL after the grace period.
            found->second->cancellation.cancel();
        }
    }
    pending_.erase(closed.id);
    Q_EMIT sessionsChanged();
    if (activeSessionIndex_ >= sessions_.size()) {
        setActiveSessionIndex(sessions_.isEmpty() ? 0 : static_cast<int>(sessions_.size()) - 1);
    } else {
        // Another session slid into the shown position.
        Q_EMIT activeSessionIndexChanged();
    }
}

void TerminalService::runCommand(const QString& command) {
    if (!activeSession()) {
        return;
    }
    const QString trimmed = trimmedOfBlanks(command);
    if (!trimmed.isEmpty()) {
        commandHistory_.append(command);
        Q_EMIT commandHistoryChanged();
    }
    historyIndex_ = -1;
    TerminalSession& session = sessions_[activeSessionIndex_];
    if (trimmed == u"cd" || trimmed.startsWith(u"cd ")) {
        appendLine(session, makeLine(Kind::command, command, session.workingDirectory));
        changeDirectory(session, trimmed);
        return;
    }
    startShell(session, command);
}

void TerminalService::changeDirectory(TerminalSession& session, const QString& trimmed) {
    const QString argument = trimmed == u"cd" ? QStringLiteral("~") : trimmedOfBlanks(trimmed.mid(3));
    if (argument == u"-") {
        appendLine(session, makeLine(Kind::stderr, QStringLiteral("cd -: previous directory not tracked")));
        return;
    }
    const std::optional<QString> target = cdTarget(session.workingDirectory, argument);
    const QString path = target ? QDir::cleanPath(*target) : QString();
    if (!target || !QFileInfo(path).isDir()) {
        appendLine(session,
                   makeLine(Kind::stderr, QStringLiteral("cd: no such file or directory: ") + argument));
        return;
    }
    session.workingDirectory = path;
    session.title = titleFor(path);
    Q_EMIT sessionsChanged();
}

void TerminalService::startShell(TerminalSession& session, const QString& command) {
    appendLine(session, makeLine(Kind::command, command, session.workingDirectory));
    const std::optional<QString> shell = ProgramPaths::shared().resolve(QStringLiteral("zsh"));
    if (!shell) {
        appendLine(session,
                   makeLine(Kind::stderr, QStringLiteral("Error: the login shell zsh is not installed")));
        return;
    }
    auto running = std::make_shared<Command>();
    running->number = ++nextCommand_;
    running->session = session.id;
    processes_.emplace(running->number, running);
    session.processes.insert(running->number);
    session.isRunning = true;
    Q_EMIT sessionsChanged();

    ChildCommand child{
        .program = *shell,
        // One argument, as typed: the shell is there to read the user's command line.
        .arguments = {QStringLiteral("-l"), QStringLiteral("-c"), command},
        .workingDirectory = session.workingDirectory,
        .timeout = kNoTimeout,
        .gracePeriod = kCloseGracePeriod,
        .retainedUnits = kRetainedUnits,
        // Standard output is only validated there, not decoded a second time.
        .stdoutLineLimit = 0,
        .invalidUtf8 = InvalidUtf8::becomesReplacement,
    };
    TerminalCommandTask::run(this, std::move(running), std::move(child), clock_.get());
}

void TerminalService::appendLine(TerminalSession& session, TerminalLine line) {
    // Output that arrived earlier in this turn goes first.
    const QUuid id = session.id;
    flushOutput();
    TerminalSession* target = findSession(id);
    if (!target) {
        return;
    }
    target->outputLines.append(std::move(line));
    qsizetype removed = 0;
    keepNewest(target->outputLines, removed);
    Q_EMIT outputAppended(id, removed, 1);
}

void TerminalService::queueOutput(const QUuid& session, QList<OutputLines> lines, const QString& raw) {
    if (!findSession(session)) {
        return;
    }
    PendingOutput& pending = pending_[session];
    pending.lines.append(std::move(lines));
    pending.raw.append(raw);
    keepNewest(pending.raw);
    if (!flushScheduled_) {
        flushScheduled_ = true;
        QMetaObject::invokeMethod(this, [this] { flushOutput(); }, Qt::QueuedConnection);
    }
}

void TerminalService::flushOutput() {
    flushScheduled_ = false;
    std::map<QUuid, PendingOutput> pending = std::exchange(pending_, {});
    for (auto& [id, output] : pending) {
        TerminalSession* session = findSession(id);
        if (!session) {
            continue;
        }
        qsizetype removed = 0;
        qsizetype added = 0;
        appendOutput(*session, output.lines, removed, added);
        session->rawOutput.append(output.raw);
        keepNewest(session->rawOutput);
        if (added > 0 || removed > 0) {
            Q_EMIT outputAppended(id, removed, added);
        }
    }
}

void TerminalService::appendOutput(TerminalSession& session, const QList<OutputLines>& pending,
                                   qsizetype& removed, qsizetype& added) {
    const auto region = [&pending](qsizetype piece) {
        const OutputLines& lines = pending[piece];
        return QStringView(lines.text).sliced(lines.begin, lines.end - lines.begin);
    };
    // Where the newest kMaxOutputLines lines begin, counted from the end: lines
    // that would scroll away in this very turn are never made.
    added = 0;
    qsizetype firstPiece = pending.size();
    qsizetype firstOffset = 0;
    for (qsizetype piece = pending.size() - 1; piece >= 0 && added < kMaxOutputLines; --piece) {
        const QStringView text = region(piece);
        firstPiece = piece;
        for (qsizetype stop = text.size(); stop >= 0;) {
            const qsizetype feed = text.first(stop).lastIndexOf(u'\n');
            if (stop - feed > 1 && ++added == kMaxOutputLines) {
                firstOffset = feed + 1;
                break;
            }
            stop = feed;
        }
    }
    removed = std::max<qsizetype>(0, session.outputLines.size() + added - kMaxOutputLines);
    // The lines that scroll away, still at the front until the end, lend their
    // strings to the first new ones: a chatty command, once the scroll-back is
    // full, allocates no text per line. A string grown large by one long line
    // is let go instead of kept in use.
    constexpr qsizetype kReusedCapacity = 256;
    qsizetype made = 0;
    RandomUuids ids(lineIds_);
    for (qsizetype piece = firstPiece; piece < pending.size(); ++piece) {
        const QStringView text = region(piece);
        for (qsizetype start = piece == firstPiece ? firstOffset : 0; start <= text.size();) {
            qsizetype feed = text.indexOf(u'\n', start);
            if (feed < 0) {
                feed = text.size();
            }
            if (feed > start) {
                QString line;
                if (made < removed && session.outputLines[made].text.capacity() <= kReusedCapacity) {
                    line = std::move(session.outputLines[made].text);
                }
                // Within the string's capacity, resizing reuses its memory.
                line.resize(feed - start);
                std::copy(text.begin() + start, text.begin() + feed, line.data());
                session.outputLines.append(
                    TerminalLine{.id = ids.next(), .kind = pending[piece].kind, .text = std::move(line)});
                ++made;
            }
            start = feed + 1;
        }
    }
    Q_ASSERT(made == added);
    session.outputLines.remove(0, removed);
}

void TerminalService::commandEnded(quint64 number, const std::optional<qint32>& status,
                                   const QString& launchError) {
    const auto found = processes_.find(number);
    if (found == processes_.end()) {
        return;
    }
    const QUuid id = found->second->session;
    processes_.erase(found);
    flushOutput();
    TerminalSession* session = findSession(id);
    if (!session) {
        return;
    }
    session->processes.remove(number);
    session->isRunning = !session->processes.isEmpty();
    if (!launchError.isEmpty()) {
        appendLine(*session, makeLine(Kind::stderr, QStringLiteral("Error: ") + launchError));
    } else if (status) {
        session->exitCode = *status;
        if (*status != 0) {
            appendLine(*session,
                       makeLine(Kind::status, QStringLiteral("Process exited with code %1").arg(*status)));
        }
    }
    Q_EMIT sessionsChanged();
}

void TerminalService::interruptActive() {
    const TerminalSession* active = activeSession();
    if (!active) {
        return;
    }
    for (const quint64 number : active->processes) {
        if (const auto found = processes_.find(number);
            found != processes_.end() && found->second->group > 0) {
            ::kill(static_cast<pid_t>(-found->second->group), SIGINT);
        }
    }
}

void TerminalService::clearActive() {
    if (!activeSession()) {
        return;
    }
    TerminalSession& session = sessions_[activeSessionIndex_];
    session.outputLines.clear();
    session.rawOutput.clear();
    pending_.erase(session.id);
    Q_EMIT outputCleared(session.id);
}

void TerminalService::recallPreviousCommand() {
    if (commandHistory_.isEmpty() || historyIndex_ == 0) {
        return;
    }
    historyIndex_ = historyIndex_ < 0 ? static_cast<int>(commandHistory_.size()) - 1 : historyIndex_ - 1;
    setCommandInput(commandHistory_[historyIndex_]);
}

void TerminalService::recallNextCommand() {
    if (historyIndex_ < 0) {
        return;
    }
    if (historyIndex_ + 1 < commandHistory_.size()) {
        ++historyIndex_;
        setCommandInput(commandHistory_[historyIndex_]);
        return;
    }
    historyIndex_ = -1;
    setCommandInput(QString());
}

void TerminalService::endAllCommands() {
    QList<qint64> groups;
    for (const auto& [number, command] : processes_) {
        if (command->group > 0) {
            // Ended here rather than cancelled: a cancel is only acted on by a
            // later turn of the event loop, which may never come for this service.
            groups.append(command->group);
        } else {
            command->cancellation.cancel();
        }
    }
    endProcessGroupsNow(groups, kCloseGracePeriod);
}

} // namespace tolva

#include "moc_terminal_service.cpp"
