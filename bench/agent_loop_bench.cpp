// What one agent turn costs (request built, the streamed answer read over a
// loopback connection chunk by chunk and shown, the answer stored, the run
// closed) beside the cost of only parsing the same answer's bytes. The gap is
// the loop's own share of a turn.
#include "engine/chat_view_model.h"
#include "openai_stream_reading.h"
#include "view_model_bench_setup.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace tolva;

// One network read's worth, as the parse-only case feeds it.
constexpr qsizetype kReadSize = 16 * 1024;
constexpr int kTextChunks = 2000;

// A streamed answer of kTextChunks short text deltas, then "stop".
const QByteArray& answerStream() {
    static const QByteArray stream = [] {
        const QList<QString> words{QStringLiteral("The build"), QStringLiteral(" failed because"),
                                   QStringLiteral(" `CMakeLists.txt`"), QStringLiteral(" caf\u00e9 \u2014"),
                                   QStringLiteral(" returns 42.\n")};
        QByteArray body;
        const auto chunk = [&](const QJsonObject& delta, const QJsonValue& finishReason) {
            const QJsonObject choice{{QStringLiteral("index"), 0},
                                     {QStringLiteral("delta"), delta},
                                     {QStringLiteral("finish_reason"), finishReason}};
            const QJsonObject event{{QStringLiteral("id"), QStringLiteral("chatcmpl-bench")},
                                    {QStringLiteral("object"), QStringLiteral("chat.completion.chunk")},
                                    {QStringLiteral("model"), QStringLiteral("gpt-5.2")},
                                    {QStringLiteral("choices"), QJsonArray{choice}}};
            body += "data: " + QJsonDocument(event).toJson(QJsonDocument::Compact) + "\n\n";
        };
        for (int i = 0; i < kTextChunks; ++i) {
            chunk(QJsonObject{{QStringLiteral("content"), words[i % words.size()]}}, QJsonValue());
        }
        chunk(QJsonObject(), QStringLiteral("stop"));
        body += "data: [DONE]\n\n";
        return body;
    }();
    return stream;
}

// Answers every request, once its body is in, with the stream and closes the
// connection. It runs on the thread of the view model: its share is one write.
class StreamServer {
public:
    StreamServer() {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                serve(socket);
            }
        });
    }

    quint16 port() const { return server_.serverPort(); }

private:
    static void serve(QTcpSocket* socket) {
        auto received = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, received] {
            *received += socket->readAll();
            const qsizetype headersEnd = received->indexOf("\r\n\r\n");
            if (headersEnd < 0) {
                return;
            }
            const QByteArray lower = received->left(headersEnd).toLower();
            const qsizetype field = lower.indexOf("content-length:");
            const qsizetype length =
                field < 0 ? 0 : lower.mid(field + 15, lower.indexOf("\r\n", field) - field - 15).trimmed().toLongLong();
            if (received->size() < headersEnd + 4 + length) {
                return;
            }
            const QByteArray& body = answerStream();
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\n\r\n");
            socket->write(body);
            socket->disconnectFromHost();
        });
    }

    QTcpServer server_;
};

struct TurnSetup {
    TurnSetup() {
        stores.defaults.set(QStringLiteral("CurrentAIProvider"), QStringLiteral("openai"));
        stores.defaults.set(QStringLiteral("CurrentAIModel"), QStringLiteral("gpt-5.2"));
        const QString base = QStringLiteral("http://127.0.0.1:%1/v1").arg(server.port());
        stores.registry.updateProviderConfiguration(AIProvider::openAI, QStringLiteral("sk-bench"), base);
        stores.registry.updateProviderConfiguration(AIProvider::ollama, std::nullopt, base);
        viewModel = stores.makeViewModel();
        // A text-only turn: no tools to describe in the request.
        viewModel->setAppliedPresetToolAllowlist(QStringList());
    }

    // One user message and its whole run.
    bool runTurn() {
        viewModel->setUserInput(QStringLiteral("Why did the build fail?"));
        viewModel->sendMessage();
        while (!viewModel->isRunTaskFinished()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        return !viewModel->errorMessage().has_value();
    }

    // Every turn starts from an empty conversation, so requests do not grow.
    void clearConversation() {
        Conversation conversation = *viewModel->currentConversation();
        conversation.messages.clear();
        viewModel->setCurrentConversation(std::move(conversation));
        viewModel->syncConversation();
    }

    // First: the server's socket needs the application.
    bench::ViewModelStores stores;
    StreamServer server;
    std::unique_ptr<ChatViewModel> viewModel;
};

void BM_AgentTurnOverLoopback(benchmark::State& state) {
    TurnSetup setup;
    for (auto _ : state) {
        if (!setup.runTurn()) {
            state.SkipWithError("the turn failed");
            break;
        }
        state.PauseTiming();
        setup.clearConversation();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * answerStream().size());
    state.counters["chunks"] = kTextChunks;
}
BENCHMARK(BM_AgentTurnOverLoopback)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ParseTheTurnsStreamOnly(benchmark::State& state) {
    const QByteArray& stream = answerStream();
    for (auto _ : state) {
        const qsizetype events = tolva::bench::readOpenAIStream(stream, kReadSize);
        if (events < 0) {
            state.SkipWithError("the stream failed");
        }
        benchmark::DoNotOptimize(events);
    }
    state.SetBytesProcessed(state.iterations() * stream.size());
    state.counters["chunks"] = kTextChunks;
}
BENCHMARK(BM_ParseTheTurnsStreamOnly)->Unit(benchmark::kMillisecond);

} // namespace
