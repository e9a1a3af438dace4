/*
 * Starts a server program as a child process, exchanges messages with it as lines and sees it
 * through to its end. start() finds the program, connects the signals and waits until the start is
 * decided before it hands out the transport. Output then goes in pieces through the line reader to
 * receive(). A write error, an overlong line, the child's exit and close() all lead to
 * endStream(), while only childEnded() sets exited_, on which close() waits.
 */
#include "mcp/stdio_transport.h"

#include "mcp/mcp_logger.h"
#include "os/child_keeper.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace tolva {

namespace {

constexpr qsizetype kReadPieceBytes = 64 * 1024;

const QString kEndOfOutput = QStringLiteral("EOF while reading response");

// The program `command` names under the child's own PATH, as a shell would find it.
std::optional<QString> resolveCommand(const QString& command, const QProcessEnvironment& environment) {
    if (command.isEmpty()) {
        return std::nullopt;
    }
    // A command with a slash is a path, not a name to search for; a relative one is taken from the
    // application's current folder.
    if (command.contains(u'/')) {
        const QFileInfo file(command);
        return file.isFile() && file.isExecutable() ? std::optional(file.absoluteFilePath()) : std::nullopt;
    }
    const QStringList folders = environment.value(QStringLiteral("PATH")).split(u':', Qt::SkipEmptyParts);
    const QString found = QStandardPaths::findExecutable(command, folders);
    return found.isEmpty() ? std::nullopt : std::optional(found);
}

} // namespace

StdioTransport::StdioTransport(Clock& clock, Options options)
    : MessageStreamTransport(clock), clock_(clock), options_(options) {}

QCoro::Task<MCPShared<StdioTransport>> StdioTransport::start(QString command, QStringList args,
                                                             QProcessEnvironment environment, Clock& clock,
                                                             Options options) {
    const std::optional<QString> program = resolveCommand(command, environment);
    if (!program) {
        co_return MCPShared<StdioTransport>::failure(
            MCPError::transportError(QStringLiteral("Command not found: ") + command));
    }
    auto transport = std::make_shared<StdioTransport>(clock, options);
    QProcess& process = transport->process_;
    process.setProgram(*program);
    process.setArguments(args);
    process.setProcessEnvironment(environment);
    // A session and group of its own, kept by a process that ends them all
    // with the application: close() can end the server and whatever it
    // started, none of them reads the user's terminal, and none outlives a
    // kill of the application.
    process.setChildProcessModifier(
        [application = ChildKeeper::current()] { ChildKeeper::splitInChild(application); });
    // A plain pointer, because a shared one held by the process's own connections would keep the
    // transport alive for good. The destructor disconnects the process, so no handler runs after
    // that.
    StdioTransport* const self = transport.get();
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &process, [self] { self->readOutput(); });
    QObject::connect(&process, &QProcess::readyReadStandardError, &process,
                     [self] { self->readErrorOutput(); });
    QObject::connect(&process, &QProcess::finished, &process, [self] { self->childEnded(); });
    // Told the moment the start is decided either way: a program that cannot be
    // run (no interpreter, not an executable format) fails at once, never after
    // a time-out.
    OneShot<bool> startDecided;
    QObject::connect(&process, &QProcess::started, &process,
                     [startDecided]() mutable { startDecided.set(true); });
    QObject::connect(
        &process, &QProcess::errorOccurred, &process,
        [self, startDecided](QProcess::ProcessError error) mutable {
            // Other errors are passed over here: a crash, for example, also emits finished, which
            // childEnded() handles.
            if (error == QProcess::FailedToStart) {
                startDecided.set(false);
            } else if (error == QProcess::WriteError) {
                self->endStream(
                    MCPError::transportError(QStringLiteral("Could not write to the server process")), true);
            }
        });
    // Comes after all the connections, as a failure may be reported before start() returns.
    process.start();
    const bool started = co_await startDecided.wait();
    if (!started) {
        co_return MCPShared<StdioTransport>::failure(
            MCPError::transportError(QStringLiteral("Could not start ") + command));
    }
    // Copied while the child runs, since QProcess gives 0 once it has ended. Until this line pid_
    // is 0 and signalGroup() sends nothing.
    transport->pid_ = process.processId();
    co_return MCPShared<StdioTransport>{transport, {}};
}

