#include "devservices/lsp_service.h"

#include "os/program_paths.h"
#include "os/tolva_logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <csignal>

#include <sys/types.h>
#include <unistd.h>

namespace tolva {

namespace {

const QString kServerName = QStringLiteral("sourcekit-lsp");
constexpr int kMethodNotFound = -32601;

// A JSON number without a fractional part that fits an int.
std::optional<int> jsonIntegerOf(const QJsonValue& value) {
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double number = value.toDouble();
    if (number != std::floor(number) || number < double(INT_MIN) || number > double(INT_MAX)) {
        return std::nullopt;
    }
    return static_cast<int>(number);
}

// Requests the client answers with a plain null: the server only waits to hear
// that they arrived.
bool acknowledgedWithNull(const QString& method) {
    return method == u"window/workDoneProgress/create" || method == u"client/registerCapability";
}

} // namespace

LSPService::LSPService(QObject* parent) : LSPService(Options{}, parent) {}

LSPService::LSPService(Options options, QObject* parent) : QObject(parent), options_(options) {}

LSPService::~LSPService() {
    if (!process_) {
        return;
    }
    process_->disconnect(this);
    if (!stopping_) {
        sendRequest(QStringLiteral("shutdown"), {}, {});
        sendNotification(QStringLiteral("exit"), {});
        process_->closeWriteChannel();
    }
    const auto grace = std::chrono::duration_cast<std::chrono::milliseconds>(options_.gracePeriod);
    if (!process_->waitForFinished(static_cast<int>(grace.count()))) {
        killGroup();
        process_->waitForFinished(-1);
    }
}

void LSPService::start(const QString& workspaceRoot) {
    if (isRunning()) {
        if (stopping_) {
            nextRoot_ = workspaceRoot;
        } else if (workspaceRoot != workspaceRoot_) {
            nextRoot_ = workspaceRoot;
            stopServer();
        }
        return;
    }
    workspaceRoot_ = workspaceRoot;
    const std::optional<QString> program = ProgramPaths::shared().resolve(kServerName);
    if (!program || !QFileInfo(*program).isExecutable()) {
        setStatus(QStringLiteral("sourcekit-lsp not found"));
        return;
    }
    setStatus(QStringLiteral("Starting…"));
    launch(*program);
}

void LSPService::launch(const QString& program) {
    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
    process->setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    // Nothing shows the server's log; the null device never fills up.
    process->setStandardErrorFile(QProcess::nullDevice());
    // A group of its own, so that stopping it ends whatever it started.
    process->setChildProcessModifier([] { ::setsid(); });
    process->start();
    if (!process->waitForStarted(-1)) {
        setStatus(QStringLiteral("Failed to start: ") + process->errorString());
        return;
    }
    QProcess* const raw = process.get();
    connect(raw, &QProcess::readyReadStandardOutput, this, &LSPService::readOutput);
    connect(raw, &QProcess::finished, this, &LSPService::processEnded);
    process_ = std::move(process);
    pid_ = raw->processId();
    reader_ = LspFrameReader();
    Q_EMIT runningChanged(true);
    setStatus(QStringLiteral("Initializing…"));
    sendInitialize();
}

void LSPService::sendInitialize() {
    const QString uri = fileUri(workspaceRoot_);
    const QJsonObject textDocument{
        {QStringLiteral("completion"),
         QJsonObject{{QStringLiteral("completionItem"), QJsonObject{{QStringLiteral("snippetSupport"), false}}}}},
        {QStringLiteral("hover"),
         QJsonObject{{QStringLiteral("contentFormat"), QJsonArray{QStringLiteral("plaintext"), QStringLiteral("markdown")}}}},
        {QStringLiteral("publishDiagnostics"), QJsonObject{{QStringLiteral("relatedInformation"), true}}},
        {QStringLiteral("definition"), QJsonObject()},
        {QStringLiteral("references"), QJsonObject()},
    };
    const QJsonObject params{
        {QStringLiteral("processId"), static_cast<int>(QCoreApplication::applicationPid())},
        {QStringLiteral("rootUri"), uri},
        {QStringLiteral("capabilities"),
         QJsonObject{{QStringLiteral("textDocument"), textDocument},
                     {QStringLiteral("workspace"), QJsonObject{{QStringLiteral("workspaceFolders"), true}}}}},
        {QStringLiteral("workspaceFolders"),
         QJsonArray{QJsonObject{{QStringLiteral("uri"), uri},
                                {QStringLiteral("name"), QFileInfo(QDir::cleanPath(workspaceRoot_)).fileName()}}}},
    };
    sendRequest(QStringLiteral("initialize"), params, [this](const QJsonValue&) {
        sendNotification(QStringLiteral("initialized"), {});
        setStatus(QStringLiteral("Ready"));
    });
}

void LSPService::sendRequest(const QString& method, const QJsonObject& params, ResponseHandler handler) {
    const int id = ++requestId_;
    if (handler) {
        pendingRequests_.insert(id, std::move(handler));
    }
    sendMessage(QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                            {QStringLiteral("id"), id},
                            {QStringLiteral("method"), method},
                            {QStringLiteral("params"), params}});
}

void LSPService::sendNotification(const QString& method, const QJsonObject& params) {
    sendMessage(QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                            {QStringLiteral("method"), method},
                            {QStringLiteral("params"), params}});
}

void LSPService::sendMessage(const QJsonObject& message) {
    if (!process_) {
        return;
    }
    const QByteArray body = QJsonDocument(message).toJson(QJsonDocument::Compact);
    // A server that is gone fails the write quietly; its end shows as "Stopped".
    process_->write("Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n");
    process_->write(body);
}

