#include "mcp/mcp_server_config.h"

#include "mcp/mcp_logger.h"
#include "os/atomic_file.h"
#include "os/paths.h"

namespace tolva {

namespace {

Decoded<MCPServerConfig::Transport> decodeTransport(const QJsonValue& value, const QString& path) {
    JsonDecoder d(value, path);
    const QString type = d.string(QStringLiteral("type"));
    if (!d.ok()) {
        return std::unexpected(*d.error());
    }
    MCPServerConfig::Transport transport;
    if (type == u"stdio") {
        QString command = d.string(QStringLiteral("command"));
        QStringList args = d.optionalStringArray(QStringLiteral("args")).value_or(QStringList());
        transport = MCPServerConfig::Stdio{std::move(command), std::move(args)};
    } else if (type == u"http") {
        transport = MCPServerConfig::Http{d.string(QStringLiteral("url"))};
    } else if (type == u"websocket") {
        transport = MCPServerConfig::WebSocket{d.string(QStringLiteral("url"))};
    } else {
        d.fail(QStringLiteral("type"), QStringLiteral("Unknown transport: ") + type);
    }
    return d.finish(std::move(transport));
}

} // namespace

Decoded<MCPServerConfig> decodeMCPServerConfig(const QJsonValue& value, const QString& path) {
    JsonDecoder d(value, path);
    MCPServerConfig config;
    config.id = d.string(QStringLiteral("id"));
    config.name = d.string(QStringLiteral("name"));
    config.enabled = d.boolean(QStringLiteral("enabled"));
    const QJsonObject transport = d.object(QStringLiteral("transport"));
    if (!d.ok()) {
        return std::unexpected(*d.error());
    }
    auto decoded = decodeTransport(transport, d.pathOf(QStringLiteral("transport")));
    if (!decoded) {
        return std::unexpected(decoded.error());
    }
    config.transport = std::move(*decoded);
    return config;
}

Decoded<MCPServersFile> decodeMCPServersFile(const QJsonValue& value) {
    JsonDecoder d(value);
    MCPServersFile file;
    file.servers = d.array<MCPServerConfig>(QStringLiteral("servers"), decodeMCPServerConfig);
    return d.finish(std::move(file));
}

namespace MCPServerConfigStorage {

QString configPath() {
    return Paths::tolvaHome() + QStringLiteral("/mcp-servers.json");
}

QList<MCPServerConfig> load() {
    const QString path = configPath();
    const auto bytes = AtomicFile::read(path);
    if (!bytes) {
        qCWarning(mcpLogger, "Could not read the MCP servers file: %s", qUtf8Printable(bytes.error()));
        return {};
    }
    if (!*bytes) {
        return {};
    }
    const auto json = parseJson(**bytes);
    if (!json) {
        qCWarning(mcpLogger, "Could not decode the MCP servers file: %s", qUtf8Printable(json.error().description()));
        return {};
    }
    const auto file = decodeMCPServersFile(*json);
    if (!file) {
        qCWarning(mcpLogger, "Could not decode the MCP servers file: %s", qUtf8Printable(file.error().description()));
        return {};
    }
    return file->servers;
}

} // namespace MCPServerConfigStorage

} // namespace tolva
