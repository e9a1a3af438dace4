/*
 * Holds the listening port and what depends on it: client connections by id, session ids and the
 * access token. start() binds the port if needed, writes the token file and only then turns
 * answering on; stop() turns it off and drops connections and sessions but keeps the listener.
 * Accepted sockets arrive as bare descriptors and become connections that report back through
 * removeConnection(). Tool calls go through executeTool(), which first has judgeFileUse() settle
 * whether a file may be touched and dispatches the tool only when no refusal comes back.
 */
#include "mcp/server/mcp_server_host.h"

#include "mcp/mcp_logger.h"
#include "mcp/server/mcp_server_connection.h"
#include "mcp/server/mcp_tool_dispatcher.h"
#include "os/paths.h"
#include "tools/dispatch/dispatch_gates.h"
#include "tools/exec/tool_arguments.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTcpServer>
#include <QUuid>
#include <functional>
#include <unistd.h>

namespace tolva {

namespace {

// Hands over each accepted socket as its descriptor, so the connection owns the
// socket itself.
class DescriptorListener final : public QTcpServer {
public:
    explicit DescriptorListener(std::function<void(qintptr)> accepted) : accepted_(std::move(accepted)) {}

protected:
    // The base class would wrap the descriptor in a QTcpSocket and queue it. Here nothing else
    // holds it, so the callback must close it or pass it to an owner.
    void incomingConnection(qintptr descriptor) override { accepted_(descriptor); }

private:
    std::function<void(qintptr)> accepted_;
};

// Upper case is part of the format: keptToken() rejects a token that is not entirely upper case.
QString newUuidText() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Every property is declared as a string. Without properties, neither `properties` nor `required`
// is set, so clipboard_read gets a plain object schema.
MCPToolDefinition toolDefinition(const char* name, const char* description,
                                 const QList<std::pair<const char*, const char*>>& properties,
                                 const QStringList& required) {
    JSONSchema schema;
    schema.type = QStringLiteral("object");
    if (!properties.isEmpty()) {
        QMap<QString, JSONSchemaProperty> members;
        for (const auto& [property, text] : properties) {
            JSONSchemaProperty member;
            member.type = QStringLiteral("string");
            member.description = QString::fromUtf8(text);
            members.insert(QString::fromUtf8(property), member);
        }
        schema.properties = members;
        schema.required = required;
    }
    return MCPToolDefinition{QString::fromUtf8(name), QString::fromUtf8(description),
                             encodeJSONSchema(schema)};
}

// The place a file tool of the server reads or writes, by the argument naming it.
struct FileUse {
    std::u16string_view tool;
    std::u16string_view key;
    // Taken when the call gives no such argument.
    std::u16string_view fallback;
    // Both are set for edit_file, which is judged for reading and for writing the same path.
    bool reads;
    bool writes;
};

// Only tools with a row here are judged; any other name, such as web_search, passes judgeFileUse()
// without the gate being asked. A new file tool therefore needs a row, with the key spelled as in
// builtInToolDefs().
constexpr FileUse kFileUses[] = {
    {u"read_file", u"path", {}, true, false},         {u"write_file", u"path", {}, false, true},
    {u"edit_file", u"path", {}, true, true},          {u"list_directory", u"path", {}, true, false},
    {u"search_files", u"directory", {}, true, false}, {u"grep_search", u"directory", u".", true, false},
};

QString asText(std::u16string_view view) {
    return QString::fromUtf16(view.data(), qsizetype(view.size()));
}

// The result points into the constant table, so it stays valid while a coroutine is suspended.
// Null means the tool has no row.
const FileUse* fileUse(const QString& tool) {
    for (const FileUse& use : kFileUses) {
        if (tool == asText(use.tool)) {
            return &use;
        }
    }
    return nullptr;
}

// executeTool() recognizes a failure by this prefix alone, so a refusal "denied" has to become
// "Error: denied" or it would be reported as a success.
QString asError(QString text) {
    return text.startsWith(QLatin1String("Error:")) ? text : QStringLiteral("Error: ") + text;
}

} // namespace

// The application object is the parent and deletes the host, so the first call must come after
// that object exists and the reference must not be used once it is gone.
MCPServerHost& MCPServerHost::shared() {
    static MCPServerHost* const host = new MCPServerHost(std::nullopt, QCoreApplication::instance());
    return *host;
}

namespace {

// The token a run before this one kept, when its file is still the user's alone
// and holds one; none otherwise, and a new one is made.
std::optional<QString> keptToken(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // A single group or other bit is enough to reject the file: mode 0600 keeps the token, 0640
    // does not.
    if (file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                              QFileDevice::WriteOther)) {
        qCWarning(mcpLogger,
                  "The local MCP server's token file could be read by others; a new token is made");
        return std::nullopt;
    }
    // 64 bytes are enough for the 36 characters of a UUID without braces and the newline that
    // writeTokenFile() adds, which trimmed() removes.
    const QString text = QString::fromUtf8(file.read(64)).trimmed();
    if (QUuid::fromString(text).isNull() || text != text.toUpper()) {
        return std::nullopt;
    }
    return text;
}

} // namespace

