/*
 * Reads and writes the MCP servers file, converting between its JSON and MCPServerConfig, and
 * holds the rules for header names and values. Decoding sets aside the keys it does not know, for
 * a server and for its transport, and encoding starts from those, so a load followed by a save
 * keeps them. Loading and saving both go through readServersFile(), which tells an absent file
 * from an unreadable one. An unreadable file is moved aside by loadForSettings() and save(), while
 * load() leaves it in place.
 */
#include "mcp/mcp_server_config.h"

#include "mcp/mcp_logger.h"
#include "os/atomic_file.h"
#include "os/paths.h"

#include <algorithm>

namespace tolva {

namespace MCPHeaderRules {

// The ranges are plain ASCII, so accented letters fail, as do spaces and colons: "X-Api-Key"
// passes, "X Key" does not. An empty name is refused.
bool isValidName(const QString& name) {
    // An HTTP token.
    static const QString punctuation = QStringLiteral("!#$%&'*+-.^_`|~");
    return !name.isEmpty() && std::ranges::all_of(name, [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
               punctuation.contains(c);
    });
}

// An empty value passes.
bool isValidValue(const QString& value) {
    // A line break would start a header of the value's choosing.
    return std::ranges::none_of(value, [](QChar c) { return c == u'\r' || c == u'\n' || c == u'\0'; });
}

} // namespace MCPHeaderRules

namespace {

// Keys listed here and in kTransportKeys are left out of the set-aside ones. A key that is written
// only at times must be listed, or its old value would come back from the set-aside keys on the
// next save.
const QStringList kServerKeys{QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("enabled"),
                              QStringLiteral("transport")};
// "headers" is not listed, so its object stays among the other transport keys, including entries
// that are not text. That copy is what gets written back; encodeTransport() does not write
// plainHeaders.
const QStringList kTransportKeys{QStringLiteral("type"), QStringLiteral("command"), QStringLiteral("args"),
                                 QStringLiteral("url"), QStringLiteral("secretHeaders")};

QJsonObject keysOtherThan(const QJsonObject& object, const QStringList& known) {
    QJsonObject other = object;
    for (const QString& key : known) {
        other.remove(key);
    }
    return other;
}

// "headers": {name: value}; entries that are not text are left out.
QList<std::pair<QString, QString>> plainHeaders(const QJsonValue& value) {
    QList<std::pair<QString, QString>> headers;
    const QJsonObject object = value.toObject();
    // QJsonObject iterates in key order, so the headers come out sorted by name, not in the file's
    // order.
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (it.value().isString()) {
            headers.append({it.key(), it.value().toString()});
        }
    }
    return headers;
}

Decoded<MCPServerConfig::Transport> decodeTransport(const QJsonValue& value, const QString& path) {
    JsonDecoder d(value, path);
    const QString type = d.string(QStringLiteral("type"));
    // Checked before the type is compared, so a missing type is reported as such and not as an
    // unknown transport.
    if (!d.ok()) {
        return std::unexpected(*d.error());
    }
    MCPServerConfig::Transport transport;
    if (type == u"stdio") {
        QString command = d.string(QStringLiteral("command"));
        QStringList args = d.optionalStringArray(QStringLiteral("args")).value_or(QStringList());
        transport = MCPServerConfig::Stdio{std::move(command), std::move(args)};
    } else if (type == u"http") {
        MCPServerConfig::Http http{d.string(QStringLiteral("url"))};
        http.secretHeaders = d.optionalStringArray(QStringLiteral("secretHeaders")).value_or(QStringList());
        http.plainHeaders = plainHeaders(value.toObject().value(QStringLiteral("headers")));
        transport = std::move(http);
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
    // Stops at a fault in the server's own keys before looking into a transport that may not have
    // been read.
    if (!d.ok()) {
        return std::unexpected(*d.error());
    }
    auto decoded = decodeTransport(transport, d.pathOf(QStringLiteral("transport")));
    if (!decoded) {
        return std::unexpected(decoded.error());
    }
    config.transport = std::move(*decoded);
    // A server with an extra "note" key gets otherKeys {"note": ...}, and encodeMCPServerConfig()
    // puts it back beside the four known keys.
    config.otherKeys = keysOtherThan(value.toObject(), kServerKeys);
    config.otherTransportKeys = keysOtherThan(transport, kTransportKeys);
    return config;
}

Decoded<MCPServersFile> decodeMCPServersFile(const QJsonValue& value) {
    JsonDecoder d(value);
    MCPServersFile file;
    file.servers = d.array<MCPServerConfig>(QStringLiteral("servers"), decodeMCPServerConfig);
    return d.finish(std::move(file));
}

namespace {

// Over the keys kept from the file, so the ones this build knows win.
QJsonObject encodeTransport(const MCPServerConfig::Transport& transport, QJsonObject object) {
    if (const auto* stdio = std::get_if<MCPServerConfig::Stdio>(&transport)) {
        object.insert(QStringLiteral("type"), QStringLiteral("stdio"));
        object.insert(QStringLiteral("command"), stdio->command);
        object.insert(QStringLiteral("args"), JsonEncode::strings(stdio->args));
        return object;
    }
    if (const auto* http = std::get_if<MCPServerConfig::Http>(&transport)) {
        object.insert(QStringLiteral("type"), QStringLiteral("http"));
        object.insert(QStringLiteral("url"), http->url);
        // No key is written for an empty list, and decodeTransport() reads a missing key as an
        // empty list, so the two agree. For stdio, "args" is written even when empty.
        if (!http->secretHeaders.isEmpty()) {
            object.insert(QStringLiteral("secretHeaders"), JsonEncode::strings(http->secretHeaders));
        }
        return object;
    }
    object.insert(QStringLiteral("type"), QStringLiteral("websocket"));
    // std::get throws if the variant holds anything else, so a further transport type needs its
    // own branch above.
    object.insert(QStringLiteral("url"), std::get<MCPServerConfig::WebSocket>(transport).url);
    return object;
}

// The file as it stands: no value when it is absent, an error that says why it
// cannot be read or decoded.
std::expected<std::optional<MCPServersFile>, QString> readServersFile(const QString& path) {
    // Runs on each read, including the one save() makes before it writes.
    AtomicFile::removeStaleTemporaries(path, mcpLogger());
    const auto bytes = AtomicFile::read(path);
    if (!bytes) {
        return std::unexpected(QStringLiteral("Could not read the MCP servers file: ") + bytes.error());
    }
    // The outer expected carries failure, the inner optional absence. An absent file is therefore
    // no error: the loaders return an empty list and save() goes straight to writing.
    if (!*bytes) {
        return std::nullopt;
    }
    const auto json = parseJson(**bytes);
    if (!json) {
        return std::unexpected(QStringLiteral("Could not decode the MCP servers file: ") +
                               json.error().description());
    }
    auto file = decodeMCPServersFile(*json);
    if (!file) {
        return std::unexpected(QStringLiteral("Could not decode the MCP servers file: ") +
                               file.error().description());
    }
    return std::move(*file);
}

} // namespace

QJsonObject encodeMCPServerConfig(const MCPServerConfig& config) {
    QJsonObject object = config.otherKeys;
    object.insert(QStringLiteral("id"), config.id);
    object.insert(QStringLiteral("name"), config.name);
    object.insert(QStringLiteral("enabled"), config.enabled);
    object.insert(QStringLiteral("transport"), encodeTransport(config.transport, config.otherTransportKeys));
    return object;
}

// Unknown keys are carried per server and per transport; at this top level "servers" is the only
// key written.
QJsonObject encodeMCPServersFile(const MCPServersFile& file) {
    return QJsonObject{{QStringLiteral("servers"), JsonEncode::array(file.servers, encodeMCPServerConfig)}};
}

namespace MCPServerConfigStorage {

QString configPath() {
    return Paths::tolvaHome() + QStringLiteral("/mcp-servers.json");
}

// Absent and unreadable files both give an empty list here; only the unreadable one is logged.
// Callers that must tell them apart use loadForSettings().
QList<MCPServerConfig> load() {
    const auto file = readServersFile(configPath());
    if (!file) {
        qCWarning(mcpLogger, "%s", qUtf8Printable(file.error()));
        return {};
    }
    return *file ? (*file)->servers : QList<MCPServerConfig>();
}

SettingsRead loadForSettings() {
    const QString path = configPath();
    const auto file = readServersFile(path);
    if (file) {
        return SettingsRead{*file ? (*file)->servers : QList<MCPServerConfig>(), std::nullopt, std::nullopt};
    }
    // The error is set whether or not the move succeeds; movedTo is filled in only when it does,
    // so an error without movedTo means the file is still in its place.
    SettingsRead read{{}, file.error(), std::nullopt};
    if (const auto moved = AtomicFile::moveAside(path, file.error(), mcpLogger())) {
        read.movedTo = *moved;
    } else {
        qCWarning(mcpLogger, "The unreadable MCP servers file could not be moved aside: %s",
                  qUtf8Printable(moved.error()));
    }
    return read;
}

// Replaces the whole list, so servers missing from the argument are gone from the file. Failures
// are logged and not returned.
void save(const QList<MCPServerConfig>& servers) {
    const QString path = configPath();
    // The file on disk is read again first, so that contents which cannot be read or decoded are
    // kept aside and not overwritten. If they cannot be moved, nothing is written and the old file
    // stays.
    if (const auto current = readServersFile(path); !current) {
        if (const auto moved = AtomicFile::moveAside(path, current.error(), mcpLogger()); !moved) {
            qCWarning(mcpLogger,
                      "Did not save the MCP servers: the unreadable file could not be moved aside: %s",
                      qUtf8Printable(moved.error()));
            return;
        }
    }
    const auto written =
        AtomicFile::write(path, JsonEncode::compact(encodeMCPServersFile(MCPServersFile{servers})));
    if (!written) {
        qCWarning(mcpLogger, "Could not save the MCP servers file: %s", qUtf8Printable(written.error()));
    }
}

} // namespace MCPServerConfigStorage

} // namespace tolva
