#pragma once

// A model on the loopback address for the view model's benchmarks: it answers
// every chat request, once its body is in, with one scripted OpenAI-style
// stream of text deltas and closes the connection. It runs on the thread of the
// view model: its share of a turn is one write.

#include "view_model_bench_setup.h"

#include <QByteArray>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

namespace tolva::bench {

// One OpenAI-style stream event with `delta` and `finishReason` (null while the
// answer goes on).
inline QByteArray streamChunk(const QJsonObject& delta, const QJsonValue& finishReason) {
    const QJsonObject choice{{QStringLiteral("index"), 0},
                             {QStringLiteral("delta"), delta},
                             {QStringLiteral("finish_reason"), finishReason}};
    const QJsonObject event{{QStringLiteral("id"), QStringLiteral("chatcmpl-bench")},
                            {QStringLiteral("object"), QStringLiteral("chat.completion.chunk")},
                            {QStringLiteral("model"), QStringLiteral("gpt-5.2")},
                            {QStringLiteral("choices"), QJsonArray{choice}}};
    return "data: " + QJsonDocument(event).toJson(QJsonDocument::Compact) + "\n\n";
}

// `chunks` short text deltas, then "stop".
inline QByteArray answerStream(int chunks) {
    const QList<QString> words{QStringLiteral("The build"), QStringLiteral(" failed because"),
                               QStringLiteral(" `CMakeLists.txt`"), QStringLiteral(" caf\u00e9 \u2014"),
                               QStringLiteral(" returns 42.\n")};
    QByteArray body;
    for (int i = 0; i < chunks; ++i) {
        body += streamChunk(QJsonObject{{QStringLiteral("content"), words[i % words.size()]}}, QJsonValue());
    }
    body += streamChunk(QJsonObject(), QStringLiteral("stop"));
    body += "data: [DONE]\n\n";
    return body;
}

class StreamServer {
public:
    explicit StreamServer(QByteArray stream) : stream_(std::move(stream)) {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                serve(socket);
            }
        });
    }

    quint16 port() const { return server_.serverPort(); }
    const QByteArray& stream() const { return stream_; }

private:
    void serve(QTcpSocket* socket) const {
        auto received = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
            *received += socket->readAll();
            const qsizetype headersEnd = received->indexOf("\r\n\r\n");
            if (headersEnd < 0) {
                return;
            }
            const QByteArray lower = received->left(headersEnd).toLower();
            const qsizetype field = lower.indexOf("content-length:");
            const qsizetype length =
                field < 0
                    ? 0
                    : lower.mid(field + 15, lower.indexOf("\r\n", field) - field - 15).trimmed().toLongLong();
            if (received->size() < headersEnd + 4 + length) {
                return;
            }
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: "
                          "close\r\nContent-Length: " +
                          QByteArray::number(stream_.size()) + "\r\n\r\n");
            socket->write(stream_);
            socket->disconnectFromHost();
        });
    }

    QByteArray stream_;
    QTcpServer server_;
};

// Points the stores' OpenAI provider (and the local one) at the server on `port`, as the
// provider a view model made from them restores.
inline void useLoopbackModel(ViewModelStores& stores, quint16 port) {
    stores.defaults.set(QStringLiteral("CurrentAIProvider"), QStringLiteral("openai"));
    stores.defaults.set(QStringLiteral("CurrentAIModel"), QStringLiteral("gpt-5.2"));
    const QString base = QStringLiteral("http://127.0.0.1:%1/v1").arg(port);
    stores.registry.updateProviderConfiguration(AIProvider::openAI, QStringLiteral("sk-bench"), base);
    stores.registry.updateProviderConfiguration(AIProvider::ollama, std::nullopt, base);
}
inline void useLoopbackModel(ViewModelStores& stores, const StreamServer& server) {
    useLoopbackModel(stores, server.port());
}

} // namespace tolva::bench
