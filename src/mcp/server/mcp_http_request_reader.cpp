#include "mcp/server/mcp_http_request_reader.h"

#include <string_view>

namespace tolva {

namespace {

constexpr int kBadRequest = 400;
constexpr int kContentTooLarge = 413;
constexpr int kHeadTooLarge = 431;
constexpr int kNotImplemented = 501;
constexpr int kVersionNotSupported = 505;

// RFC 9110's token characters: what a method and a field name are made of.
bool isToken(QByteArrayView text) {
    static constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
    if (text.isEmpty()) {
        return false;
    }
    for (const char c : text) {
        const bool alphanumeric = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alphanumeric && kSymbols.find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

std::optional<qsizetype> decimal(QByteArrayView text) {
    // More digits than this are past every bound anyway.
    constexpr qsizetype kMaxDigits = 12;
    if (text.isEmpty() || text.size() > kMaxDigits) {
        return std::nullopt;
    }
    qsizetype value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

// Why a request line (up to its line feed) is none, or nothing when it is one.
std::optional<int> requestLineFailure(QByteArrayView line) {
    if (!line.endsWith('\r')) {
        return kBadRequest;
    }
    line.chop(1);
    if (line.contains('\r') || line.contains('\0')) {
        return kBadRequest;
    }
    const QList<QByteArray> parts = line.toByteArray().split(' ');
    if (parts.size() != 3 || !isToken(parts[0]) || !parts[1].startsWith('/')) {
        return kBadRequest;
    }
    if (parts[2] != "HTTP/1.1" && parts[2] != "HTTP/1.0") {
        return parts[2].startsWith("HTTP/") ? kVersionNotSupported : kBadRequest;
    }
    return std::nullopt;
}

} // namespace

std::optional<QByteArray> MCPHttpRequest::header(QByteArrayView name) const {
    for (const auto& [field, value] : headers) {
        if (QByteArrayView(field) == name) {
            return value;
        }
    }
    return std::nullopt;
}

bool MCPHttpRequest::keepsAlive() const {
    bool close = version == "HTTP/1.0";
    for (const auto& [field, value] : headers) {
        if (field != "connection") {
            continue;
        }
        for (const QByteArray& option : value.split(',')) {
            const QByteArray word = option.trimmed().toLower();
            if (word == "close") {
                return false;
            }
            if (word == "keep-alive") {
                close = false;
            }
        }
    }
    return !close;
}

std::optional<MCPHttpRequest> MCPHttpRequestReader::fail(int status) {
    failure_ = MCPHttpFailure{status};
    buffer_ = QByteArray();
    head_.reset();
    return std::nullopt;
}

std::optional<MCPHttpRequest> MCPHttpRequestReader::next() {
    if (failure_) {
        return std::nullopt;
    }
    if (!head_) {
        // Empty lines before a request line are tolerated, as clients may send one
        // after a body.
        qsizetype skipped = 0;
        while (QByteArrayView(buffer_).sliced(skipped).startsWith("\r\n")) {
            skipped += 2;
        }
        buffer_.remove(0, skipped);
        // The request line is judged as soon as it is there, so a client of
        // another protocol (a line of JSON, say) is told at once.
        const qsizetype lineEnd = buffer_.indexOf('\n');
        if (lineEnd < 0) {
            return buffer_.size() > kMaxHeadBytes ? fail(kHeadTooLarge) : std::nullopt;
        }
        if (lineEnd + 1 > kMaxHeadBytes) {
            return fail(kHeadTooLarge);
        }
        if (const std::optional<int> status = requestLineFailure(QByteArrayView(buffer_).first(lineEnd))) {
            return fail(*status);
        }
        const qsizetype end = buffer_.indexOf("\r\n\r\n");
        if (end < 0) {
            return buffer_.size() > kMaxHeadBytes ? fail(kHeadTooLarge) : std::nullopt;
        }
        if (end + 4 > kMaxHeadBytes) {
            return fail(kHeadTooLarge);
        }
        // The head's lines, each ended by CR LF: a bare line feed or carriage
        // return is refused, as RFC 9112 allows, since readers that disagree on
        // where a line ends are how requests are smuggled.
        QList<QByteArray> lines = buffer_.first(end).split('\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i + 1 < lines.size()) {
                if (!lines[i].endsWith('\r')) {
                    return fail(kBadRequest);
                }
                lines[i].chop(1);
            }
            if (lines[i].contains('\r') || lines[i].contains('\0')) {
                return fail(kBadRequest);
            }
        }
        const QList<QByteArray> requestLine = lines.first().split(' ');
        MCPHttpRequest request;
        request.method = requestLine[0];
        request.target = requestLine[1];
        request.version = requestLine[2];
        std::optional<qsizetype> length;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray& line = lines[i];
            const qsizetype colon = line.indexOf(':');
            // A name with white space before the colon, or a folded line, is refused
            // as RFC 9112 asks.
            if (colon <= 0 || !isToken(QByteArrayView(line).first(colon))) {
                return fail(kBadRequest);
            }
            const QByteArray name = line.first(colon).toLower();
            const QByteArray value = line.sliced(colon + 1).trimmed();
            if (name == "transfer-encoding") {
                return fail(kNotImplemented);
            }
            if (name == "content-length") {
                const std::optional<qsizetype> given = decimal(value);
                if (!given || (length && *length != *given)) {
                    return fail(kBadRequest);
                }
                length = given;
            }
            request.headers.append({name, value});
        }
        if (length.value_or(0) > kMaxBodyBytes) {
            return fail(kContentTooLarge);
        }
        buffer_.remove(0, end + 4);
        head_ = std::move(request);
        bodySize_ = length.value_or(0);
    }
    if (buffer_.size() < bodySize_) {
        return std::nullopt;
    }
    MCPHttpRequest request = *std::exchange(head_, std::nullopt);
    request.body = buffer_.first(bodySize_);
    buffer_.remove(0, bodySize_);
    return request;
}

} // namespace tolva
