#pragma once

// The server output the language-server reader benchmarks read: 10,000
// publishDiagnostics notifications of 1 to 100 KB, framed, cut into reads of
// 1 byte to 64 KiB at random. bench/lsp_reader_peer.cjs builds the same stream
// with the same generator, so both readers see the same bytes and cuts.

#include <QByteArray>
#include <QList>
#include <cstdint>

namespace tolva::bench {

inline constexpr int kLspMessages = 10000;
inline constexpr int kLspPool = 64;

// A 32-bit linear congruential generator, the same in the peer script.
struct Lcg {
    uint32_t state;
    uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state;
    }
    uint32_t below(uint32_t n) { return next() % n; }
};

// One notification whose body is `size` bytes (a padding message fills it up).
inline QByteArray framedDiagnostics(int index, int size) {
    QByteArray items;
    for (int i = 0; items.size() < size - 400 && i < 200; ++i) {
        if (!items.isEmpty()) {
            items += ',';
        }
        items += "{\"range\":{\"start\":{\"line\":" + QByteArray::number(i) +
                 ",\"character\":4},\"end\":{\"line\":" + QByteArray::number(i) +
                 ",\"character\":9}},\"severity\":1,\"source\":\"clang\",\"message\":\"use of undeclared "
                 "identifier 'name" +
                 QByteArray::number(i) + "'\"}";
    }
    QByteArray body = "{\"jsonrpc\":\"2.0\",\"method\":\"textDocument/"
                      "publishDiagnostics\",\"params\":{\"uri\":\"file:///work/src/file" +
                      QByteArray::number(index) + ".cpp\",\"diagnostics\":[" + items + "],\"note\":\"";
    const qsizetype padding = std::max<qsizetype>(0, size - body.size() - 3);
    body += QByteArray(padding, 'p') + "\"}}";
    return "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

struct LspStream {
    QList<QByteArray> pool;
    QList<int> order;
    QList<int> cuts;
    qint64 totalBytes = 0;
};

inline LspStream lspStream() {
    LspStream stream;
    Lcg random{20261216u};
    for (int i = 0; i < kLspPool; ++i) {
        stream.pool.append(framedDiagnostics(i, 1024 + static_cast<int>(random.below(99 * 1024))));
    }
    for (int i = 0; i < kLspMessages; ++i) {
        stream.order.append(static_cast<int>(random.below(kLspPool)));
        stream.totalBytes += stream.pool[stream.order.last()].size();
    }
    for (qint64 covered = 0; covered < stream.totalBytes;) {
        stream.cuts.append(1 + static_cast<int>(random.below(64 * 1024)));
        covered += stream.cuts.last();
    }
    return stream;
}

// Hands the stream to `read` in its reads, each a copy into one buffer as a pipe read would be.
template<typename Read> void replay(const LspStream& stream, QByteArray& buffer, Read&& read) {
    int message = 0;
    qsizetype offset = 0;
    for (const int cut : stream.cuts) {
        buffer.resize(0);
        while (buffer.size() < cut && message < stream.order.size()) {
            const QByteArray& framed = stream.pool[stream.order[message]];
            const qsizetype take = std::min<qsizetype>(cut - buffer.size(), framed.size() - offset);
            buffer.append(framed.constData() + offset, take);
            offset += take;
            if (offset == framed.size()) {
                ++message;
                offset = 0;
            }
        }
        read(buffer);
    }
}

} // namespace tolva::bench
