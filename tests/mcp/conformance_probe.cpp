// The client as the conformance suite runs it: `conformance_probe <server URL>`.
// Connects over HTTP through the manager the app uses, lists the tools and calls
// every one it knows the arguments of, printing each answer.
#include "mcp/mcp_connection_manager.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QTextStream>

int main(int argc, char* argv[]) {
    using namespace tolva;
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 2) {
        QTextStream(stderr) << "usage: conformance_probe <server URL>\n";
        return 2;
    }
    // The endpoint as the suite gives it, as a user would configure it.
    InMemoryKeychain keychain;
    MCPConnectionManager manager(Clock::system(), keychain);
    const MCPServerConfig config{QStringLiteral("probe"), QStringLiteral("probe"), true,
                                 MCPServerConfig::Http{arguments.last()}};
    const auto tools = QCoro::waitFor(manager.offeredTools(config));
    QTextStream out(stdout);
    out << "tools: " << (tools ? tools->size() : 0) << '\n';
    const QHash<QString, QJsonObject> knownArguments{
        {QStringLiteral("add_numbers"), QJsonObject{{"a", 2}, {"b", 3}}},
        {QStringLiteral("test_client_elicitation_defaults"), QJsonObject()},
        {QStringLiteral("test_reconnection"), QJsonObject()},
    };
    for (const MCPOfferedTool& tool : tools.value_or(QList<MCPOfferedTool>())) {
        if (knownArguments.contains(tool.toolName)) {
            out << tool.toolName << ": "
                << QCoro::waitFor(
                       manager.callTool(config, tool.toolName, knownArguments.value(tool.toolName)))
                << '\n';
        }
    }
    out.flush();
    QCoro::waitFor(manager.closeAll());
    // The suite judges what the server saw, not this status.
    return 0;
}
