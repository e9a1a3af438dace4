/*
 * Runs one language server as a child process and talks JSON-RPC with it over its standard input
 * and output. Control goes from start through chooseAndLaunch, launch and sendInitialize to
 * initializeAnswered, and only then are documents sent. Output goes through readOutput and reader_
 * to handleMessage, which runs the waiting response handler or stores diagnostics. A change of
 * workspace stops the server, and processEnded starts the next one. Refreshes wait in waits_, so
 * code that changes the state waitOutcome looks at has to call answerWaits afterwards.
 */
#include "devservices/lsp_service.h"

#include "core/worker_task.h"
#include "os/program_paths.h"
#include "os/tolva_logger.h"
#include "tools/exec/tool_child.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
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

constexpr int kMethodNotFound = -32601;
constexpr qint64 kMaxDocumentBytes = LSPDiagnosticsRefresh::kMaxDocumentBytes;

// A JSON number without a fractional part that fits an int.
std::optional<int> jsonIntegerOf(const QJsonValue& value) {
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double number = value.toDouble();
    // Ids arrive as doubles: 7.0 is taken as 7, while 7.5 and numbers beyond int are refused
    // before the cast.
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

// Ends the server while blocking, since no signal handler of this object may run any more. It asks
// for shutdown, waits for the reply, sends exit and closes the input, then gives the server one
// more grace period before killing it. A server already being stopped has had its shutdown
// request, so only the last wait applies.
LSPService::~LSPService() {
    // A refresh still waiting hears that nothing is served any more.
    for (const Wait& wait : std::as_const(waits_)) {
        wait.answer.send(Outcome::notServed);
    }
    if (!process_) {
        return;
    }
    // The waits below make QProcess emit its signals. Disconnected, they cannot call processEnded
    // or readOutput during destruction, and awaitShutdownReply is left as the only reader of the
    // output.
    process_->disconnect(this);
    pendingRequests_.clear();
    if (!stopping_) {
        // sendRequest raises requestId_ before using it, so with 4 as the last id the shutdown
        // request gets 5.
        const int shutdown = requestId_ + 1;
        sendRequest(QStringLiteral("shutdown"), {}, {});
        awaitShutdownReply(shutdown);
        sendNotification(QStringLiteral("exit"), {});
        process_->closeWriteChannel();
    }
    const auto grace = std::chrono::duration_cast<std::chrono::milliseconds>(options_.gracePeriod);
    // After the kill the wait has no limit, because SIGKILL cannot be caught or ignored.
    if (!process_->waitForFinished(static_cast<int>(grace.count()))) {
        killGroup();
        process_->waitForFinished(-1);
    }
}

// Reads until the reply to requestId arrives, the server ends or the grace period is over. Other
// messages are dropped. The output goes through the same reader_, so a frame that was half
// received earlier is completed and not mistaken for a header.
void LSPService::awaitShutdownReply(int requestId) {
    const auto grace = std::chrono::duration_cast<std::chrono::milliseconds>(options_.gracePeriod);
    const QDeadlineTimer deadline(grace.count());
    bool answered = false;
    while (!answered && !deadline.hasExpired() && process_->state() == QProcess::Running &&
           process_->waitForReadyRead(static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1)))) {
        reader_.feed(process_->readAllStandardOutput(), [&](QByteArrayView body) {
            const QJsonObject message = QJsonDocument::fromJson(body.toByteArray()).object();
            // The server numbers its own requests, and one may carry the same id. Only a message
            // without a method can be the reply.
            answered = answered || (!message.contains(QStringLiteral("method")) &&
                                    jsonIntegerOf(message.value(QStringLiteral("id"))) == requestId);
        });
    }
}

