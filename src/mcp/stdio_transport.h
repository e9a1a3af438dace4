#pragma once

#include "mcp/json_line_reader.h"
#include "mcp/line_tail.h"
#include "mcp/message_stream_transport.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <memory>

namespace tolva {

// A server run as a child process, one JSON message per line on its standard
// input and output. The child leads a process group of its own, which ends
// with the application however it ends, kill -9 included (ChildKeeper); its standard
// error is read as it comes, so a talkative server never stalls on a full pipe,
// and its last kErrorOutputLines lines are kept for the user to read. When the
// child exits or closes its output, every waiting request fails at once; a line
// of output past JsonLineReader::kMaxLineBytes ends the child and the link, with
// the reason logged. Writing to a child that is gone is a transport error (Qt
// writes to the pipe with SIGPIPE ignored).
class StdioTransport final : public MessageStreamTransport {
public:
    struct Options {
        // Between asking the child to end and killing its group.
        Clock::Duration gracePeriod = std::chrono::seconds(2);
    };

    // Starts `command` with `args`, the command looked up on the PATH of
    // `environment` (the child's whole environment) and run directly: no shell
    // and no env(1) in between, so no argument is ever read as an option or a
    // variable assignment. Fails with a transport error when the command is not
    // found or does not start.
    static QCoro::Task<MCPShared<StdioTransport>>
    start(QString command, QStringList args, QProcessEnvironment environment, Clock& clock, Options options);
    static QCoro::Task<MCPShared<StdioTransport>> start(QString command, QStringList args,
                                                        QProcessEnvironment environment, Clock& clock) {
        return start(std::move(command), std::move(args), std::move(environment), clock, Options{});
    }

    // Kills the group and reaps the child if close() was never awaited.
    ~StdioTransport() override;

    // Closes the child's input, asks its group to end, kills it after the grace
    // period and returns once the child has been reaped.
    QCoro::Task<> close() override;

    // The leader of the server's group (its keeper).
    qint64 processId() const { return pid_; }
    QStringList errorOutput() const override { return errorOutput_.lines(); }

    static constexpr qsizetype kErrorOutputLines = 200;

    StdioTransport(Clock& clock, Options options);

private:
    std::optional<MCPError> writeMessage(const QByteArray& message) override;
    void readOutput();
    void readErrorOutput();
    void childEnded();
    void signalGroup(int signal) const;

    Clock& clock_;
    Options options_;
    QProcess process_;
    qint64 pid_ = 0;
    JsonLineReader lines_;
    LineTail errorOutput_{kErrorOutputLines};
    OneShot<bool> exited_;
};

} // namespace tolva
