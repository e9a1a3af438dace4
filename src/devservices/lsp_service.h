#pragma once

#include "core/lsp_diagnostic.h"
#include "devservices/lsp_frame_reader.h"
#include "devservices/lsp_published_diagnostics.h"
#include "os/clock.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tolva {

// Runs the toolchain's language server for the open project folder and keeps the
// diagnostics it publishes for each file. After the initialize handshake it
// sends nothing of its own; it answers the requests a server makes of it (most
// with "method not found"), so a server waiting for an answer is never stuck.
class LSPService final : public QObject {
    Q_OBJECT

public:
    struct Options {
        Clock& clock = Clock::system();
        // Between asking a server to exit and killing its process group.
        Clock::Duration gracePeriod = std::chrono::seconds(2);
    };

    explicit LSPService(QObject* parent = nullptr);
    LSPService(Options options, QObject* parent = nullptr);
    // Ends the server: shutdown, exit, and a kill after the grace period.
    ~LSPService() override;
    LSPService(const LSPService&) = delete;
    LSPService& operator=(const LSPService&) = delete;

    // Starts the server for `workspaceRoot`. The same folder again changes
    // nothing; another folder ends the running server, drops its diagnostics
    // and starts a new one there.
    void start(const QString& workspaceRoot);

    bool isRunning() const { return process_ != nullptr; }
    const QString& statusMessage() const { return statusMessage_; }
    const QString& workspaceRoot() const { return workspaceRoot_; }
    const LSPDiagnosticsByFile& diagnostics() const { return diagnostics_; }
    // Every file's list joined, each in the server's order.
    QList<LSPDiagnostic> allDiagnostics() const;
    int errorCount() const;
    int warningCount() const;
    // The running server's process id; 0 while none runs.
    qint64 processId() const;

    // Tells the server that `path` is open with `text`, so that it checks the
    // file at once; only tests send it.
    void openDocumentForTesting(const QString& path, const QString& languageId, const QString& text);

    // "file://" and the path with its reserved characters percent-encoded.
    static QString fileUri(const QString& path);

Q_SIGNALS:
    void diagnosticsChanged();
    void statusMessageChanged(const QString& message);
    void runningChanged(bool running);

private:
    using ResponseHandler = std::function<void(const QJsonValue& value)>;

    void launch(const QString& program);
    void sendInitialize();
    void sendRequest(const QString& method, const QJsonObject& params, ResponseHandler handler);
    void sendNotification(const QString& method, const QJsonObject& params);
    void sendMessage(const QJsonObject& message);
    void readOutput();
    void handleMessage(const QByteArray& body);
    void answerServerRequest(const QJsonValue& id, const QString& method);
    void applyPublishedDiagnostics(PublishedDiagnostics published);
    void processEnded();
    // Asks the server to shut down and exit, and kills its group after the grace period.
    void stopServer();
    void killGroup() const;
    void setStatus(const QString& message);

    Options options_;
    std::unique_ptr<QProcess> process_;
    std::unique_ptr<QProcess> ended_;
    qint64 pid_ = 0;
    bool stopping_ = false;
    std::unique_ptr<ClockTimer> forcedKill_;
    // The folder to start in once the server being stopped has ended.
    std::optional<QString> nextRoot_;
    int requestId_ = 0;
    QHash<int, ResponseHandler> pendingRequests_;
    LspFrameReader reader_;
    QString workspaceRoot_;
    LSPDiagnosticsByFile diagnostics_;
    QString statusMessage_ = QStringLiteral("Not started");
};

} // namespace tolva
