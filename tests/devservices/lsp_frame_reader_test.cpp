/*
 * Feeds LspFrameReader byte streams cut in many ways and checks which bodies come out. framed
 * builds well-formed messages, and bodiesOf runs one fresh reader over a stream and collects what
 * it hands to the callback. The tests share no state; they cover splitting, reading the length
 * from a header, reading on after an unusable header, and the limit on buffered bytes.
 */
#include "devservices/lsp_frame_reader.h"

#include <QByteArrayList>
#include <QRandomGenerator>
#include <gtest/gtest.h>

namespace tolva {
namespace {

QByteArray framed(const QByteArray& body) {
    // The length counts bytes, not characters: {"b":"é"} has 9 characters but is framed as 10,
    // since é takes two bytes in UTF-8.
    return "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// The bodies `stream` yields when fed in pieces of the given sizes (the rest in one).
QByteArrayList bodiesOf(const QByteArray& stream, const QList<qsizetype>& pieces = {}) {
    LspFrameReader reader;
    QByteArrayList bodies;
    qsizetype at = 0;
    for (qsizetype size : pieces) {
        // Clamped to what is left, so a list of pieces may ask for more than the stream holds; the
        // last feed may then be empty.
        size = std::min(size, stream.size() - at);
        reader.feed(QByteArrayView(stream).sliced(at, size),
                    [&](QByteArrayView body) { bodies.append(body.toByteArray()); });
        at += size;
    }
    reader.feed(QByteArrayView(stream).sliced(at),
                [&](QByteArrayView body) { bodies.append(body.toByteArray()); });
    return bodies;
}

TEST(LspFrameReader, FindsEachBodyHoweverTheBytesAreSplit) {
    // The first header is 17 bytes plus its 4-byte terminator, so the pieces 3, 16, 1, 1, 1 cut
    // after "Con", between the two line ends, inside the second one, and right before the body.
    const QByteArray stream = framed("{\"a\":1}") + framed("{\"b\":\"é\"}") + framed("{\"c\":3}");
    const QByteArrayList expected{"{\"a\":1}", "{\"b\":\"é\"}", "{\"c\":3}"};
    // Two whole messages and half a third, then the rest.
    EXPECT_EQ(bodiesOf(stream, {stream.size() - 4}), expected);
    // A header split inside its terminator and inside its name.
    EXPECT_EQ(bodiesOf(stream, {3, 16, 1, 1, 1}), expected);
    // The fixed seed makes a failing round repeat; bounded(1, 12) gives 1 to 11.
    QRandomGenerator random(7);
    for (int round = 0; round < 200; ++round) {
        QList<qsizetype> pieces;
        for (qsizetype left = stream.size(); left > 0;) {
            const qsizetype size = std::min<qsizetype>(left, random.bounded(1, 12));
            pieces.append(size);
            left -= size;
        }
        ASSERT_EQ(bodiesOf(stream, pieces), expected) << "round " << round;
    }
}

TEST(LspFrameReader, ReadsTheLengthOfTheLastUsableLine) {
    const struct {
        const char* header;
        std::optional<qsizetype> length;
    } cases[] = {
        {"Content-Length: 12", 12},
        {"content-LENGTH:\t 12 \t", 12},
        {"CONTENT-LENGTH:12", 12},
        {"Content-Type: application/vscode-jsonrpc; charset=utf-8\r\nContent-Length: 5", 5},
        {"Content-Length: 5\r\nContent-Length: 7", 7},
        {"Content-Length: +3", 3},
        {"Content-Length: 0", 0},
        {"Content-Length: -1", std::nullopt},
        {"Content-Length: 1 2", std::nullopt},
        {"Content-Length: 0x10", std::nullopt},
        {"Content-Length: ", std::nullopt},
        {"Content-Length: 12\r\nContent-Length: x", std::nullopt},
        {"Content-Length: 67108864", LspFrameReader::kMaxContentLength},
        {"Content-Length: 67108865", std::nullopt},
        {"Content-Length: 99999999999999999999999", std::nullopt},
        {"X-Content-Length: 12", std::nullopt},
        {"Content-Type: text", std::nullopt},
        {"Content-Length: 12\r\nX-Note: caf\xe9", std::nullopt},
    };
    // With a repeated field the last one decides even when it is bad: 12 then x gives no length,
    // not 12. The cap itself, 67108864, is accepted and one more is not.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        EXPECT_EQ(LspFrameReader::contentLength(QByteArrayView(c.header)), c.length);
    }
}

TEST(LspFrameReader, DropsUnusableHeadersAndReadsOn) {
    const QByteArray good = framed("{\"ok\":true}");
    const struct {
        const char* name;
        QByteArray before;
    } cases[] = {
        {"no length", "Content-Type: x\r\n\r\n"},
        {"not UTF-8", "Content-Length: 3\r\nX: \xff\xfe\r\n\r\n"},
        {"over the cap", "Content-Length: 67108865\r\n\r\n"},
        {"negative", "Content-Length: -20\r\n\r\n"},
        {"too long a header", "X: " + QByteArray(LspFrameReader::kMaxHeaderBytes, 'a') + "\r\n\r\n"},
        {"garbage without a terminator, then one",
         QByteArray(3 * LspFrameReader::kMaxHeaderBytes, 'z') + "\r\n\r\n"},
        {"an empty body", framed("")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray stream = c.before + good;
        QByteArrayList expected{"{\"ok\":true}"};
        // An empty body is a message too and reaches the callback, while the other starts yield
        // nothing.
        if (QByteArray(c.name) == "an empty body") {
            expected.prepend(QByteArray());
        }
        EXPECT_EQ(bodiesOf(stream), expected);
        EXPECT_EQ(bodiesOf(stream, {1, 2, 5, 1000}), expected);
    }
}

TEST(LspFrameReader, HoldsNoMoreThanOneCappedBodyAndHeader) {
    LspFrameReader reader;
    int bodies = 0;
    const auto count = [&](QByteArrayView) { ++bodies; };
    const QByteArray garbage(1024 * 1024, 'x');
    for (int i = 0; i < 8; ++i) {
        reader.feed(garbage, count);
        EXPECT_LE(reader.bufferedBytes(), LspFrameReader::kMaxHeaderBytes + 4);
    }
    reader.feed("\r\n\r\nContent-Length: 67108864\r\n\r\n", count);
    // 64 of these 1 MiB pieces complete the body of 67108864 bytes exactly; the 6 after it are
    // garbage without a terminator again, so the count stays at one.
    for (int i = 0; i < 70; ++i) {
        reader.feed(garbage, count);
        EXPECT_LE(reader.bufferedBytes(), LspFrameReader::kMaxContentLength);
    }
    EXPECT_EQ(bodies, 1);
}

} // namespace
} // namespace tolva
