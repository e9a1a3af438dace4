#pragma once

#include "core/json_coding.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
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
    // Over Streamable HTTP, or the older HTTP with server-sent events.
    struct Http {
        QString url;
        // Sent with every request. Their values are secrets, so the file names
        // them only; the values live in the credential vault.
        QStringList secretHeaders;
        // The text entries of the file's own "headers" object, the form other
        // tools write. Read to be sent; the object itself is kept with the
        // transport's other keys and written back as it was.
        QList<std::pair<QString, QString>> plainHeaders;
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
    // Keys of the server and transport objects that this build does not read,
    // written back as they were, so a save keeps what other tools put there.
    QJsonObject otherKeys;
    QJsonObject otherTransportKeys;

    bool operator==(const MCPServerConfig&) const = default;
};

// The top level of the MCP servers file.
struct MCPServersFile {
    QList<MCPServerConfig> servers;
    bool operator==(const MCPServersFile&) const = default;
};

// The headers an HTTP transport puts on every request, as sent.
using MCPRequestHeaders = QList<std::pair<QByteArray, QByteArray>>;

// A header a request may carry: a token name and a value without line breaks.
namespace MCPHeaderRules {
bool isValidName(const QString& name);
bool isValidValue(const QString& value);
} // namespace MCPHeaderRules

// Keys in any order, unknown keys kept aside; an unknown transport "type" fails the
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

// The servers as the settings read them to change them: a file that is there
// but cannot be read or decoded is moved aside at once (before anything can be
// saved over it), and the reader is told why and where it went.
struct SettingsRead {
    QList<MCPServerConfig> servers;
    // Why the file could not be read; none when it could, or was not there.
    std::optional<QString> unreadable;
    // Where it was moved; none when the move failed too (then save() writes nothing).
    std::optional<QString> movedTo;
};
SettingsRead loadForSettings();

// Replaces the file with exactly `servers`, in their order, atomically (a reader
// sees the old list or the new one, never half of either). A file that is there
// but cannot be read or decoded is first moved aside, so a quick add made while
// the list looked empty never wipes the servers it held. Failures are logged;
// nothing is reported to the caller.
void save(const QList<MCPServerConfig>& servers);

} // namespace MCPServerConfigStorage

} // namespace tolva