StdioTransport::~StdioTransport() {
    // Disconnected first, so that the exit noticed by waitForFinished does not call childEnded()
    // on an object being destroyed. That wait blocks the thread for at most two seconds.
    process_.disconnect();
    if (process_.state() != QProcess::NotRunning) {
        signalGroup(SIGKILL);
        process_.waitForFinished(2000);
    }
}

std::optional<MCPError> StdioTransport::writeMessage(const QByteArray& message) {
    if (streamEnded() || process_.state() != QProcess::Running) {
        return MCPError::transportError(QStringLiteral("The server process has ended"));
    }
    QByteArray line = message;
    // The line feed is what ends a message, so the message must not contain one, or the child
    // would read two lines.
    line.append('\n');
    // QProcess buffers the bytes, so success means they were accepted, not that the child has read
    // them. A later failure arrives as WriteError in the handler set up by start().
    if (process_.write(line) != line.size()) {
        return MCPError::transportError(QStringLiteral("Could not write to the server process"));
    }
    return std::nullopt;
}

void StdioTransport::readOutput() {
    // A piece at a time: what the child writes is never held twice, whole.
    char piece[kReadPieceBytes];
    while (!lines_.overflowed()) {
        process_.setReadChannel(QProcess::StandardOutput);
        const qint64 read = process_.read(piece, sizeof piece);
        if (read <= 0) {
            return;
        }
        if (!lines_.feed(QByteArrayView(piece, read), [this](QByteArrayView line) { receive(line); })) {
            qCCritical(mcpLogger, "MCP server process %lld wrote a line of more than %lld bytes; it is ended",
                       pid_, static_cast<long long>(JsonLineReader::kMaxLineBytes));
            // Nothing more of its output is read or kept, and it writes no more.
            process_.closeReadChannel(QProcess::StandardOutput);
            signalGroup(SIGKILL);
            // Called here, ahead of the child's exit, so that the size is given as the reason
            // before childEnded() reports the end of output.
            endStream(
                MCPError::transportError(QStringLiteral("The server wrote a message of more than 16 MiB")),
                true);
        }
    }
}

void StdioTransport::readErrorOutput() {
    char piece[kReadPieceBytes];
    process_.setReadChannel(QProcess::StandardError);
    qint64 read = 0;
    while ((read = process_.read(piece, sizeof piece)) > 0) {
        errorOutput_.append(QByteArrayView(piece, read));
    }
    // The read channel is one setting shared by both readers, so it is put back to standard
    // output.
    process_.setReadChannel(QProcess::StandardOutput);
}

// Both pipes are emptied before the stream is ended, so a reply written just before the exit is
// still received. exited_ comes last, so close() resumes only when all this is done.
void StdioTransport::childEnded() {
    readOutput();
    readErrorOutput();
    errorOutput_.finish();
    endStream(MCPError::transportError(kEndOfOutput), true);
    exited_.set(true);
}

void StdioTransport::signalGroup(int signal) const {
    // A negative number addresses the whole process group. The test is needed because kill() with
    // 0 would signal the application's own group.
    if (pid_ > 0) {
        ::kill(static_cast<pid_t>(-pid_), signal);
    }
}

QCoro::Task<> StdioTransport::close() {
    endStream(MCPError::transportError(QStringLiteral("Connection closed")), false);
    // With no child running there is nothing to signal or wait for, so closing a second time
    // returns at once.
    if (process_.state() == QProcess::NotRunning) {
        co_return;
    }
    process_.closeWriteChannel();
    signalGroup(SIGTERM);
    const OneShot<bool> exited = exited_;
    // Scheduled, not slept through: the wait below ends when the child does, so a server that
    // exits quickly does not cost the whole grace period.
    auto forcedKill = clock_.schedule(options_.gracePeriod, [this] { signalGroup(SIGKILL); });
    co_await exited.wait();
}

} // namespace tolva
