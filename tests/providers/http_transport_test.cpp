// The streamed requests' own HTTP/1.1 transport: the answer reader over every
// split of its bytes, the request on the wire, kept connections and TLS peers.
#include "providers/http_response_reader.h"
#include "providers/openai_stream_parser.h"
#include "providers/streamed_request.h"
#include "providers/streaming_network.h"
#include "stream_collector.h"
#include "support/event_wait.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace tolva {
namespace {

using State = HttpResponseReader::State;

// One answer and what must be known once its bytes and then the peer's close are in. The body is
// what was delivered up to that point, so rows that end cut or malformed can still expect some
// bytes.
struct ReadCase {
    const char* name;
    QByteArray wire;
    State state;
    QByteArray body;
    bool reusable;
};

// Feeds `wire` in pieces ending at `cuts`, then, if `close`, the peer's close.
HttpResponseReader readInPieces(const QByteArray& wire, const QList<qsizetype>& cuts, QByteArray& body,
                                qsizetype& taken, bool close) {
    HttpResponseReader reader;
    qsizetype from = 0;
    // Cuts must ascend and lie within the wire, because each piece runs from the previous cut to
    // this one. For a 10 byte wire, cuts 3 and 5 feed bytes 0-2, 3-4 and, after the loop, 5-9;
    // with no cuts the whole wire goes in the final feed.
    for (const qsizetype cut : cuts) {
        // The count adds to what the caller passed in, so it has to start at zero. The next piece
        // starts at the cut however much the reader took of this one.
        taken += reader.feed(QByteArrayView(wire).sliced(from, cut - from), body);
        from = cut;
    }
    taken += reader.feed(QByteArrayView(wire).sliced(from), body);
    // An answer with neither a length nor chunks can end only here, and an unfinished one turns
    // from waiting into cut.
    if (close) {
        reader.peerClosed();
    }
    return reader;
}

const QList<ReadCase>& readCases() {
    // Chunk sizes are hexadecimal: in the second row 3 and A give 3 + 10 bytes, the 13 of "hello,
    // world!". In the row with a length beside chunks the chunks decide where the body ends, not
    // the 99, yet the connection may not be used again. The same holds after HTTP/1.0 or a body
    // that runs to the close.
    static const QList<ReadCase> cases{
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", State::ended, "hello", true},
        {"chunked with an extension and trailers",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
         "3;x=y\r\nhel\r\nA\r\nlo, world!\r\n0\r\nTrailer: t\r\n\r\n",
         State::ended, "hello, world!", true},
        {"interim answers first",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early\r\nLink: x\r\n\r\n"
         "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
         State::ended, "ok", true},
        {"bare line feeds", "HTTP/1.1 200 OK\nContent-Length: 2\n\nok", State::ended, "ok", true},
        {"asked to close", "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok",
         State::ended, "ok", false},
        {"up to the close", "HTTP/1.1 200 OK\r\n\r\nto the end", State::ended, "to the end", false},
        {"HTTP/1.0", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", State::ended, "ok", false},
        {"no body", "HTTP/1.1 204 No Content\r\n\r\n", State::ended, "", true},
        {"a length beside chunks",
         "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n"
         "2\r\nok\r\n0\r\n\r\n",
         State::ended, "ok", false},
        {"cut in a length body", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nhel", State::cut, "hel", false},
        {"cut in a chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel", State::cut, "hel",
         false},
        {"cut before the last chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n",
         State::cut, "ok", false},
        {"cut in the head", "HTTP/1.1 200 OK\r\nContent-Le", State::cut, "", false},
        {"no status line", "SSH-2.0-OpenSSH\r\n\r\n", State::malformed, "", false},
        {"a bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", State::malformed,
         "", false},
        {"a chunk without its line end",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nokX\r\n0\r\n\r\n", State::malformed, "ok",
         false},
        {"lengths that disagree", "HTTP/1.1 200 OK\r\nContent-Length: 2, 3\r\n\r\nok", State::malformed, "",
         false},
        {"a negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", State::malformed, "", false},
        {"a folded field", "HTTP/1.1 200 OK\r\nX: a\r\n b\r\nContent-Length: 0\r\n\r\n", State::malformed, "",
         false},
        {"a switch it never asked for", "HTTP/1.1 101 Switching\r\n\r\n", State::malformed, "", false},
    };
    return cases;
}

// Every answer read the same however the connection splits it: whole, at
// each single byte boundary, and a byte at a time.
TEST(HttpResponseReaderTest, ReadsEveryAnswerAlikeAtEverySplitOfItsBytes) {
    for (const ReadCase& c : readCases()) {
        SCOPED_TRACE(c.name);
        // Starts with a single empty list of cuts, which stands for the wire fed whole.
        QList<QList<qsizetype>> splits{{}};
        QList<qsizetype> everyByte;
        // Runs from 1 to one before the size, so no piece is empty. A 4 byte wire gives the cuts
        // {}, {1}, {2}, {3} and {1, 2, 3}: five readings, one more than its bytes.
        for (qsizetype at = 1; at < c.wire.size(); ++at) {
            splits.append({at});
            everyByte.append(at);
        }
        splits.append(everyByte);
        for (const QList<qsizetype>& cuts : splits) {
            // Tells the splits apart in a failure: a positive number is the single cut's position,
            // 0 is the whole wire, and a negative one is the number of cuts when feeding byte by
            // byte.
            SCOPED_TRACE(cuts.size() == 1 ? cuts.first() : -cuts.size());
            QByteArray body;
            qsizetype taken = 0;
            // The close comes only when the bytes did not end the answer.
            const HttpResponseReader reader = readInPieces(c.wire, cuts, body, taken, true);
            ASSERT_EQ(reader.state(), c.state);
            EXPECT_EQ(body, c.body);
            EXPECT_EQ(reader.connectionReusable(), c.reusable);
            // On a connection that will carry another answer, a byte left over here would be taken
            // for the start of the next one. Where the connection is dropped the count doesn't
            // matter.
            if (c.state == State::ended && c.reusable) {
                EXPECT_EQ(taken, c.wire.size());
            }
        }
    }
}

TEST(HttpResponseReaderTest, KeepsTheHeadsFieldsAndTakesNothingPastTheAnswer) {
    // The start of a second answer follows the body directly, in the same feed, and must be left
    // alone. The tag field comes twice, in different case.
    const QByteArray wire = "HTTP/1.1 429 Too Many Requests\r\nRetry-After: 7\r\nX-Tag: a\r\nx-tag: b\r\n"
                            "Content-Length: 2\r\n\r\n{}HTTP/1.1 200 OK\r\n";
    HttpResponseReader reader;
    QByteArray body;
    // The count stops right behind the two bytes of the body, so the caller can tell where the
    // next answer starts.
    EXPECT_EQ(reader.feed(wire, body), wire.indexOf("{}") + 2);
    EXPECT_EQ(reader.state(), State::ended);
    EXPECT_EQ(reader.head().status, 429);
    EXPECT_EQ(reader.head().reason, "Too Many Requests");
    EXPECT_EQ(reader.head().value("retry-after"), "7");
    // Field names match in any case, and repeated fields are joined in the order they came.
    EXPECT_EQ(reader.head().value("X-TAG"), "a, b");
    EXPECT_EQ(body, "{}");
}

TEST(HttpResponseReaderTest, RefusesAHeadThatNeverEnds) {
    HttpResponseReader reader;
    QByteArray body;
    reader.feed("HTTP/1.1 200 OK\r\n", body);
    // Each field is 3 + 1000 + 2 = 1005 bytes and a valid line, so only the size of the head can
    // make the reader give up, not its form.
    const QByteArray field = "X: " + QByteArray(1000, 'x') + "\r\n";
    // The bound keeps the test from running forever: after 100 fields, about 100 kB, the reader
    // must have refused. The blank line that would end the head is never sent.
    for (int i = 0; i < 100 && reader.state() == State::head; ++i) {
        reader.feed(field, body);
    }
    EXPECT_EQ(reader.state(), State::malformed);
}

// One text delta and the end mark, each closed by a blank line. The line feeds stand in an
// ordinary literal, since a raw one would keep the backslashes as text.
const QByteArray kAnswer = R"(data: {"choices":[{"delta":{"content":"Hello"}}]})"
                           "\n\ndata: [DONE]\n\n";

// A model server on the test's own thread, over plain TCP or TLS. It answers
// each whole request on a connection with kAnswer, and notes whether the read
// that brought the request's head brought its whole body too.
class ModelPeer {
public:
    // Plain TCP unless a server is passed in. A TLS server must come fully configured, because
    // listening starts in this constructor.
    explicit ModelPeer(std::unique_ptr<QTcpServer> server = std::make_unique<QTcpServer>())
        : server_(std::move(server)) {
        QObject::connect(server_.get(), &QTcpServer::pendingConnectionAvailable, server_.get(), [this] {
            // One signal may find several connections waiting, so the queue is drained until it
            // returns null.
            while (QTcpSocket* socket = server_->nextPendingConnection()) {
                connections_.append(socket);
                // Held by the lambda connected to the socket, so the buffer lives as long as that
                // connection and is never shared with another.
                auto state = std::make_shared<Connection>();
                QObject::connect(socket, &QIODevice::readyRead, socket,
                                 [this, socket, state] { read(*socket, *state); });
                // Bytes that arrived before readyRead was connected would not be announced again,
                // so they are read at once.
                read(*socket, *state);
            }
        });
        // No port is given, so the system picks a free one, which url() then reports.
        server_->listen(QHostAddress::LocalHost);
    }

    // The host is the caller's choice so that one TLS server can be asked under a name its
    // certificate covers and under one it doesn't.
    QUrl url(const QString& host = QStringLiteral("127.0.0.1")) const {
        const QString scheme =
            qobject_cast<QSslServer*>(server_.get()) ? QStringLiteral("https") : QStringLiteral("http");
        return QUrl(
            QStringLiteral("%1://%2:%3/v1/chat/completions").arg(scheme, host).arg(server_->serverPort()));
    }

    // Per request: whether its head and its whole body came in one read.
    QList<bool> wholeInOneRead;
    // Runs in step with wholeInOneRead: entry n of both is about the same request. The closing
    // blank line is left off.
    QList<QByteArray> heads;
    // Grows by one for each connection taken, so its size counts them. The pointers turn null when
    // a socket is deleted, but the entries stay.
    QList<QPointer<QTcpSocket>> connections_;

private:
    // The bytes not answered yet, and whether the request at their front is already in the lists.
    struct Connection {
        QByteArray received;
        bool noted = false;
    };

    void read(QTcpSocket& socket, Connection& connection) {
        connection.received += socket.readAll();
        // A single read can bring more than one request, so it goes on until what is left holds no
        // whole one.
        for (;;) {
            QByteArray& received = connection.received;
            const qsizetype end = received.indexOf("\r\n\r\n");
            if (end < 0) {
                return;
            }
            const QByteArray head = received.first(end);
            // Searched in a lowered copy, whose offsets are those of the original. The 16 used
            // below is the length of the name with its colon and space. Requests are expected to
            // carry this field.
            const qsizetype field = head.toLower().indexOf("content-length: ");
            // Negative when the length is the head's last field, because the head was cut before
            // its final line end. Otherwise, with the field at 40 and the line end at 60, the
            // digits are the 60 - 40 - 16 = 4 bytes from 56.
            const qsizetype lengthEnd = head.indexOf("\r\n", field);
            const qsizetype length =
                (lengthEnd < 0 ? head.sliced(field + 16) : head.sliced(field + 16, lengthEnd - field - 16))
                    .toLongLong();
            const bool whole = received.size() >= end + 4 + length;
            // Only the read that completes the head is recorded. If the body comes later, this is
            // skipped and the false already noted stands.
            if (!connection.noted) {
                connection.noted = true;
                heads.append(head);
                wholeInOneRead.append(whole);
            }
            if (!whole) {
                return;
            }
            // Takes away just this request, with the 4 bytes of its blank line, so that a
            // following one moves to the front and is noted anew.
            received.remove(0, end + 4 + length);
            connection.noted = false;
            // The length tells the client where the answer ends, so the connection can stay open
            // for its next request.
            socket.write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: " +
                         QByteArray::number(kAnswer.size()) + "\r\n\r\n" + kAnswer);
        }
    }

    std::unique_ptr<QTcpServer> server_;
};

// The peer answers on this same thread, so it can do so only while the event loop runs during the
// collecting.
test::CollectedStream ask(const QUrl& url, const QByteArray& body = R"({"model":"m"})") {
    QNetworkRequest request(url);
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Authorization", "Bearer k");
    return test::collect(StreamedRequest::start(request, body, std::make_unique<OpenAIStreamParser>()));
}

// What the parser must make of kAnswer: the delta's text alone, with no event for the end mark.
const QList<StreamEvent> kHello{StreamEvent::text(QStringLiteral("Hello"))};

// A body that waits for the acknowledgement of its head costs a delayed
// acknowledgement on every request; and each request on a new connection
// costs a connect, and for https a handshake.
TEST(HttpTransportTest, TheHeadAndBodyLeaveInOneWriteOnOneKeptConnection) {
    ModelPeer peer;
    const QByteArray body = R"({"model":"m","messages":")" + QByteArray(8000, 'x') + R"("})";
    for (int round = 0; round < 3; ++round) {
        const test::CollectedStream result = ask(peer.url(), body);
        EXPECT_EQ(result.events, kHello);
        EXPECT_EQ(result.error, std::nullopt);
    }
    // One entry per round, so this also proves that no request was sent twice.
    EXPECT_EQ(peer.wholeInOneRead, (QList<bool>{true, true, true}));
    EXPECT_EQ(peer.connections_.size(), 1);
    ASSERT_FALSE(peer.heads.isEmpty());
    const QByteArray head = peer.heads.first();
    EXPECT_TRUE(head.startsWith("POST /v1/chat/completions HTTP/1.1\r\n")) << head.constData();
    // The host and length are matched without their values, as the port changes from run to run.
    // The encoding field is not set by ask(), so it must come from the transport.
    for (const char* field : {"Host: 127.0.0.1:", "Content-Type: application/json", "Authorization: Bearer k",
                              "Accept-Encoding: identity", "Content-Length: "}) {
        EXPECT_TRUE(head.contains(field)) << field;
    }
}

// The peer closed the kept connection, and the client has not noticed yet:
// the request goes again on a new one instead of failing.
TEST(HttpTransportTest, AKeptConnectionThePeerClosedIsReplacedOnce) {
    ModelPeer peer;
    EXPECT_EQ(ask(peer.url()).events, kHello);
    ASSERT_EQ(peer.connections_.size(), 1);
    // Drops the connection at once from the peer's side. No event loop runs between this and the
    // next request, so the client still holds the connection as kept.
    peer.connections_.first()->abort();
    const test::CollectedStream again = ask(peer.url());
    EXPECT_EQ(again.events, kHello);
    EXPECT_EQ(again.error, std::nullopt);
    // Exactly one more: the request neither failed on the dead connection nor opened several.
    EXPECT_EQ(peer.connections_.size(), 2);
}

// A key sent to a peer that cannot prove it is the host named is a key given away.
TEST(HttpTransportTest, AnHttpsPeerIsTrustedOnlyWithAValidCertificateForTheHostNamed) {
    QTemporaryDir folder;
    const QString key = folder.filePath(QStringLiteral("key.pem"));
    const QString certificate = folder.filePath(QStringLiteral("cert.pem"));
    QProcess openssl;
    // Makes a certificate signed by its own key and naming only localhost. The key is written
    // without a passphrase, so it can be loaded below without one. The test needs the openssl
    // program on the path.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"), key,
                   QStringLiteral("-out"), certificate, QStringLiteral("-days"), QStringLiteral("2"),
                   QStringLiteral("-subj"), QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=DNS:localhost")});
    ASSERT_TRUE(openssl.waitForFinished(test::hangBoundMs()));
    ASSERT_EQ(openssl.exitCode(), 0) << openssl.readAllStandardError().constData();
    QFile keyFile(key);
    QFile certificateFile(certificate);
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly) && certificateFile.open(QIODevice::ReadOnly));
    const QSslCertificate own(certificateFile.readAll());