// With a server running, this only notes the wanted root, and processEnded calls back here once
// the old process is gone. The same root is ignored unless the server is already stopping, in
// which case it means a restart.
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
    // A choice for this root is already under way and will launch the server itself.
    if (choosing_ && workspaceRoot == workspaceRoot_) {
        return;
    }
    // Starting again in the same workspace keeps the documents, so that reopenAll can give them to
    // the new server. For another workspace they are dropped without a close, as no server is
    // running to hear it.
    if (workspaceRoot != workspaceRoot_) {
        documents_.clear();
        publishedVersions_.clear();
        viewedFile_.reset();
    }
    workspaceRoot_ = workspaceRoot;
    // The raised generation makes earlier choices and file reads stale. The coroutine runs as far
    // as its first co_await before it returns, so choosing_ is set when answerWaits runs and the
    // waits are not turned away.
    chooseAndLaunch(workspaceRoot, ++generation_);
    answerWaits();
}

// The root is taken by value because the coroutine goes on after the caller's string may be gone.
QCoro::Task<> LSPService::chooseAndLaunch(QString root, quint64 generation) {
    choosing_ = true;
    const QPointer<LSPService> self(this);
    QCoro::Task<std::optional<LanguageServerChoice>> choosing =
        runOnWorker([root] { return chooseLanguageServer(root); });
    const std::optional<LanguageServerChoice> choice = co_await choosing;
    // The service may have been destroyed during the wait, so self is tested before any member is
    // touched. On a newer generation choosing_ stays true, because it now belongs to the later
    // call.
    if (!self || generation != generation_) {
        co_return;
    }
    choosing_ = false;
    if (!choice) {
        serverName_.clear();
        setStatus(QStringLiteral("No Swift, C, C++ or Objective-C project"));
    } else {
        serverName_ = choice->program;
        const std::optional<QString> program = ProgramPaths::shared().resolve(serverName_);
        if (!program || !QFileInfo(*program).isExecutable()) {
            setStatus(serverName_ + QStringLiteral(" not found"));
        } else {
            setServerStatus(QStringLiteral("Starting…"));
            launch(*program);
        }
    }
    // When nothing was launched, choosing_ is false and there is no process, so the waits are told
    // notServed here.
    answerWaits();
}

void LSPService::launch(const QString& program) {
    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
    // As every program started for a project: no key or token of the app's own
    // environment reaches it, and the server has no settings of its own to add.
    process->setProcessEnvironment(ToolChild::environment());
    // The folder the server was chosen for: clangd and sourcekit-lsp resolve
    // what they find there (compile_commands.json, Package.swift).
    process->setWorkingDirectory(workspaceRoot_);
    // Nothing shows the server's log; the null device never fills up.
    process->setStandardErrorFile(QProcess::nullDevice());
    // A group of its own, so that stopping it ends whatever it started.
    process->setChildProcessModifier([] { ::setsid(); });
    process->start();
    // Blocks until the program runs or fails to start. On failure process_ is never set, so the
    // service goes on as not running.
    if (!process->waitForStarted(-1)) {
        setServerStatus(QStringLiteral("Failed to start: ") + process->errorString());
        return;
    }
    QProcess* const raw = process.get();
    connect(raw, &QProcess::readyReadStandardOutput, this, &LSPService::readOutput);
    connect(raw, &QProcess::finished, this, &LSPService::processEnded);
    process_ = std::move(process);
    // Kept apart from the QProcess, whose own processId is 0 once the process has ended.
    // processEnded still needs the number to kill the group.
    pid_ = raw->processId();
    // A fresh reader, because a frame cut off by the last server's end would otherwise swallow the
    // first bytes of this one.
    reader_ = LspFrameReader();
    initialized_ = false;
    initializeFailed_ = false;
    Q_EMIT runningChanged(true);
    setServerStatus(QStringLiteral("Initializing…"));
    sendInitialize();
}

