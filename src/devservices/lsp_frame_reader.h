#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <functional>
#include <optional>

namespace tolva {

// Splits a language server's output into message bodies: each body follows a
// header block of "Name: value" lines ended by an empty line, and its length is
// the header's Content-Length. Whatever the server sends, the reader holds at
// most one body of kMaxContentLength bytes and one header of kMaxHeaderBytes:
// a header that is too long, not UTF-8, or gives no usable length is dropped
// and reading goes on with the bytes after it. Bodies come out the same however
// the bytes are split into chunks.
class LspFrameReader {
public:
    static constexpr qsizetype kMaxContentLength = qsizetype(64) * 1024 * 1024;
    static constexpr qsizetype kMaxHeaderBytes = 8 * 1024;

    // The view lasts until the sink returns.
    using BodySink = std::function<void(QByteArrayView body)>;

    // Hands every body that `chunk` completes to `sink`, in order.
    void feed(QByteArrayView chunk, const BodySink& sink);

    // Bytes held for a header or a body not yet complete.
    qsizetype bufferedBytes() const { return header_.size() + body_.size(); }

    // The length a header block announces: the last Content-Length line (any
    // letter case, blanks and tabs around the number) that holds a decimal
    // number from 0 to kMaxContentLength; none for anything else.
    static std::optional<qsizetype> contentLength(QByteArrayView header);

private:
    // True when a header ended within `chunk`; `chunk` then starts after it.
    bool takeHeader(QByteArrayView& chunk);

    // The header so far, or only its last bytes once it has grown too long.
    QByteArray header_;
    bool headerOverflowed_ = false;
    std::optional<qsizetype> expected_;
    // Only for a body that arrives in pieces; kept allocated between bodies.
    QByteArray body_;
};

} // namespace tolva