    auto server = std::make_unique<QSslServer>();
    QSslConfiguration serving = QSslConfiguration::defaultConfiguration();
    serving.setLocalCertificate(own);
    serving.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa));
    // The server asks for no client certificate; the checks under test are the client's.
    serving.setPeerVerifyMode(QSslSocket::VerifyNone);
    server->setSslConfiguration(serving);
    ModelPeer peer(std::move(server));

    // Asks for this exact error, so that a refused connect or a timeout does not pass for a
    // rejected certificate.
    const auto refused = [](const test::CollectedStream& result) {
        return result.events.isEmpty() && result.error && result.error->urlError() &&
               result.error->urlError()->code == URLError::Code::secureConnectionFailed;
    };
    // The name matches here, so only the missing authority can be the reason.
    EXPECT_TRUE(refused(ask(peer.url(QStringLiteral("localhost"))))) << "a certificate of no authority";

    // Kept before the change, for the guard below to put back.
    const QSslConfiguration system = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusting = system;
    // The certificate is its own issuer, so adding it as an authority is enough to complete its
    // chain.
    trusting.addCaCertificate(own);
    QSslConfiguration::setDefaultConfiguration(trusting);
    // The default configuration belongs to the whole process, so it is put back however the test
    // leaves, or later tests would accept this certificate.
    const auto restore = qScopeGuard([&] { QSslConfiguration::setDefaultConfiguration(system); });
    // The authority is accepted now, and the same server is reached, so only the name can be the
    // reason.
    EXPECT_TRUE(refused(ask(peer.url(QStringLiteral("127.0.0.1"))))) << "a certificate of another host";
    // Covers both refusals: the head carries the Authorization field, so not even that may leave
    // before the certificate is accepted.
    EXPECT_TRUE(peer.heads.isEmpty()) << "a request reached an untrusted peer";

    // With authority and name both right the requests pass, which shows that the refusals above
    // came from the certificate and not from a broken server.
    for (int round = 0; round < 2; ++round) {
        const test::CollectedStream result = ask(peer.url(QStringLiteral("localhost")));
        EXPECT_EQ(result.events, kHello);
        EXPECT_EQ(result.error, std::nullopt);
    }
    EXPECT_EQ(peer.wholeInOneRead, (QList<bool>{true, true}));
}

