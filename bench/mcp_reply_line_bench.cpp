// One 5 MB tools/call reply line from a stdio server that writes it in 4 KB
// pieces, read by the stdio transport and decoded into the tool's result, beside
// python3 reading the same line from the same writer and handing it to
// json.loads. Both sides are timed from the request to the decoded text, in wall
// time; the writer has its line ready before it is asked. The line is code-like
// text with quotes, backslashes, tabs and escaped non-ASCII characters.
#include "mcp/stdio_transport.h"
#include "mcp/wire/mcp_protocol.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace tolva;

constexpr qsizetype kReplySize = 5 * 1024 * 1024;

// Answers its first request at once with an empty result, then every later one
// with the big line, written 4096 bytes at a time.
const char* const kWriter = R"PY(
import json, sys
size = int(sys.argv[1])
row = 'row %06d: if (value == "quoted \\ path") {\treturn \u00e9t\u00e9; }\n'
text, n = [], 0
while n < size:
    text.append(row % len(text)); n += len(text[-1]) + 8
line = json.dumps({"jsonrpc": "2.0", "id": 1, "result": {"content": [{"type": "text", "text": "".join(text)}]}},
                  separators=(",", ":")).encode() + b"\n"
out = sys.stdout.buffer
first = True
for request in sys.stdin.buffer:
    if first:
        out.write(b'{"jsonrpc":"2.0","id":0,"result":{}}\n'); out.flush(); first = False
        continue
    for i in range(0, len(line), 4096):
        out.write(line[i:i + 4096]); out.flush()
)PY";

// The same exchange in python: start the writer, warm it up, then time one request
// up to json.loads of the reply line. Prints the seconds it took.
const char* const kPythonReader = R"PY(
import json, subprocess, sys, time
writer = subprocess.Popen([sys.executable, "-c", sys.argv[1], sys.argv[2]], stdin=subprocess.PIPE,
                          stdout=subprocess.PIPE)
writer.stdin.write(b'{"jsonrpc":"2.0","id":0,"method":"ping"}\n'); writer.stdin.flush()
writer.stdout.readline()
start = time.perf_counter()
writer.stdin.write(b'{"jsonrpc":"2.0","id":1,"method":"tools/call"}\n'); writer.stdin.flush()
reply = json.loads(writer.stdout.readline())
text = reply["result"]["content"][0]["text"]
elapsed = time.perf_counter() - start
writer.stdin.close(); writer.wait()
print(elapsed, len(text))
)PY";

// The child process and its pipes need an application; the benchmark main does
// not make one.
void ensureApplication() {
    static int argc = 1;
    static char name[] = "tolva_mcp_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}

QStringList writerArguments() {
    return {QStringLiteral("-c"), QString::fromUtf8(kWriter), QString::number(kReplySize)};
}

void BM_StdioReplyLine(benchmark::State& state) {
    ensureApplication();
    qsizetype textSize = 0;
    for (auto _ : state) {
        auto started = QCoro::waitFor(StdioTransport::start(QStringLiteral("python3"), writerArguments(),
                                                            QProcessEnvironment::systemEnvironment(), Clock::system()));
        if (!started) {
            state.SkipWithError("the writer did not start");
            return;
        }
        const std::shared_ptr<StdioTransport> transport = started.value;
        if (!QCoro::waitFor(transport->sendRequest(0, QStringLiteral("ping"), std::nullopt, std::chrono::seconds(30)))) {
            state.SkipWithError("the writer did not answer");
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        const auto reply =
            QCoro::waitFor(transport->sendRequest(1, QStringLiteral("tools/call"), std::nullopt, std::chrono::seconds(60)));
        Decoded<MCPToolResult> result = reply && reply->result
                                            ? decodeMCPToolResult(reply->result->toJson(), QStringLiteral("result"))
                                            : std::unexpected(DecodingError{});
        const QString text = result ? result->textContent() : QString();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        textSize = text.size();
        QCoro::waitFor(transport->close());
        if (textSize == 0) {
            state.SkipWithError("no text came back");
            return;
        }
    }
    state.counters["text_chars"] = double(textSize);
    state.SetBytesProcessed(state.iterations() * kReplySize);
}
BENCHMARK(BM_StdioReplyLine)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_PythonJsonLoadsReplyLine(benchmark::State& state) {
    qsizetype textSize = 0;
    for (auto _ : state) {
        QProcess python;
        python.start(QStringLiteral("python3"),
                     {QStringLiteral("-c"), QString::fromUtf8(kPythonReader), QString::fromUtf8(kWriter),
                      QString::number(kReplySize)});
        if (!python.waitForFinished(60000) || python.exitCode() != 0) {
            state.SkipWithError("python3 failed");
            return;
        }
        const QList<QByteArray> fields = python.readAllStandardOutput().trimmed().split(' ');
        state.SetIterationTime(fields.value(0).toDouble());
        textSize = fields.value(1).toLongLong();
    }
    state.counters["text_chars"] = double(textSize);
    state.SetBytesProcessed(state.iterations() * kReplySize);
}
BENCHMARK(BM_PythonJsonLoadsReplyLine)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
