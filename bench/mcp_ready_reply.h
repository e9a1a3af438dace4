#pragma once

// What the MCP client benches share: a ready file holding one reply line, a
// stdio writer that sends it, and python3 doing the same exchange up to
// json.loads, so both sides read the same bytes from the same writer.
#include "bench_application.h"
#include "first_call.h"
#include "mcp/stdio_transport.h"
#include "paired_timing.h"

#include <QCoroTask>
#include <QProcess>
#include <QTemporaryFile>
#include <benchmark/benchmark.h>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tolva::bench {

// Reads the ready file once, answers its first request at once with an empty
// result, then every later one with the file's line, 4096 bytes at a time.
inline const char* const kReadyWriter = R"PY(
import sys
line = open(sys.argv[1], "rb").read()
out = sys.stdout.buffer
first = True
for request in sys.stdin.buffer:
    if first:
        out.write(b'{"jsonrpc":"2.0","id":0,"result":{}}\n'); out.flush(); first = False
        continue
    for i in range(0, len(line), 4096):
        out.write(line[i:i + 4096]); out.flush()
)PY";

// Starts the writer, warms it up, then times one request up to json.loads of
// the reply line. Prints the seconds it took.
inline const char* const kPythonReader = R"PY(
import json, subprocess, sys, time
writer = subprocess.Popen([sys.executable, "-c", sys.argv[1], sys.argv[2]], stdin=subprocess.PIPE,
                          stdout=subprocess.PIPE)
writer.stdin.write(b'{"jsonrpc":"2.0","id":0,"method":"ping"}\n'); writer.stdin.flush()
writer.stdout.readline()
start = time.perf_counter()
writer.stdin.write(b'{"jsonrpc":"2.0","id":1,"method":"x"}\n'); writer.stdin.flush()
reply = json.loads(writer.stdout.readline())
elapsed = time.perf_counter() - start
writer.stdin.close(); writer.wait()
print(elapsed)
)PY";

// A reply line (with its line feed) made once per process and kept in a file.
class ReadyReply {
public:
    explicit ReadyReply(const QByteArray& line) {
        file_.open();
        file_.write(line);
        file_.flush();
        size_ = line.size();
    }
    QString path() const { return file_.fileName(); }
    qsizetype size() const { return size_; }

private:
    QTemporaryFile file_;
    qsizetype size_ = 0;
};

// How many items the client found in a reply, decoding it as the application
// does (0 fails the run).
using ReplyUse = std::function<qsizetype(const JSONRPCResponse&)>;

// One exchange of the client's side: the request, the transport reading the
// line, and `use`; none when it failed. The writer's start is not counted.
inline std::optional<double> clientSeconds(const ReadyReply& reply, const ReplyUse& use, qsizetype& found) {
    ensureApplication();
    auto started = QCoro::waitFor(StdioTransport::start(
        QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(kReadyWriter), reply.path()},
        QProcessEnvironment::systemEnvironment(), Clock::system()));
    if (!started) {
        return std::nullopt;
    }
    const std::shared_ptr<StdioTransport> transport = started.value;
    if (!QCoro::waitFor(
            transport->sendRequest(0, QStringLiteral("ping"), std::nullopt, std::chrono::seconds(30)))) {
        return std::nullopt;
    }
    const auto start = std::chrono::steady_clock::now();
    const auto answer = QCoro::waitFor(
        transport->sendRequest(1, QStringLiteral("x"), std::nullopt, std::chrono::seconds(60)));
    found = answer ? use(*answer) : 0;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    QCoro::waitFor(transport->close());
    return found > 0 ? std::optional(seconds) : std::nullopt;
}

// The same exchange by python3, up to json.loads; its interpreter's start is
// not counted either.
inline std::optional<double> pythonSeconds(const ReadyReply& reply) {
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(kPythonReader),
                                             QString::fromUtf8(kReadyWriter), reply.path()});
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        return std::nullopt;
    }
    return python.readAllStandardOutput().trimmed().toDouble();
}

// Both sides in every iteration, in turn first, so that whatever load the
// machine carries falls on both alike: the benchmark's time is the client's,
// python's and the ratio are counters. The client's first exchange in the
// process (code and tables cold) is timed before the loop and reported as
// first_call_ms; python starts a fresh interpreter for each of its own.
inline void timePaired(benchmark::State& state, const std::string& name, const ReadyReply& reply,
                       const ReplyUse& use) {
    qsizetype found = 0;
    const std::optional<double> first = clientSeconds(reply, use, found);
    if (!first) {
        state.SkipWithError("nothing came back");
        return;
    }
    reportFirstCallTime(state, name, benchmark::kMillisecond, *first);
    PairedTiming pair(state, "python_json_loads", benchmark::kMillisecond);
    bool clientFirst = true;
    for (auto _ : state) {
        std::optional<double> ours;
        std::optional<double> theirs;
        if (clientFirst) {
            ours = clientSeconds(reply, use, found);
            theirs = pythonSeconds(reply);
        } else {
            theirs = pythonSeconds(reply);
            ours = clientSeconds(reply, use, found);
        }
        clientFirst = !clientFirst;
        if (!ours || !theirs) {
            state.SkipWithError(ours ? "python3 failed" : "nothing came back");
            return;
        }
        pair.oursTook(*ours);
        pair.floorTook(*theirs);
    }
    state.counters["items"] = double(found);
    state.SetBytesProcessed(state.iterations() * reply.size());
}

} // namespace tolva::bench
