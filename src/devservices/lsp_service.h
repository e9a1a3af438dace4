#pragma once

#include "core/async_channel.h"
#include "core/lsp_diagnostic.h"
#include "core/lsp_diagnostics_refresh.h"
#include "core/project_file_follower.h"
#include "devservices/language_server_choice.h"
#include "devservices/lsp_frame_reader.h"
#include "devservices/lsp_open_documents.h"
#include "devservices/lsp_published_diagnostics.h"
#include "os/clock.h"

#include <QCoroTask>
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

// Runs the language server that fits the open project folder (sourcekit-lsp for a
// Swift package, clangd for a C, C++ or Objective-C project) and keeps the
// diagnostics it publishes for each file, keyed by the file's path relative to
// the project. It opens the files the agent's current run reads or edits and the
// file the user views, since servers publish only for open documents, and tells
// which text of a document the server has published for. It answers
// the requests a server makes of it (most with "method not found"), so a server
// waiting for an answer is never stuck.
class LSPService final : public QObject, public ProjectFileFollower, public LSPDiagnosticsRefresh {
    Q_OBJECT

public:
    struct Options {
        Clock& clock = Clock::system();
        // Between asking a server to exit and killing its process group.
        Clock::Duration gracePeriod = std::chrono::seconds(2);
        // The longest a refresh waits for the server to publish: a cold start
        // of clangd on a large translation unit takes some seconds.
        Clock::Duration diagnosticsWait = std::chrono::seconds(20);
    };

    explicit LSPService(QObject* parent = nullptr);
    LSPService(Options options, QObject* parent = nullptr);
    // Ends the server: shutdown, exit, and a kill after the grace period.
    ~LSPService() override;
    LSPService(const LSPService&) = delete;
    LSPService& operator=(const LSPService&) = delete;

    // Starts the server for `workspaceRoot`. The same folder again changes
    // nothing; another folder ends the running server, drops its diagnostics
    // and open documents and starts a new one there. Which server fits is
    // decided on a worker.
    void start(const QString& workspaceRoot);

    bool isRunning() const { return process_ != nullptr; }
    // The program chosen for the folder ("clangd", "sourcekit-lsp"); empty before
    // a choice and for a folder no server fits.
    const QString& serverName() const { return serverName_; }
    const QString& statusMessage() const { return statusMessage_; }
    const QString& workspaceRoot() const { return workspaceRoot_; }
    const LSPDiagnosticsByFile& diagnostics() const { return diagnostics_; }
    // Every file's list joined, each in the server's order.
    QList<LSPDiagnostic> allDiagnostics() const;
    int errorCount() const;
    int warningCount() const;
    // The running server's process id; 0 while none runs.
    qint64 processId() const;

    // The files followed: each one inside the project that the server reads is
    // opened (its text read on a worker), and changed when it is read again with
    // another text. The agent's files stay open until its next run starts.
    void agentRunStarted() override;
    void agentTouchedFile(const QString& path) override;
    void userViewsFile(const std::optional<QString>& path) override;
    const LspOpenDocuments& openDocuments() const { return documents_; }

    // The file held for the agent's run with the text given, or every open
    // document, awaited until the server published for the present text.
    QCoro::Task<Outcome> refresh(QString path, QString text, CancellationToken cancellation) override;
    QCoro::Task<Outcome> settle(CancellationToken cancellation) override;

    // "file://" and the path with its reserved characters percent-encoded.
    static QString fileUri(const QString& path);
    // How diagnostics key and show `path`: relative to `root` when inside it.
    static QString displayPath(const QString& root, const QString& path);

Q_SIGNALS:
    void diagnosticsChanged();
    void statusMessageChanged(const QString& message);
    void runningChanged(bool running);

private:
    // The result, or the error object when the server answered with one.
    using ResponseHandler = std::function<void(const QJsonValue& result, const QJsonValue& error)>;

    QCoro::Task<> chooseAndLaunch(QString root, quint64 generation);
    void launch(const QString& program);
    void sendInitialize();
    void initializeAnswered(const QJsonValue& error);
    QCoro::Task<> follow(QString path, LspOpenDocuments::Holder holder);
    void send(const LspOpenDocuments::Change& change);
    void sendRequest(const QString& method, const QJsonObject& params, ResponseHandler handler);
    void sendNotification(const QString& method, const QJsonObject& params);
    void sendMessage(const QJsonObject& message);
    void readOutput();
    void handleMessage(const QByteArray& body);
    void answerServerRequest(const QJsonValue& id, const QString& method);
    void applyPublishedDiagnostics(PublishedDiagnostics published);
    void notePublishedVersion(const PublishedDiagnostics& published);
    // Whether documents are served now or once the server being chosen is up.
    bool servesDocuments() const;
    // What a wait for `path` (every open document when none) comes to now; none
    // while it must go on.
    std::optional<Outcome> waitOutcome(const std::optional<QString>& path) const;
    QCoro::Task<Outcome> published(std::optional<QString> path, CancellationToken cancellation);
    // Answers every wait that has its outcome.
    void answerWaits();
    void processEnded();
    // Asks the server to shut down and exit, and kills its group after the grace period.
    void stopServer();
    void killGroup() const;
    void setStatus(const QString& message);
    // The state word with the server's name before it.
    void setServerStatus(const QString& state);
    // Reads replies until the shutdown request is answered or the grace period
    // ends; for the destructor, which has no event loop to wait in.
    void awaitShutdownReply(int requestId);

    Options options_;
    std::unique_ptr<QProcess> process_;
    std::unique_ptr<QProcess> ended_;
    qint64 pid_ = 0;
    bool stopping_ = false;
    std::unique_ptr<ClockTimer> forcedKill_;
    // The folder to start in once the server being stopped has ended.
    std::optional<QString> nextRoot_;
    // Counts starts, so that a choice made for an older start is dropped.
    quint64 generation_ = 0;
    bool choosing_ = false;
    QString serverName_;
    // True once "initialized" went out; documents are sent only then.
    bool initialized_ = false;
    // An initialize the server refused: its error stays shown after the exit.
    bool initializeFailed_ = false;
    LspOpenDocuments documents_;
    std::optional<QString> viewedFile_;
    // Counts the agent's runs, so that a file read for an earlier run stays closed.
    quint64 agentRun_ = 0;
    // Numbers the reads of followed files (see LspOpenDocuments::hold).
    quint64 reads_ = 0;
    int requestId_ = 0;
    QHash<int, ResponseHandler> pendingRequests_;
    LspFrameReader reader_;
    QString workspaceRoot_;
    LSPDiagnosticsByFile diagnostics_;
    QString statusMessage_ = QStringLiteral("Not started");
    // The version each open document's diagnostics were last published for.
    QHash<QString, int> publishedVersions_;
    // Once a server names versions, a publish without one (after a close) speaks
    // for no text.
    bool versionedPublishes_ = false;
    // Reads of followed files not yet given to the documents.
    int readsUnderWay_ = 0;
    struct Wait {
        std::optional<QString> path;
        AsyncChannel<Outcome, Outcome> answer;
        bool answered = false;
    };
    QHash<quint64, Wait> waits_;
    quint64 waitIds_ = 0;
};

} // namespace tolva
