// Arbitrary bytes from a client of the local MCP server, cut anywhere: the line
// processor must not crash and must read the same requests whatever the cuts.
#include "mcp/server/mcp_server_line_processor.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

std::vector<tolva::MCPServerRequest> readAll(QByteArrayView bytes, const std::vector<size_t>& cuts) {
    tolva::MCPServerLineProcessor processor;
    std::vector<tolva::MCPServerRequest> requests;
    size_t from = 0;
    for (size_t cut : cuts) {
        processor.feed(bytes.sliced(qsizetype(from), qsizetype(cut - from)),
                       [&](tolva::MCPServerRequest request) { requests.push_back(std::move(request)); });
        from = cut;
    }
    processor.feed(bytes.sliced(qsizetype(from)),
                   [&](tolva::MCPServerRequest request) { requests.push_back(std::move(request)); });
    return requests;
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
