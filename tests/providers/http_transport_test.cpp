// The streamed requests' own HTTP/1.1 transport: the answer reader over every
// split of its bytes, the request on the wire, kept connections and TLS peers.
#include "providers/http_response_reader.h"

#include <gtest/gtest.h>

namespace tolva {
namespace {

using State = HttpResponseReader::State;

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
    for (const qsizetype cut : cuts) {
        taken += reader.feed(QByteArrayView(wire).sliced(from, cut - from), body);
        from = cut;
    }
    taken += reader.feed(QByteArrayView(wire).sliced(from), body);
    if (close) {
        reader.peerClosed();
    }
    return reader;
}

const QList<ReadCase>& readCases() {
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
        QList<QList<qsizetype>> splits{{}};
        QList<qsizetype> everyByte;
        for (qsizetype at = 1; at < c.wire.size(); ++at) {
            splits.append({at});
            everyByte.append(at);
        }
        splits.append(everyByte);
        for (const QList<qsizetype>& cuts : splits) {
            SCOPED_TRACE(cuts.size() == 1 ? cuts.first() : -cuts.size());
            QByteArray body;
            qsizetype taken = 0;
            // The close comes only when the bytes did not end the answer.
            const HttpResponseReader reader = readInPieces(c.wire, cuts, body, taken, true);
            ASSERT_EQ(reader.state(), c.state);
            EXPECT_EQ(body, c.body);
            EXPECT_EQ(reader.connectionReusable(), c.reusable);
            if (c.state == State::ended && c.reusable) {
                EXPECT_EQ(taken, c.wire.size());
            }
        }
    }
}

TEST(HttpResponseReaderTest, KeepsTheHeadsFieldsAndTakesNothingPastTheAnswer) {
    const QByteArray wire = "HTTP/1.1 429 Too Many Requests\r\nRetry-After: 7\r\nX-Tag: a\r\nx-tag: b\r\n"
                            "Content-Length: 2\r\n\r\n{}HTTP/1.1 200 OK\r\n";
    HttpResponseReader reader;
    QByteArray body;
    EXPECT_EQ(reader.feed(wire, body), wire.indexOf("{}") + 2);
    EXPECT_EQ(reader.state(), State::ended);
    EXPECT_EQ(reader.head().status, 429);
    EXPECT_EQ(reader.head().reason, "Too Many Requests");
    EXPECT_EQ(reader.head().value("retry-after"), "7");
    EXPECT_EQ(reader.head().value("X-TAG"), "a, b");
    EXPECT_EQ(body, "{}");
}

TEST(HttpResponseReaderTest, RefusesAHeadThatNeverEnds) {
    HttpResponseReader reader;
    QByteArray body;
    reader.feed("HTTP/1.1 200 OK\r\n", body);
    const QByteArray field = "X: " + QByteArray(1000, 'x') + "\r\n";
    for (int i = 0; i < 100 && reader.state() == State::head; ++i) {
        reader.feed(field, body);
    }
    EXPECT_EQ(reader.state(), State::malformed);
}

} // namespace
} // namespace tolva
