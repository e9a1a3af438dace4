#pragma once

#include "mcp/json_line_reader.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <optional>
#include <utility>

namespace tolva {

// One HTTP/1.x request a client of the local MCP server sent.
struct MCPHttpRequest {
    QByteArray method;
    // As the request line gave it: a path with an optional query.
    QByteArray target;
    // "HTTP/1.0" or "HTTP/1.1".
    QByteArray version;
    // Names lower-cased, values trimmed, in the order received.
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The first field of that (lower-case) name.
    std::optional<QByteArray> header(QByteArrayView name) const;
    // Whether the client keeps the connection for another request.
    bool keepsAlive() const;
    bool operator==(const MCPHttpRequest&) const = default;
};

// Why a client's bytes are no request: the status to answer with, after which the
// connection closes.
struct MCPHttpFailure {
    int status = 400;
    bool operator==(const MCPHttpFailure&) const = default;
};

// Cuts a client's bytes into HTTP/1.x requests however the reads fall: a request
// line, header fields up to an empty line, then a body of Content-Length bytes.
// Nothing else frames a body here (a chunked one is refused), and the sizes are
// bounded, so a client cannot fill the memory by never ending its head or by
// announcing a body it never sends.
class MCPHttpRequestReader {
public:
    static constexpr qsizetype kMaxHeadBytes = 32 * 1024;
    // The same bound as a line of the client's own JSON streams.
    static constexpr qsizetype kMaxBodyBytes = JsonLineReader::kMaxLineBytes;

    // Calls `onRequest(MCPHttpRequest)` for every request complete so far. Once the
    // bytes are no request, gives the failure; nothing more is read after it.
    template<typename OnRequest>
    std::optional<MCPHttpFailure> feed(QByteArrayView bytes, OnRequest&& onRequest) {
        if (failure_) {
            return failure_;
        }
        buffer_.append(bytes);
        while (std::optional<MCPHttpRequest> request = next()) {
            onRequest(std::move(*request));
        }
        return failure_;
    }

    // Bytes received that are not part of a complete request yet.
    qsizetype pendingSize() const { return buffer_.size(); }

private:
    std::optional<MCPHttpRequest> next();
    std::optional<MCPHttpRequest> fail(int status);

    QByteArray buffer_;
    // The head of the request whose body is still arriving.
    std::optional<MCPHttpRequest> head_;
    qsizetype bodySize_ = 0;
    std::optional<MCPHttpFailure> failure_;
};

} // namespace tolva