void LSPService::sendInitialize() {
    const QString uri = fileUri(workspaceRoot_);
    // versionSupport asks the server to name the document version in each publish.
    // notePublishedVersion uses it to tell whether diagnostics belong to the latest text.
    const QJsonObject textDocument{
        {QStringLiteral("completion"), QJsonObject{{QStringLiteral("completionItem"),
                                                    QJsonObject{{QStringLiteral("snippetSupport"), false}}}}},
        {QStringLiteral("hover"),
         QJsonObject{{QStringLiteral("contentFormat"),
                      QJsonArray{QStringLiteral("plaintext"), QStringLiteral("markdown")}}}},
        {QStringLiteral("publishDiagnostics"),
         QJsonObject{{QStringLiteral("relatedInformation"), true}, {QStringLiteral("versionSupport"), true}}},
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
         QJsonArray{
             QJsonObject{{QStringLiteral("uri"), uri},
                         {QStringLiteral("name"), QFileInfo(QDir::cleanPath(workspaceRoot_)).fileName()}}}},
    };
    // Only the error is looked at; what the server says of its own capabilities is not kept.
    sendRequest(QStringLiteral("initialize"), params,
                [this](const QJsonValue&, const QJsonValue& error) { initializeAnswered(error); });
}

void LSPService::initializeAnswered(const QJsonValue& error) {
    if (!error.isUndefined()) {
        // A server that refused to start up is not told that it did, and not left running.
        const QString message = error.toObject().value(QStringLiteral("message")).toString();
        // Makes processEnded leave this status in place instead of replacing it with "Stopped".
        initializeFailed_ = true;
        setServerStatus(QStringLiteral("Initialize failed: ") +
                        (message.isEmpty() ? QStringLiteral("the server gave no reason") : message));
        // Set before the process ends, so that a start called meanwhile only notes its root and
        // the waits answered below hear notServed.
        stopping_ = true;
        sendNotification(QStringLiteral("exit"), {});
        process_->closeWriteChannel();
        forcedKill_ = options_.clock.schedule(options_.gracePeriod, [this] { killGroup(); });
        answerWaits();
        return;
    }
    sendNotification(QStringLiteral("initialized"), {});
    // Has to be set before the loop, since send drops changes while it is false. Documents held
    // while the server was starting are told here for the first time, each with its latest text
    // and version.
    initialized_ = true;
    setServerStatus(QStringLiteral("Ready"));
    for (const LspOpenDocuments::Change& open : documents_.reopenAll()) {
        send(open);
    }
    answerWaits();
}

// An empty handler means the reply does not matter: handleMessage finds no entry for its id and
// drops it. The count is not started over for a new server.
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
    // The length has to be the size in bytes, not characters: {"a":"é"} has 9 characters but is
    // announced as 10.
    const QByteArray body = QJsonDocument(message).toJson(QJsonDocument::Compact);
    // A server that is gone fails the write quietly; its end shows as "Stopped".
    process_->write("Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n");
    process_->write(body);
}

void LSPService::readOutput() {
    if (!process_) {
        return;
    }
    // Held in a local because a body that arrives whole is only a view into these bytes while the
    // callback runs.
    const QByteArray chunk = process_->readAllStandardOutput();
    reader_.feed(chunk, [this](QByteArrayView body) {
        // Wraps the bytes without copying them, so handleMessage must not keep the body after it
        // returns.
        handleMessage(QByteArray::fromRawData(body.data(), body.size()));
    });
}