// A body many times the read buffer, to the peer's close: the reply holds no
// more than its buffer at any time, and still gets every byte and the end.
TEST(HttpTransportTest, ABodyLargerThanTheReadBufferComesWholeThroughIt) {
    constexpr qint64 limit = 16 * 1024;
    QByteArray expected;
    // Counting numbers rather than one repeated byte, so that a piece lost, doubled or out of
    // order changes the content. At 2 MiB it is at least 128 times the limit.
    for (int i = 0; expected.size() < 2 * 1024 * 1024; ++i) {
        expected += QByteArray::number(i) + ' ';
    }
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QObject::connect(&server, &QTcpServer::pendingConnectionAvailable, &server, [&] {
        QTcpSocket* socket = server.nextPendingConnection();
        QObject::connect(socket, &QIODevice::readyRead, socket, [socket, &expected] {
            if (socket->readAll().contains("\r\n\r\n")) {
                // Gives no length, so the close alone marks the end of the body.
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n" + expected);
                socket->disconnectFromHost(); // after what is written has gone
            }
        });
    });
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort())));
    const std::unique_ptr<QNetworkReply> reply(StreamingNetwork::shared().post(request, "{}"));
    // Set before the event loop runs again, so the limit holds from the first byte of the answer.
    reply->setReadBufferSize(limit);
    QByteArray received;
    qint64 mostHeld = 0;
    ASSERT_TRUE(test::waitUntil([&] {
        // Measured before the read that empties the buffer, as afterwards it would show nothing.
        mostHeld = std::max(mostHeld, reply->bytesAvailable());
        received += reply->readAll();
        // A reply can finish while bytes still wait in its buffer, so both conditions are needed.
        return reply->isFinished() && reply->bytesAvailable() == 0;
    }));
    EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    EXPECT_EQ(received.size(), expected.size());
    // Compared as a plain truth value, so that a failure doesn't print megabytes; the sizes above
    // give the readable hint.
    EXPECT_TRUE(received == expected);
    EXPECT_LE(mostHeld, limit);
}

} // namespace
} // namespace tolva
