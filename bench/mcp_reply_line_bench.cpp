// One 5 MB tools/call reply line read by the stdio transport and decoded into
// the whole text the model is given, beside python3 reading the same line from
// the same writer and handing it to json.loads, both in each iteration, in turn
// first. Both sides read a ready file through the same writer and are timed
// from the request to the decoded reply, in wall time. The line is code-like text with quotes, backslashes,
// tabs and escaped non-ASCII characters.
#include "mcp/wire/mcp_protocol.h"
#include "mcp_ready_reply.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using namespace tolva;

constexpr qsizetype kReplySize = 5 * 1024 * 1024;

const bench::ReadyReply& bigReply() {
    static const bench::ReadyReply ready([] {
        QString text;
        text.reserve(kReplySize);
        for (int row = 0; text.size() < kReplySize; ++row) {
            text += QStringLiteral("row %1: if (value == \"quoted \\ path\") {\treturn \u00e9t\u00e9; }\n")
                        .arg(row, 6, 10, QLatin1Char('0'));
        }
        const QJsonObject line{
            {"jsonrpc", "2.0"},
            {"id", 1},
            {"result", QJsonObject{{"content", QJsonArray{QJsonObject{{"type", "text"}, {"text", text}}}}}}};
        return QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
    }());
    return ready;
}

void BM_StdioReplyLineBesidePythonJsonLoads(benchmark::State& state) {
    bench::timePaired(state, "mcp_reply_line", bigReply(), [](const JSONRPCResponse& answer) -> qsizetype {
        if (!answer.result) {
            return 0;
        }
        // As the connection reads a tool's result.
        const Decoded<MCPToolResult> result = decodeMCPToolResult(*answer.result, QStringLiteral("result"));
        return result ? result->modelText().size() : 0;
    });
}
BENCHMARK(BM_StdioReplyLineBesidePythonJsonLoads)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

} // namespace
