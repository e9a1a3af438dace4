#pragma once

// What the MCP client benches share: a ready file holding one reply line, a
// stdio writer that sends it, and python3 doing the same exchange up to
// json.loads, so both sides read the same bytes from the same writer.
#include "bench_application.h"
#include "mcp/stdio_transport.h"

#include <QCoroTask>
#include <QProcess>
#include <QTemporaryFile>
#include <benchmark/benchmark.h>
#include <chrono>
#include <functional>
#include <memory>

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

// Times the client's side: the request, the transport reading the line, and
// `use`, which decodes the reply as the application does and gives how many
// items it found (0 fails the run).
inline void timeClient(benchmark::State& state, const ReadyReply& reply,
                       const std::function<qsizetype(const JSONRPCResponse&)>& use) {
    ensureApplication();
    qsizetype found = 0;
    for (auto _ : state) {
        auto started = QCoro::waitFor(StdioTransport::start(
            QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(kReadyWriter), reply.path()},
            QProcessEnvironment::systemEnvironment(), Clock::system()));
        if (!started) {
            state.SkipWithError("the writer did not start");
            return;
        }
        const std::shared_ptr<StdioTransport> transport = started.value;
        if (!QCoro::waitFor(
                transport->sendRequest(0, QStringLiteral("ping"), std::nullopt, std::chrono::seconds(30)))) {
            state.SkipWithError("the writer did not answer");
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        const auto answer = QCoro::waitFor(
            transport->sendRequest(1, QStringLiteral("x"), std::nullopt, std::chrono::seconds(60)));
        found = answer ? use(*answer) : 0;
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        QCoro::waitFor(transport->close());
        if (found == 0) {
            state.SkipWithError("nothing came back");
            return;
        }
    }
    state.counters["items"] = double(found);
    state.SetBytesProcessed(state.iterations() * reply.size());
}

inline void timePython(benchmark::State& state, const ReadyReply& reply) {
    for (auto _ : state) {
        QProcess python;
        python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(kPythonReader),
                                                 QString::fromUtf8(kReadyWriter), reply.path()});
        if (!python.waitForFinished(60000) || python.exitCode() != 0) {
            state.SkipWithError("python3 failed");
            return;
        }
        state.SetIterationTime(python.readAllStandardOutput().trimmed().toDouble());
    }
    state.SetBytesProcessed(state.iterations() * reply.size());
}

} // namespace tolva::bench