void LSPService::readOutput() {
    if (!process_) {
        return;
    }
    const QByteArray chunk = process_->readAllStandardOutput();
    reader_.feed(chunk, [this](QByteArrayView body) { handleMessage(QByteArray::fromRawData(body.data(), body.size())); });
}

void LSPService::handleMessage(const QByteArray& body) {
    // Diagnostics are nearly all a server sends, often with large data beside
    // them: they are read without building the whole message.
    PublishedDiagnostics published;
    switch (scanPublishedDiagnostics(body, published)) {
    case PublishedDiagnosticsScan::published: applyPublishedDiagnostics(std::move(published)); return;
    case PublishedDiagnosticsScan::unusable: return;
    case PublishedDiagnosticsScan::otherMessage: break;
    }
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject()) {
        return;
    }
    const QJsonObject message = document.object();
    const QJsonValue method = message.value(QStringLiteral("method"));
    const QJsonValue id = message.value(QStringLiteral("id"));
    if (method.isString()) {
        // A request of the server's own, whatever its id, is never a response.
        if (!id.isUndefined() && !id.isNull()) {
            answerServerRequest(id, method.toString());
            return;
        }
        if (method.toString() == u"textDocument/publishDiagnostics") {
            const QJsonValue params = message.value(QStringLiteral("params"));
            if (auto read = publishedDiagnosticsFrom(params.toObject())) {
                applyPublishedDiagnostics(std::move(*read));
            }
        }
        return;
    }
    const std::optional<int> number = jsonIntegerOf(id);
    if (!number) {
        return;
    }
    const auto handler = pendingRequests_.find(*number);
    if (handler == pendingRequests_.end()) {
        return;
    }
    const ResponseHandler respond = std::move(*handler);
    pendingRequests_.erase(handler);
    if (message.contains(QStringLiteral("result"))) {
        respond(message.value(QStringLiteral("result")));
    } else {
        respond(message.value(QStringLiteral("error")));
    }
}

void LSPService::answerServerRequest(const QJsonValue& id, const QString& method) {
    QJsonObject answer{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), id}};
    if (acknowledgedWithNull(method)) {
        answer.insert(QStringLiteral("result"), QJsonValue::Null);
    } else {
        answer.insert(QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), kMethodNotFound},
                                                           {QStringLiteral("message"), QStringLiteral("Method not found")}});
    }
    sendMessage(answer);
}

QString LSPService::fileUri(const QString& path) {
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

void LSPService::applyPublishedDiagnostics(PublishedDiagnostics published) {
    const QString& file = published.file;
    QList<LSPDiagnostic>& converted = published.diagnostics;
    if (converted.isEmpty()) {
        if (diagnostics_.remove(file) == 0) {
            return;
        }
    } else {
        diagnostics_.insert(file, std::move(converted));
    }
    Q_EMIT diagnosticsChanged();
}

void LSPService::openDocumentForTesting(const QString& path, const QString& languageId, const QString& text) {
    sendNotification(QStringLiteral("textDocument/didOpen"),
                     QJsonObject{{QStringLiteral("textDocument"),
                                  QJsonObject{{QStringLiteral("uri"), fileUri(path)},
                                              {QStringLiteral("languageId"), languageId},
                                              {QStringLiteral("version"), 1},
                                              {QStringLiteral("text"), text}}}});
}

QList<LSPDiagnostic> LSPService::allDiagnostics() const {
    QList<LSPDiagnostic> all;
    for (const QList<LSPDiagnostic>& list : diagnostics_) {
        all.append(list);
    }
    return all;
}

int LSPService::errorCount() const {
    const QList<LSPDiagnostic> all = allDiagnostics();
    return static_cast<int>(std::ranges::count(all, LSPDiagnostic::DiagnosticSeverity::error, &LSPDiagnostic::severity));
}

int LSPService::warningCount() const {
    const QList<LSPDiagnostic> all = allDiagnostics();
    return static_cast<int>(
        std::ranges::count(all, LSPDiagnostic::DiagnosticSeverity::warning, &LSPDiagnostic::severity));
}

qint64 LSPService::processId() const {
    return process_ ? pid_ : 0;
}

void LSPService::stopServer() {
    if (!process_ || stopping_) {
        return;
    }
    stopping_ = true;
    sendRequest(QStringLiteral("shutdown"), {}, {});
    sendNotification(QStringLiteral("exit"), {});
    process_->closeWriteChannel();
    forcedKill_ = options_.clock.schedule(options_.gracePeriod, [this] { killGroup(); });
}

void LSPService::killGroup() const {
    if (pid_ > 0) {
        ::kill(static_cast<pid_t>(-pid_), SIGKILL);
    }
}

void LSPService::processEnded() {
    if (!process_) {
        return;
    }
    // Whatever the group still holds goes with the server.
    killGroup();
    forcedKill_.reset();
    // Still emitting: freed at the next end or with the service.
    ended_ = std::move(process_);
    pid_ = 0;
    stopping_ = false;
    pendingRequests_.clear();
    Q_EMIT runningChanged(false);
    setStatus(QStringLiteral("Stopped"));
    if (const std::optional<QString> root = std::exchange(nextRoot_, std::nullopt)) {
        if (!diagnostics_.isEmpty()) {
            diagnostics_.clear();
            Q_EMIT diagnosticsChanged();
        }
        start(*root);
    }
}

void LSPService::setStatus(const QString& message) {
    if (statusMessage_ != message) {
        statusMessage_ = message;
        Q_EMIT statusMessageChanged(message);
    }
}

} // namespace tolva