void LSPService::handleMessage(const QByteArray& body) {
    // Diagnostics are nearly all a server sends, often with large data beside
    // them: they are read without building the whole message.
    PublishedDiagnostics published;
    switch (scanPublishedDiagnostics(body, published)) {
    case PublishedDiagnosticsScan::published:
        applyPublishedDiagnostics(std::move(published));
        return;
    case PublishedDiagnosticsScan::unusable:
        // A full parse would refuse the same parameters, so none is tried.
        return;
    case PublishedDiagnosticsScan::otherMessage:
        break;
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
        // Reached when the scan left the message to the full parse, which may accept forms the
        // scan does not.
        if (method.toString() == u"textDocument/publishDiagnostics") {
            const QJsonValue params = message.value(QStringLiteral("params"));
            if (auto read = publishedDiagnosticsFrom(params.toObject())) {
                applyPublishedDiagnostics(std::move(*read));
            }
        }
        return;
    }
    // Requests are sent with integer ids, so a reply with any other kind of id matches nothing.
    const std::optional<int> number = jsonIntegerOf(id);
    if (!number) {
        return;
    }
    const auto handler = pendingRequests_.find(*number);
    if (handler == pendingRequests_.end()) {
        return;
    }
    // Moved out and erased before the call, because a handler may send a request of its own and so
    // change pendingRequests_.
    const ResponseHandler respond = std::move(*handler);
    pendingRequests_.erase(handler);
    // Tested by presence, not by value: a reply with "result": null, usual for shutdown, is a
    // success.
    if (message.contains(QStringLiteral("result"))) {
        respond(message.value(QStringLiteral("result")), QJsonValue::Undefined);
    } else {
        // An answer with neither member is no success either.
        const QJsonValue error = message.value(QStringLiteral("error"));
        respond(QJsonValue::Undefined, error.isUndefined() ? QJsonValue(QJsonObject()) : error);
    }
}

// The id goes back exactly as it came, since a server may use strings as well as numbers. Unknown
// methods get an error and not silence, so the server is not left waiting.
void LSPService::answerServerRequest(const QJsonValue& id, const QString& method) {
    QJsonObject answer{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), id}};
    if (acknowledgedWithNull(method)) {
        answer.insert(QStringLiteral("result"), QJsonValue::Null);
    } else {
        answer.insert(QStringLiteral("error"),
                      QJsonObject{{QStringLiteral("code"), kMethodNotFound},
                                  {QStringLiteral("message"), QStringLiteral("Method not found")}});
    }
    sendMessage(answer);
}

