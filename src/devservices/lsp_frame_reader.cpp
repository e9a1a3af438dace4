/*
 * Cuts a byte stream into message bodies and hands each one to a callback. Bytes pass through two
 * stages: takeHeader gathers a header in header_ up to its empty line and has contentLength turn
 * it into expected_, then feed counts off that many body bytes. expected_ is the switch between
 * the stages: empty while a header is being read, set while a body is. This state lasts between
 * calls, so a chunk may stop at any byte.
 */
#include "devservices/lsp_frame_reader.h"

#include <QUtf8StringView>
#include <algorithm>

namespace tolva {

namespace {

constexpr QByteArrayView kTerminator("\r\n\r\n");
constexpr QByteArrayView kLengthName("content-length:");

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

QByteArrayView trimmedBlanks(QByteArrayView text) {
    while (!text.isEmpty() && isBlank(text.front())) {
        text = text.sliced(1);
    }
    while (!text.isEmpty() && isBlank(text.back())) {
        text.chop(1);
    }
    return text;
}

bool startsWithIgnoringCase(QByteArrayView line, QByteArrayView prefix) {
    if (line.size() < prefix.size()) {
        return false;
    }
    for (qsizetype i = 0; i < prefix.size(); ++i) {
        const char c = line[i];
        const char lower = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
        if (lower != prefix[i]) {
            return false;
        }
    }
    return true;
}

// One leading sign is accepted, so "+12" gives 12 and "-0" gives 0, while "-5", a lone sign and
// empty text give none.
std::optional<qsizetype> parseLength(QByteArrayView text) {
    bool negative = false;
    if (!text.isEmpty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text = text.sliced(1);
    }
    if (text.isEmpty()) {
        return std::nullopt;
    }
    qsizetype value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
        // Checked after each digit, so a long run of digits is refused before value can overflow.
        if (value > LspFrameReader::kMaxContentLength) {
            return std::nullopt;
        }
    }
    if (negative && value != 0) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::optional<qsizetype> LspFrameReader::contentLength(QByteArrayView header) {
    if (!QUtf8StringView(header).isValidUtf8()) {
        return std::nullopt;
    }
    std::optional<qsizetype> length;
    while (true) {
        const qsizetype end = header.indexOf(QByteArrayView("\r\n"));
        const QByteArrayView line = end < 0 ? header : header.first(end);
        if (startsWithIgnoringCase(line, kLengthName)) {
            // Overwrites what an earlier line gave, with none when this value is unusable.
            length = parseLength(trimmedBlanks(line.sliced(kLengthName.size())));
        }
        if (end < 0) {
            return length;
        }
        header = header.sliced(end + 2);
    }
}

bool LspFrameReader::takeHeader(QByteArrayView& chunk) {
    // The terminator may begin in the bytes already held.
    const qsizetype held = header_.size();
    // Going back three bytes finds a terminator split between chunks without searching all the
    // held bytes again.
    const qsizetype searchFrom = std::max<qsizetype>(0, held - (kTerminator.size() - 1));
    // At least 1, because a header that reaches this limit without a terminator is cut down below
    // at once.
    const qsizetype room = kMaxHeaderBytes + kTerminator.size() - held;
    const QByteArrayView piece = chunk.first(std::min(chunk.size(), room));
    header_.append(piece);
    const qsizetype found = QByteArrayView(header_).indexOf(kTerminator, searchFrom);
    if (found < 0) {
        chunk = chunk.sliced(piece.size());
        if (header_.size() >= kMaxHeaderBytes + kTerminator.size()) {
            // Too long to be a header: keep only what could start the terminator.
            header_ = header_.last(kTerminator.size() - 1);
            headerOverflowed_ = true;
        }
        return false;
    }
    // Held bytes came from earlier chunks and are not part of this one. With 20 held bytes ending
    // in \r\n and a chunk starting with \r\n, found is 18, so 18 + 4 - 20 = 2 bytes are stepped
    // over.
    chunk = chunk.sliced(found + kTerminator.size() - held);
    if (!headerOverflowed_ && found <= kMaxHeaderBytes) {
        expected_ = contentLength(QByteArrayView(header_).first(found));
    }
    header_.resize(0);
    headerOverflowed_ = false;
    return true;
}

void LspFrameReader::feed(QByteArrayView chunk, const BodySink& sink) {
    while (!chunk.isEmpty()) {
        if (!expected_) {
            if (!takeHeader(chunk)) {
                continue;
            }
            if (!expected_) {
                continue;
            }
        }
        const qsizetype needed = *expected_ - body_.size();
        const qsizetype take = std::min(needed, chunk.size());
        // An announced length of 0 also lands here when more bytes follow the header: take is 0
        // and the sink gets an empty view.
        if (body_.isEmpty() && take == *expected_) {
            // The whole body in this chunk: no copy into the buffer.
            expected_.reset();
            const QByteArrayView body = chunk.first(take);
            chunk = chunk.sliced(take);
            sink(body);
            continue;
        }
        if (body_.isEmpty()) {
            // Grown as the bytes come, never to a length only announced.
            body_.reserve(std::min(*expected_, std::max<qsizetype>(chunk.size(), 1024 * 1024)));
        }
        body_.append(chunk.first(take));
        chunk = chunk.sliced(take);
        if (body_.size() == *expected_) {
            expected_.reset();
            sink(body_);
            body_.resize(0);
        }
    }
    // An empty body needs no bytes after its header.
    if (expected_ == 0) {
        expected_.reset();
        sink(QByteArrayView());
    }
}

} // namespace tolva
