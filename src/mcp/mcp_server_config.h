#pragma once

#include "core/json_coding.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <variant>

namespace tolva {

// One MCP server the user configured. Its id names its connection and prefixes the
// names of its tools ("mcp_<id>_<tool>").
struct MCPServerConfig {
    // A child process spoken to over its standard input and output.
    struct Stdio {
        QString command;
        QStringList args;
        bool operator==(const Stdio&) const = default;
    };
    struct Http {
        QString url;
        bool operator==(const Http&) const = default;
    };
    struct WebSocket {
        QString url;
        bool operator==(const WebSocket&) const = default;
    };
    using Transport = std::variant<Stdio, Http, WebSocket>;

    QString id;
    QString name;
    bool enabled = false;
    Transport transport;

    bool operator==(const MCPServerConfig&) const = default;
};

// The top level of the MCP servers file.
struct MCPServersFile {
    QList<MCPServerConfig> servers;
    bool operator==(const MCPServersFile&) const = default;
};

// Keys in any order, unknown keys ignored; an unknown transport "type" fails the
// record (and with it the whole file) with "Unknown transport: <type>".
Decoded<MCPServerConfig> decodeMCPServerConfig(const QJsonValue& value, const QString& path = {});
Decoded<MCPServersFile> decodeMCPServersFile(const QJsonValue& value);
// A stdio entry always carries "args", an empty list as [].
QJsonObject encodeMCPServerConfig(const MCPServerConfig& config);
QJsonObject encodeMCPServersFile(const MCPServersFile& file);

namespace MCPServerConfigStorage {

// ~/.tolva/mcp-servers.json
QString configPath();

// Every configured server, in file order. A missing file has none; a file that
// cannot be read or decoded has none either and is logged. The file is never
// written here: the settings own it.
QList<MCPServerConfig> load();

// Replaces the file with exactly `servers`, in their order, atomically (a reader
// sees the old list or the new one, never half of either). A file that is there
// but cannot be read or decoded is first moved aside, so a quick add made while
// the list looked empty never wipes the servers it held. Failures are logged;
// nothing is reported to the caller.
void save(const QList<MCPServerConfig>& servers);

} // namespace MCPServerConfigStorage

} // namespace tolva
