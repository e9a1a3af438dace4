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

namespace {

QJsonObject encodeTransport(const MCPServerConfig::Transport& transport) {
    if (const auto* stdio = std::get_if<MCPServerConfig::Stdio>(&transport)) {
        return QJsonObject{{QStringLiteral("type"), QStringLiteral("stdio")},
                           {QStringLiteral("command"), stdio->command},
                           {QStringLiteral("args"), JsonEncode::strings(stdio->args)}};
    }
    if (const auto* http = std::get_if<MCPServerConfig::Http>(&transport)) {
        return QJsonObject{{QStringLiteral("type"), QStringLiteral("http")}, {QStringLiteral("url"), http->url}};
    }
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("websocket")},
                       {QStringLiteral("url"), std::get<MCPServerConfig::WebSocket>(transport).url}};
}

// Why the file as it stands cannot be read; no value when it is readable or absent.
std::optional<QString> unreadableReason(const QString& path) {
    const auto bytes = AtomicFile::read(path);
    if (!bytes) {
        return bytes.error();
    }
    if (!*bytes) {
        return std::nullopt;
    }
    const auto json = parseJson(**bytes);
    if (!json) {
        return json.error().description();
    }
    const auto file = decodeMCPServersFile(*json);
    if (!file) {
        return file.error().description();
    }
    return std::nullopt;
}

} // namespace

QJsonObject encodeMCPServerConfig(const MCPServerConfig& config) {
    return QJsonObject{{QStringLiteral("id"), config.id},
                       {QStringLiteral("name"), config.name},
                       {QStringLiteral("enabled"), config.enabled},
                       {QStringLiteral("transport"), encodeTransport(config.transport)}};
}

QJsonObject encodeMCPServersFile(const MCPServersFile& file) {
    return QJsonObject{{QStringLiteral("servers"), JsonEncode::array(file.servers, encodeMCPServerConfig)}};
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

void save(const QList<MCPServerConfig>& servers) {
    const QString path = configPath();
    if (const auto reason = unreadableReason(path)) {
        if (const auto moved = AtomicFile::moveAside(path, *reason, mcpLogger()); !moved) {
            qCWarning(mcpLogger, "Did not save the MCP servers: the unreadable file could not be moved aside: %s",
                      qUtf8Printable(moved.error()));
            return;
        }
    }
    const auto written = AtomicFile::write(path, JsonEncode::compact(encodeMCPServersFile(MCPServersFile{servers})));
    if (!written) {
        qCWarning(mcpLogger, "Could not save the MCP servers file: %s", qUtf8Printable(written.error()));
    }
}

} // namespace MCPServerConfigStorage

} // namespace tolva