// The token is settled here for the host's whole life, but a new one reaches the file only in
// start().
MCPServerHost::MCPServerHost(std::optional<QString> workspaceRoot, QObject* parent)
    : QObject(parent), workspaceRoot_(workspaceRoot.value_or(QString())),
      authToken_(keptToken(tokenFilePath()).value_or(newUuidText())) {}

MCPServerHost::~MCPServerHost() {
    // Connections are closed while the host's members still exist. stop() keeps the port, so it is
    // the reset below that releases it.
    stop();
    listener_.reset();
}

// A listening socket is not enough, because it goes on listening after stop().
bool MCPServerHost::isRunning() const {
    return answering_ && listener_ && listener_->isListening();
}

std::optional<quint16> MCPServerHost::port() const {
    return isRunning() ? std::optional<quint16>(listener_->serverPort()) : std::nullopt;
}

std::expected<void, QString> MCPServerHost::start(quint16 port) {
    if (isRunning()) {
        return {};
    }
    // The port once had stays bound for the host's life (a stop only stops the
    // answers), so that no other program of the user's takes it in between and
    // answers the clients configured with it; another port asked for is bound
    // anew, and the old one let go only once the new one is had.
    const bool bound =
        listener_ && listener_->isListening() && (port == 0 || listener_->serverPort() == port);
    // Stays null when the held port is reused: holding 4000, start(0) and start(4000) bind
    // nothing, while start(4001) fills it. Being local, it is dropped on a failure below and
    // listener_ remains as it was.
    std::unique_ptr<QTcpServer> listener;
    if (!bound) {
        listener = std::make_unique<DescriptorListener>(
            [this](qintptr descriptor) { handleNewConnection(descriptor); });
        // The loopback address alone: no other machine, nor another interface of
        // this one, reaches the server.
        if (!listener->listen(QHostAddress(QHostAddress::LocalHost), port)) {
            return std::unexpected(listener->errorString());
        }
    }
    // Written before answering begins, so that a client told of the running server finds the token
    // its requests are checked against.
    if (!writeTokenFile()) {
        return std::unexpected(QStringLiteral("The access token could not be written to ") + tokenFilePath());
    }
    if (listener) {
        // Destroying the old listener here is what frees its port.
        listener_ = std::move(listener);
    }
    answering_ = true;
    qCInfo(mcpLogger).noquote()
        << QStringLiteral("MCP Server started on 127.0.0.1:%1").arg(listener_->serverPort());
    Q_EMIT runningChanged();
    return {};
}

void MCPServerHost::stop() {
    // Read before answering_ is cleared, since isRunning() depends on it; a stop while not running
    // then emits no runningChanged().
    const bool wasRunning = isRunning();
    answering_ = false;
    sessions_.clear();
    // The table is emptied first, so the removeConnection() calls that close() queues find no id
    // and cannot delete or signal a second time.
    const QHash<QString, MCPServerConnection*> connections = std::exchange(connections_, {});
    for (MCPServerConnection* connection : connections) {
        connection->close();
        // Deferred, because stop() may be reached from a handler of this very connection.
        connection->deleteLater();
    }
    if (!connections.isEmpty()) {
        Q_EMIT connectionsChanged();
    }
    qCInfo(mcpLogger) << "MCP Server stopped";
    if (wasRunning) {
        Q_EMIT runningChanged();
    }
}

void MCPServerHost::removeConnection(const QString& id) {
    // take() looks up and removes in one step, so a repeated call for the same id gets null.
    if (MCPServerConnection* const connection = connections_.take(id)) {
        connection->deleteLater();
        Q_EMIT connectionsChanged();
    }
}

void MCPServerHost::handleNewConnection(qintptr descriptor) {
    if (!answering_) {
        // Stopped: the port stays the host's, and a client that reaches it is
        // let go at once.
        ::close(int(descriptor));
        return;
    }
    const QString id = newUuidText();
    // It has no QObject parent: the table holds the only pointer through which removeConnection()
    // or stop() later deletes it.
    auto* const connection = new MCPServerConnection(id, descriptor, this);
    // Entered before start(), so that the id can be found by the time the connection asks to be
    // removed.
    connections_.insert(id, connection);
    connection->start();
    qCInfo(mcpLogger).noquote() << QStringLiteral("New MCP client connected: %1").arg(id);
    Q_EMIT connectionsChanged();
}

QString MCPServerHost::openSession() {
    // New ids go to the end, so the first is the oldest opened, however recently it was used. With
    // 64 held, one goes and one comes, and the count stays at 64.
    if (sessions_.size() >= kMaxSessions) {
        sessions_.removeFirst();
    }
    sessions_.append(newUuidText());
    return sessions_.last();
}

QString MCPServerHost::tokenFilePath() {
    return Paths::applicationSupport() + QStringLiteral("/mcp-server-token");
}

bool MCPServerHost::writeTokenFile() const {
    // QSaveFile writes to a temporary file that commit() renames into place, so a reader sees the
    // old token or the whole new one.
    QSaveFile file(tokenFilePath());
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    // Private before the token is in it.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        file.cancelWriting();
        return false;
    }
    file.write(authToken_.toUtf8() + '\n');
    // A failed write above surfaces here: commit() then returns false and the previous file stays.
    return file.commit();
}

