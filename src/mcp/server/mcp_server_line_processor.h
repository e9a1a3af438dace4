#pragma once

#include "mcp/json_line_reader.h"

#include <QByteArrayView>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace tolva {

// One request line a client of the local server sent.
struct MCPServerRequest {
    // Copied into the reply as it came, null included; absent: no "id" member.
    std::optional<QJsonValue> id;
    QString method;
    // Absent also when "params" is not an object.
    std::optional<QJsonObject> params;
    bool operator==(const MCPServerRequest&) const = default;
};

// Cuts a client's bytes into lines and reads each as a request. A line that is not
// a JSON object with a string "method" is dropped. A line may not grow past
// kMaxLineBytes: a client that never sends a line feed cannot fill the memory.
class MCPServerLineProcessor {
public:
    static constexpr qsizetype kMaxLineBytes = 16 * 1024 * 1024;

    // Calls `onRequest(MCPServerRequest)` for every request line complete so far.
    // False once a line has passed the limit; the connection is then to be closed
    // and nothing more is fed.
    template <typename OnRequest>
    bool feed(QByteArrayView bytes, OnRequest&& onRequest) {
        if (overflowed_) {
            return false;
        }
        reader_.feed(bytes, [&](QByteArrayView line) {
            if (overflowed_) {
                return;
            }
            if (line.size() > kMaxLineBytes) {
                overflowed_ = true;
                return;
            }
            if (std::optional<MCPServerRequest> request = parse(line)) {
                onRequest(std::move(*request));
            }
        });
        if (reader_.pendingSize() > kMaxLineBytes) {
            overflowed_ = true;
        }
        return !overflowed_;
    }

    static std::optional<MCPServerRequest> parse(QByteArrayView line);

private:
    JsonLineReader reader_;
    bool overflowed_ = false;
};

} // namespace tolva