QString LSPService::fileUri(const QString& path) {
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

// refresh and follow do not serve a path that this returns unchanged.
QString LSPService::displayPath(const QString& root, const QString& path) {
    return lspDiagnosticsKey(root, path);
}

// Each publish replaces everything known for its file, and an empty list removes the entry.
// Nothing is signalled when a file without diagnostics is reported empty again, but its version is
// still noted and the waits are still checked, since an empty answer is an answer too.
void LSPService::applyPublishedDiagnostics(PublishedDiagnostics published) {
    notePublishedVersion(published);
    const QString file = displayPath(workspaceRoot_, published.file);
    QList<LSPDiagnostic>& converted = published.diagnostics;
    bool changed = true;
    if (converted.isEmpty()) {
        changed = diagnostics_.remove(file) > 0;
    } else {
        for (LSPDiagnostic& diagnostic : converted) {
            // Rewritten so that each diagnostic names its file by the key it is stored under.
            diagnostic.file = file;
        }
        diagnostics_.insert(file, std::move(converted));
    }
    if (changed) {
        Q_EMIT diagnosticsChanged();
    }
    // After the copies were told: a refresh that ends now reads them.
    answerWaits();
}

void LSPService::notePublishedVersion(const PublishedDiagnostics& published) {
    // Cleaned because documents_ is keyed by cleaned paths, and waitOutcome looks versions up by
    // those keys.
    const QString path = QDir::cleanPath(published.file);
    if (published.version) {
        // Once a server has named a version, its publishes without one no longer count for any
        // document. processEnded clears this for the next server.
        versionedPublishes_ = true;
        publishedVersions_.insert(path, *published.version);
    } else if (!versionedPublishes_) {
        // A server that names no versions publishes for the text it was given last.
        if (const std::optional<int> version = documents_.version(path)) {
            publishedVersions_.insert(path, *version);
        }
    }
}

// A choice still being made counts as serving, so a refresh that comes right after start waits
// instead of being refused.
bool LSPService::servesDocuments() const {
    return choosing_ || (process_ && !stopping_);
}

// No value means keep waiting. With a path the question is about that document, without one it is
// about all open documents.
std::optional<LSPDiagnosticsRefresh::Outcome>
LSPService::waitOutcome(const std::optional<QString>& path) const {
    if (!servesDocuments()) {
        return Outcome::notServed;
    }
    if (!initialized_) {
        return std::nullopt;
    }
    const auto publishedFor = [this](const QString& document, int version) {
        // Versions start at 1, so the default 0 means nothing published yet. A document at version
        // 3 whose last publish was for 2 goes on waiting.
        return publishedVersions_.value(document, 0) >= version;
    };
    if (path) {
        const std::optional<int> version = documents_.version(*path);
        // Closed meanwhile: another run began.
        if (!version) {
            return Outcome::notServed;
        }
        return publishedFor(*path, *version) ? std::optional(Outcome::current) : std::nullopt;
    }
    // A file still being read may open or change a document, so calling everything current now
    // would be too early.
    if (readsUnderWay_ > 0) {
        return std::nullopt;
    }
    const QStringList open = documents_.paths();
    // With no document open this is true, and the wait ends as current. The paths were just taken
    // from documents_, so each has a version.
    const bool all = std::ranges::all_of(
        open, [&](const QString& document) { return publishedFor(document, *documents_.version(document)); });
    return all ? std::optional(Outcome::current) : std::nullopt;
}

// Has to run after each change to the process, the documents, the reads or the published versions,
// as a wait is otherwise left to its timeout. Entries are marked and not removed, because
// published takes out its own when it resumes.
void LSPService::answerWaits() {
    for (Wait& wait : waits_) {
        if (wait.answered) {
            continue;
        }
        if (const std::optional<Outcome> outcome = waitOutcome(wait.path)) {
            wait.answered = true;
            wait.answer.send(*outcome);
        }
    }
}

// Answers at once when the outcome is already known. Otherwise an answer, the timer and the
// cancellation all send into one channel, and only the first item is read.
QCoro::Task<LSPDiagnosticsRefresh::Outcome> LSPService::published(std::optional<QString> path,
                                                                  CancellationToken cancellation) {
    if (const std::optional<Outcome> now = waitOutcome(path)) {
        co_return *now;
    }
    const AsyncChannel<Outcome, Outcome> answer;
    const quint64 id = ++waitIds_;
    waits_.insert(id, Wait{.path = std::move(path), .answer = answer});
    // The timer and the cancellation callback capture the channel and not the service, so they do
    // not depend on it still existing. Both handles are held as locals for as long as the
    // coroutine waits.
    const std::unique_ptr<ClockTimer> bound =
        options_.clock.schedule(options_.diagnosticsWait, [answer] { answer.send(Outcome::timedOut); });
    const CancellationRegistration stop = cancellation.onCancel([answer] { answer.send(Outcome::timedOut); });
    const QPointer<LSPService> self(this);
    const auto item = co_await answer.next();
    // The destructor answers the waits too, so the service may be gone when this resumes, and
    // waits_ with it.
    if (self) {
        waits_.remove(id);
    }
    co_return item && *item ? **item : Outcome::notServed;
}

QCoro::Task<LSPDiagnosticsRefresh::Outcome> LSPService::refresh(QString path, QString text,
                                                                CancellationToken cancellation) {
    path = QDir::cleanPath(path);
    const QString languageId = languageIdOfPath(path);
    if (!servesDocuments() || languageId.isEmpty() || workspaceRoot_.isEmpty() ||
        displayPath(workspaceRoot_, path) == path || text.size() > kMaxDocumentBytes) {
        co_return Outcome::notServed;
    }
    // The text is numbered as the newest read, so a file read begun earlier cannot replace it when
    // it ends. The version rises before the wait begins, so diagnostics published for the older
    // text do not satisfy it.
    if (auto change = documents_.hold(path, LspOpenDocuments::Holder::agentRun, languageId, text, ++reads_)) {
        send(*change);
    }
    co_return co_await published(std::move(path), std::move(cancellation));
}

QCoro::Task<LSPDiagnosticsRefresh::Outcome> LSPService::settle(CancellationToken cancellation) {
    return published(std::nullopt, std::move(cancellation));
}

void LSPService::agentRunStarted() {
    // Makes file reads begun for the previous run stale, so they cannot open documents in the new
    // one. Documents the viewer also holds stay open through the release below.
    ++agentRun_;
    for (const LspOpenDocuments::Change& close : documents_.releaseAll(LspOpenDocuments::Holder::agentRun)) {
        send(close);
    }
    answerWaits();
}

void LSPService::agentTouchedFile(const QString& path) {
    follow(path, LspOpenDocuments::Holder::agentRun);
}

void LSPService::userViewsFile(const std::optional<QString>& path) {
    const std::optional<QString> cleaned = path ? std::optional(QDir::cleanPath(*path)) : std::nullopt;
    if (cleaned == viewedFile_) {
        return;
    }
    if (viewedFile_) {
        if (auto close = documents_.release(*viewedFile_, LspOpenDocuments::Holder::viewer)) {
            send(*close);
        }
    }
    // Set before follow, which compares it after reading to see whether the user is still on this
    // file.
    viewedFile_ = cleaned;
    if (cleaned) {
        follow(*cleaned, LspOpenDocuments::Holder::viewer);
    }
    answerWaits();
}

// Reads the file on a worker thread and then holds it for the holder. Whatever could change during
// the read is copied before the co_await and compared after it.
QCoro::Task<> LSPService::follow(QString path, LspOpenDocuments::Holder holder) {
    path = QDir::cleanPath(path);
    const QString languageId = languageIdOfPath(path);
    if (languageId.isEmpty() || workspaceRoot_.isEmpty() || displayPath(workspaceRoot_, path) == path) {
        co_return;
    }
    const QPointer<LSPService> self(this);
    const quint64 generation = generation_;
    const quint64 run = agentRun_;
    // Taken when the read begins, so the numbers follow the order of starting and not of ending.
    // If this read is 5 and a refresh gives text as 6 meanwhile, hold sees 5 < 6 and keeps the
    // refresh's text.
    const quint64 read = ++reads_;
    ++readsUnderWay_;
    // The lambda runs on another thread, so it takes a copy of the path and touches no member.
    QCoro::Task<std::optional<QString>> reading = runOnWorker([path]() -> std::optional<QString> {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxDocumentBytes) {
            return std::nullopt;
        }
        return QString::fromUtf8(file.readAll());
    });
    const std::optional<QString> text = co_await reading;
    if (!self) {
        co_return;
    }
    // Lowered before the result is judged, so that stale and failed reads count down too. One that
    // was missed would keep settle waiting until its timeout.
    --readsUnderWay_;
    // Another project by now, a new run of the agent, or the user went on to
    // another file while this was read.
    const bool stale = generation != generation_ || !text ||
                       (holder == LspOpenDocuments::Holder::agentRun && run != agentRun_) ||
                       (holder == LspOpenDocuments::Holder::viewer && viewedFile_ != path);
    if (!stale) {
        if (auto change = documents_.hold(path, holder, languageId, *text, read)) {
            send(*change);
        }
    }
    // Runs for a stale read as well, since the lower count alone can end a settle.
    answerWaits();
}