const QList<MCPToolDefinition>& MCPServerHost::builtInToolDefs() {
    // Built on the first call and shared afterwards. Arguments missing from the last list are
    // optional, such as `encoding`, or grep_search's `directory`, for which kFileUses has a
    // fallback.
    static const QList<MCPToolDefinition> tools{
        toolDefinition("read_file", "Read the contents of a file",
                       {{"path", "File path to read"}, {"encoding", "File encoding (default: utf-8)"}},
                       {"path"}),
        toolDefinition("write_file", "Write content to a file",
                       {{"path", "File path to write"}, {"content", "Content to write"}},
                       {"path", "content"}),
        toolDefinition(
            "edit_file", "Edit a file with search and replace",
            {{"path", "File path"}, {"old_text", "Text to find"}, {"new_text", "Replacement text"}},
            {"path", "old_text", "new_text"}),
        toolDefinition("list_directory", "List files in a directory", {{"path", "Directory path"}}, {"path"}),
        toolDefinition("search_files", "Search for files by name pattern",
                       {{"directory", "Directory to search"}, {"pattern", "Filename pattern to match"}},
                       {"directory", "pattern"}),
        toolDefinition("grep_search", "Search file contents with regex",
                       {{"pattern", "Search pattern (regex)"},
                        {"directory", "Directory to search"},
                        {"file_pattern", "File glob pattern"}},
                       {"pattern"}),
        toolDefinition("web_search", "Search the web", {{"query", "Search query"}}, {"query"}),
        toolDefinition("read_url", "Fetch and read a URL", {{"url", "URL to fetch"}}, {"url"}),
        toolDefinition("clipboard_read", "Read clipboard contents", {}, {}),
        toolDefinition("clipboard_write", "Write to clipboard", {{"text", "Text to copy"}}, {"text"}),
    };
    return tools;
}

// The parameters are taken by value because the coroutine may be suspended at the gate after the
// caller's own objects are gone. An empty result means "go on", and a text is the refusal to hand
// back.
QCoro::Task<std::optional<QString>> MCPServerHost::judgeFileUse(QString name, QJsonObject arguments,
                                                                QString workspaceRoot) const {
    const FileUse* const use = fileUse(name);
    if (!use) {
        co_return std::nullopt;
    }
    // A grep_search without `directory` is judged as ".", while a read_file without `path` has an
    // empty fallback and leaves below.
    const QString given = ToolArguments(arguments).text(asText(use->key)).value_or(asText(use->fallback));
    if (given.isEmpty()) {
        // The tool answers a missing argument itself.
        co_return std::nullopt;
    }
    const std::expected<QString, QString> place = MCPToolDispatcher::confinedArgument(given, workspaceRoot);
    if (!place) {
        // Outside the root: the tool refuses it without touching anything.
        co_return std::nullopt;
    }
    // Asked only after confining, so a path outside the root gets the tool's own refusal even when
    // no gate is set.
    if (!gate_) {
        co_return QStringLiteral("Error: no gate judges this server's file access");
    }
    JudgedCall call;
    // For edit_file the same resolved path goes into both lists, so the gate sees the read and the
    // write in one call.
    if (use->reads) {
        call.reads.append(*place);
    }
    if (use->writes) {
        call.writes.append(*place);
    }
    // Already where it really is: confining resolved its links.
    call.places.append(*place);
    // The same judgement as the agent's own calls, named for whoever is asked.
    QCoro::Task<std::expected<JudgedCall, ToolResult>> judging =
        gate_->judge(QStringLiteral("A local MCP client's ") + name, std::move(call),
                     ToolContext{.workingDirectory = workspaceRoot}, /*daemonRun=*/false);
    const std::expected<JudgedCall, ToolResult> judged = co_await judging;
    if (!judged) {
        co_return asError(judged.error().text);
    }
    co_return std::nullopt;
}

QCoro::Task<MCPToolResult> MCPServerHost::executeTool(QString name, QJsonObject arguments,
                                                      QString workspaceRoot) const {
    // Passed as copies, since the dispatcher still needs the name and arguments afterwards.
    QCoro::Task<std::optional<QString>> judging = judgeFileUse(name, arguments, workspaceRoot);
    std::optional<QString> text = co_await judging;
    // A refusal already fills `text`, so the dispatcher is never called and the refusal itself
    // becomes the tool's result.
    if (!text) {
        QCoro::Task<QString> dispatched =
            MCPToolDispatcher::dispatch(std::move(name), std::move(arguments), workspaceRoot);
        text = co_await dispatched;
    }
    MCPToolResult result;
    result.content.append(MCPContentBlock{MCPContentBlock::Text{*text}});
    // Refusals and the dispatcher's own failures are told apart from output in the same way, so
    // both reach the client as a result flagged as an error.
    result.isError = text->startsWith(QLatin1String("Error:"));
    co_return result;
}

} // namespace tolva

#include "moc_mcp_server_host.cpp"
