#include "mcp/server/mcp_server_connection.h"

#include "mcp/server/mcp_server_host.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tolva {

namespace {

constexpr qsizetype kReadBytes = 65536;

QJsonObject authenticationRequired() {
    return QJsonObject{{QStringLiteral("error"),
                        QJsonObject{{QStringLiteral("code"), -32600},
                                    {QStringLiteral("message"),
                                     QStringLiteral("Authentication required. Provide 'auth_token' in params.")}}}};
}

QJsonObject toolError(const QString& text) {
    return QJsonObject{
        {QStringLiteral("content"),
         QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("text"), text}}}},
        {QStringLiteral("isError"), true}};
}

// Takes as long for every wrong token of the right length, so the answer's
// timing tells nothing about how much of a guess was right.
bool sameToken(const QString& given, const QString& token) {
    if (given.size() != token.size()) {
        return false;
    }
    char16_t difference = 0;
    for (qsizetype i = 0; i < token.size(); ++i) {
        difference |= given[i].unicode() ^ token[i].unicode();
    }
    return difference == 0;
}

bool carriesToken(const std::optional<QJsonObject>& params, const QString& token) {
    if (!params) {
        return false;
    }
    const QJsonValue given = params->value(QLatin1String("auth_token"));
    return given.isString() && sameToken(given.toString(), token);
}

} // namespace

MCPServerConnection::MCPServerConnection(QString id, qintptr descriptor, QPointer<MCPServerHost> host)
    : id_(std::move(id)), descriptor_(int(descriptor)), host_(std::move(host)) {
    ::fcntl(descriptor_, F_SETFL, ::fcntl(descriptor_, F_GETFL) | O_NONBLOCK);
}

MCPServerConnection::~MCPServerConnection() {
    if (!closed_) {
        ::close(descriptor_);
    }
}

void MCPServerConnection::start() {
    readable_ = new QSocketNotifier(descriptor_, QSocketNotifier::Read, this);
    writable_ = new QSocketNotifier(descriptor_, QSocketNotifier::Write, this);
    writable_->setEnabled(false);
    connect(readable_, &QSocketNotifier::activated, this, &MCPServerConnection::readAvailable);
    connect(writable_, &QSocketNotifier::activated, this, &MCPServerConnection::writePending);
}

void MCPServerConnection::close() {
    if (closed_) {
        return;
    }
    closed_ = true;
    delete readable_;
    delete writable_;
    readable_ = writable_ = nullptr;
    ::close(descriptor_);
    outgoing_.clear();
    // Later: the host deletes this connection, which may be inside its own handler.
    if (host_) {
        QMetaObject::invokeMethod(
            host_.data(), [host = host_, id = id_] { if (host) host->removeConnection(id); }, Qt::QueuedConnection);
    }
}

void MCPServerConnection::readAvailable() {
    char bytes[kReadBytes];
    const ssize_t read = ::recv(descriptor_, bytes, sizeof bytes, 0);
    if (read < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            close();
        }
        return;
    }
    if (read == 0) {
        // The client is done sending; what it asked for is still answered.
        inputEnded_ = true;
        readable_->setEnabled(false);
        closeWhenDone();
        return;
    }
    const QPointer<MCPServerConnection> self(this);
    const bool usable =
        lines_.feed(QByteArrayView(bytes, read), [this](MCPServerRequest request) { respond(std::move(request)); });
    if (self && !usable) {
        close();
    }
}

QCoro::Task<> MCPServerConnection::respond(MCPServerRequest request) {
    const QPointer<MCPServerConnection> self(this);
    ++working_;
    // Named: g++ 12 destroys temporaries of a co_await expression twice.
    QCoro::Task<QJsonValue> handled = handleRequest(host_, request.method, request.params);
    const QJsonValue result = co_await handled;
    if (!self) {
        co_return;
    }
    --working_;
    sendResponse(request.id, result);
    closeWhenDone();
}

void MCPServerConnection::sendResponse(const std::optional<QJsonValue>& id, const QJsonValue& result) {
    if (closed_) {
        return;
    }
    QJsonObject reply{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}};
    if (id) {
        reply.insert(QStringLiteral("id"), *id);
    }
    reply.insert(QStringLiteral("result"), result);
    outgoing_ += QJsonDocument(reply).toJson(QJsonDocument::Compact) + '\n';
    writePending();
}

void MCPServerConnection::writePending() {
    const QPointer<MCPServerConnection> self(this);
    while (!closed_ && !outgoing_.isEmpty()) {
        const ssize_t sent = ::send(descriptor_, outgoing_.constData(), size_t(outgoing_.size()), MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                writable_->setEnabled(true);
                return;
            }
            close();
            return;
        }
        outgoing_.remove(0, sent);
    }
    if (!closed_) {
        writable_->setEnabled(false);
        closeWhenDone();
    }
}

void MCPServerConnection::closeWhenDone() {
    if (inputEnded_ && working_ == 0 && outgoing_.isEmpty()) {
        close();
    }
}

QCoro::Task<QJsonValue> MCPServerConnection::handleRequest(QPointer<MCPServerHost> host, QString method,
                                                           std::optional<QJsonObject> params) {
    if (!host) {
        if (method == u"tools/call") {
            co_return toolError(QStringLiteral("Error: server not available"));
        }
        if (method == u"tools/list") {
            co_return QJsonObject{{QStringLiteral("tools"), QJsonArray()}};
        }
        co_return authenticationRequired();
    }
    // Every message, the handshake too: a client without the token learns nothing.
    if (!carriesToken(params, host->authToken())) {
        co_return authenticationRequired();
    }
    if (method == u"initialize") {
        co_return QJsonObject{
            {QStringLiteral("protocolVersion"), QStringLiteral("2024-11-05")},
            {QStringLiteral("capabilities"),
             QJsonObject{{QStringLiteral("tools"), QJsonObject{{QStringLiteral("listChanged"), false}}}}},
            {QStringLiteral("serverInfo"),
             QJsonObject{{QStringLiteral("name"), QStringLiteral("Tolva")}, {QStringLiteral("version"), QStringLiteral("2.0.0")}}}};
    }
    if (method == u"tools/list") {
        QJsonArray tools;
        for (const MCPToolDefinition& tool : MCPServerHost::builtInToolDefs()) {
            tools.append(encodeMCPToolDefinition(tool));
        }
        co_return QJsonObject{{QStringLiteral("tools"), tools}};
    }
    if (method == u"tools/call") {
        const QJsonValue name = params->value(QLatin1String("name"));
        if (!name.isString()) {
            co_return toolError(QStringLiteral("Error: missing tool name"));
        }
        const QJsonObject arguments = params->value(QLatin1String("arguments")).toObject();
        const QString root = host->workspaceRoot();
        QCoro::Task<MCPToolResult> executed = host->executeTool(name.toString(), arguments, root);
        const MCPToolResult result = co_await executed;
        co_return encodeMCPToolResult(result);
    }
    if (method == u"notifications/initialized") {
        co_return QJsonObject();
    }
    co_return QJsonObject{{QStringLiteral("error"), QStringLiteral("Unknown method: ") + method}};
}

} // namespace tolva