void LSPService::send(const LspOpenDocuments::Change& change) {
    using Kind = LspOpenDocuments::Change::Kind;
    // Opened again, a document starts its versions over.
    if (change.kind == Kind::close) {
        // A document closed after a publish for version 4 would, opened again at 1, pass as
        // current at once because 4 >= 1. This comes before the check below, so it also happens
        // when the server is told nothing.
        publishedVersions_.remove(change.path);
    }
    if (!initialized_ || stopping_) {
        // Told as opens once the next server is ready.
        return;
    }
    const QString uri = fileUri(change.path);
    switch (change.kind) {
    case Kind::open:
        sendNotification(QStringLiteral("textDocument/didOpen"),
                         QJsonObject{{QStringLiteral("textDocument"),
                                      QJsonObject{{QStringLiteral("uri"), uri},
                                                  {QStringLiteral("languageId"), change.languageId},
                                                  {QStringLiteral("version"), change.version},
                                                  {QStringLiteral("text"), change.text}}}});
        return;
    case Kind::change:
        // A content change without a range replaces the whole text, so no difference has to be
        // worked out.
        sendNotification(QStringLiteral("textDocument/didChange"),
                         QJsonObject{{QStringLiteral("textDocument"),
                                      QJsonObject{{QStringLiteral("uri"), uri},
                                                  {QStringLiteral("version"), change.version}}},
                                     {QStringLiteral("contentChanges"),
                                      QJsonArray{QJsonObject{{QStringLiteral("text"), change.text}}}}});
        return;
    case Kind::close:
        sendNotification(
            QStringLiteral("textDocument/didClose"),
            QJsonObject{{QStringLiteral("textDocument"), QJsonObject{{QStringLiteral("uri"), uri}}}});
        return;
    }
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
    return static_cast<int>(
        std::ranges::count(all, LSPDiagnostic::DiagnosticSeverity::error, &LSPDiagnostic::severity));
}

