// A tools/list reply of 500 tools with large schemas (nested objects, arrays
// with items, enums, bounds, references) read by the stdio transport, decoded
// and turned into the function tools a provider is offered with their schemas
// whole, beside python3 reading the same line from the same writer and handing
// it to json.loads, both in each iteration, in turn first. Both sides read a
// ready file through the same writer.
#include "mcp/mcp_service.h"
#include "mcp/wire/mcp_protocol.h"
#include "mcp_ready_reply.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using namespace tolva;

constexpr int kTools = 500;

QJsonObject largeSchema(int tool) {
    QJsonObject properties;
    for (int p = 0; p < 12; ++p) {
        properties.insert(
            QStringLiteral("field_%1").arg(p),
            QJsonObject{
                {"type", "array"},
                {"description", QStringLiteral("Field %1 of tool %2, described at length so the "
                                               "schema is as large as real ones are")
                                    .arg(p)
                                    .arg(tool)},
                {"minItems", 1},
                {"items", QJsonObject{{"type", "object"},
                                      {"required", QJsonArray{"name", "mode"}},
                                      {"properties",
                                       QJsonObject{
                                           {"name", QJsonObject{{"type", "string"}, {"maxLength", 200}}},
                                           {"mode", QJsonObject{{"enum", QJsonArray{"a", "b", 3, true}}}},
                                           {"when", QJsonObject{{"type", "string"}, {"format", "date-time"}}},
                                           {"ref", QJsonObject{{"$ref", "#/$defs/node"}}},
                                       }}}}});
    }
    return QJsonObject{
        {"type", "object"},
        {"properties", properties},
        {"required", QJsonArray{"field_0"}},
        {"$defs", QJsonObject{{"node", QJsonObject{{"anyOf", QJsonArray{QJsonObject{{"type", "string"}},
                                                                        QJsonObject{{"type", "null"}}}}}}}},
        {"additionalProperties", false}};
}

const bench::ReadyReply& toolsListReply() {
    static const bench::ReadyReply ready([] {
        QJsonArray tools;
        for (int t = 0; t < kTools; ++t) {
            tools.append(QJsonObject{{"name", QStringLiteral("tool_%1").arg(t)},
                                     {"description", QStringLiteral("Tool number %1").arg(t)},
                                     {"inputSchema", largeSchema(t)}});
        }
        const QJsonObject line{{"jsonrpc", "2.0"}, {"id", 1}, {"result", QJsonObject{{"tools", tools}}}};
        return QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
    }());
    return ready;
}

void BM_StdioToolsListBesidePythonJsonLoads(benchmark::State& state) {
    bench::timePaired(
        state, "mcp_tools_list", toolsListReply(), [](const JSONRPCResponse& answer) -> qsizetype {
            if (!answer.result) {
                return 0;
            }
            qsizetype offered = 0;
            for (const AnyCodableValue& element : answer.result->member(QStringLiteral("tools")).toArray()) {
                const Decoded<MCPToolDefinition> tool = decodeMCPToolDefinition(element.toJson());
                if (tool && !MCPService::convertToOpenRouter(
                                 *tool, MCPService::offeredName(QStringLiteral("bench"), tool->name))
                                 .isEmpty()) {
                    ++offered;
                }
            }
            return offered;
        });
}
BENCHMARK(BM_StdioToolsListBesidePythonJsonLoads)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

} // namespace
