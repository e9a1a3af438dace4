// Feeds arbitrary bytes, cut at arbitrary places, to the frame reader of the
// language-server client. What must hold for any input: no crash or undefined
// behaviour, the same bodies whatever the cuts, no body over the length cap, and
// never more held back than one capped body and one capped header.

#include "devservices/lsp_frame_reader.h"

#include <QByteArray>
#include <QList>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using tolva::LspFrameReader;

void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

QList<QByteArray> read(QByteArrayView bytes, const QList<qsizetype>& cuts) {
    LspFrameReader reader;
    QList<QByteArray> bodies;
    const auto onBody = [&](QByteArrayView body) {
        check(body.size() <= LspFrameReader::kMaxContentLength);
        bodies.append(body.toByteArray());
    };
    qsizetype at = 0;
    for (const qsizetype cut : cuts) {
        reader.feed(bytes.sliced(at, cut - at), onBody);
        check(reader.bufferedBytes() <=
              LspFrameReader::kMaxContentLength + LspFrameReader::kMaxHeaderBytes + 4);
        at = cut;
    }
    reader.feed(bytes.sliced(at), onBody);
    check(reader.bufferedBytes() <= LspFrameReader::kMaxContentLength + LspFrameReader::kMaxHeaderBytes + 4);
    return bodies;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte seeds the cuts; the rest is the server's output.
    if (size < 1) {
        return 0;
    }
    const QByteArrayView bytes(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    QList<qsizetype> cuts;
    unsigned state = data[0] | 1u;
    for (qsizetype at = 0; at < bytes.size();) {
        state = state * 1103515245u + 12345u;
        at += 1 + static_cast<qsizetype>((state >> 16) % 97);
        if (at < bytes.size()) {
            cuts.append(at);
        }
    }
    const QList<QByteArray> whole = read(bytes, {});
    check(read(bytes, cuts) == whole);
    QList<qsizetype> everyByte;
    for (qsizetype at = 1; at < bytes.size() && bytes.size() <= 4096; ++at) {
        everyByte.append(at);
    }
    if (!everyByte.isEmpty()) {
        check(read(bytes, everyByte) == whole);
    }
    // Every length-checked body in the whole is a piece of the input.
    for (const QByteArray& body : whole) {
        check(bytes.indexOf(body) >= 0);
    }
    return 0;
}