int LSPService::warningCount() const {
    const QList<LSPDiagnostic> all = allDiagnostics();
    return static_cast<int>(
        std::ranges::count(all, LSPDiagnostic::DiagnosticSeverity::warning, &LSPDiagnostic::severity));
}

qint64 LSPService::processId() const {
    return process_ ? pid_ : 0;
}

// Only begins the stop and returns; processEnded does the rest when the process is gone. With
// stopping_ set, document changes are held back and the waits are answered with notServed.
void LSPService::stopServer() {
    if (!process_ || stopping_) {
        return;
    }
    stopping_ = true;
    // "exit" waits for the shutdown reply, as the protocol asks; a server that
    // never replies is killed after the grace period all the same.
    sendRequest(QStringLiteral("shutdown"), {}, [this](const QJsonValue&, const QJsonValue&) {
        sendNotification(QStringLiteral("exit"), {});
        if (process_) {
            process_->closeWriteChannel();
        }
    });
    forcedKill_ = options_.clock.schedule(options_.gracePeriod, [this] { killGroup(); });
    answerWaits();
}

void LSPService::killGroup() const {
    // A negative number addresses a process group, and setsid at launch made the server's pid the
    // id of its group. Without this check a pid_ of 0 would send SIGKILL to the app's own group.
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
    // Dropped before another server can start, because the timer's callback would kill whichever
    // group pid_ names by then.
    forcedKill_.reset();
    // Still emitting: freed at the next end or with the service.
    ended_ = std::move(process_);
    pid_ = 0;
    stopping_ = false;
    // The handlers are dropped without being called, so a request in flight when the server ends
    // gets no answer.
    pendingRequests_.clear();
    initialized_ = false;
    // The next server publishes afresh.
    publishedVersions_.clear();
    versionedPublishes_ = false;
    Q_EMIT runningChanged(false);
    if (!initializeFailed_) {
        setServerStatus(QStringLiteral("Stopped"));
    }
    // Taken and cleared in one step, so a root leads to one restart. start comes last because it
    // needs process_ and stopping_ already reset. Without a next root the old diagnostics stay.
    if (const std::optional<QString> root = std::exchange(nextRoot_, std::nullopt)) {
        if (!diagnostics_.isEmpty()) {
            diagnostics_.clear();
            Q_EMIT diagnosticsChanged();
        }
        start(*root);
    }
    answerWaits();
}

void LSPService::setServerStatus(const QString& state) {
    // Gives texts such as "clangd: Ready".
    setStatus(serverName_ + QStringLiteral(": ") + state);
}

void LSPService::setStatus(const QString& message) {
    // Setting the same text again emits nothing.
    if (statusMessage_ != message) {
        statusMessage_ = message;
        Q_EMIT statusMessageChanged(message);
    }
}

} // namespace tolva

#include "moc_lsp_service.cpp"
