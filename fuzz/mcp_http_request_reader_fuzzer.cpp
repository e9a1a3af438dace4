// Arbitrary bytes from a client of the local MCP server, cut anywhere: the HTTP
// request reader must not crash and must read the same requests, and stop at the
// same failure, whatever the cuts.
#include "mcp/server/mcp_http_request_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

struct Reading {
    std::vector<tolva::MCPHttpRequest> requests;
    std::optional<tolva::MCPHttpFailure> failure;
    bool operator==(const Reading&) const = default;
};

Reading readAll(QByteArrayView bytes, const std::vector<size_t>& cuts) {
    tolva::MCPHttpRequestReader reader;
    Reading reading;
    const auto collect = [&](tolva::MCPHttpRequest request) {
        reading.requests.push_back(std::move(request));
    };
    size_t from = 0;
    for (size_t cut : cuts) {
        reading.failure = reader.feed(bytes.sliced(qsizetype(from), qsizetype(cut - from)), collect);
        from = cut;
    }
    reading.failure = reader.feed(bytes.sliced(qsizetype(from)), collect);
    if (!reading.failure && reader.pendingSize() > tolva::MCPHttpRequestReader::kMaxHeadBytes +
                                                       tolva::MCPHttpRequestReader::kMaxBodyBytes) {
        std::abort();
    }
    return reading;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    // The first two bytes choose the cuts; the rest is what the client sent.
    const unsigned step = 1u + data[0];
    const unsigned offset = data[1];
    const QByteArrayView bytes(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));
    std::vector<size_t> cuts;
    for (size_t at = offset % step + 1; at < size_t(bytes.size()); at += step) {
        cuts.push_back(at);
    }
    if (readAll(bytes, {}) != readAll(bytes, cuts)) {
        std::abort();
    }
    return 0;
}
