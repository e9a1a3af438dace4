#pragma once

#include "providers/sse_line_splitter.h"

#include <QByteArray>
#include <QByteArrayView>
#include <functional>
#include <optional>

namespace tolva {

// One event of a server's event stream: its type ("message" when it names none),
// its data lines joined with line feeds, and the id and reconnection time it set.
struct SSEEvent {
    QByteArray type;
    QByteArray data;
    std::optional<QByteArray> id;
    std::optional<int> retryMilliseconds;
};

// Reads the events of an MCP server's event stream. An event's data may not pass
// kMaxEventBytes: past it the reader has overflowed and reads nothing more, so a
// stream that never ends an event cannot fill the memory. Comments and unknown
// fields are skipped; an event without data is not handed on (its id and retry
// still count).
class SSEEventReader {
public:
    static constexpr qsizetype kMaxEventBytes = 16 * 1024 * 1024;

    // `onEvent` returns false to stop reading.
    using OnEvent = std::function<bool(SSEEvent)>;
    explicit SSEEventReader(OnEvent onEvent) : onEvent_(std::move(onEvent)) {}

    // False once reading has stopped, by the handler or by an overflow.
    bool feed(QByteArrayView bytes);
    // The stream ended: an event its last blank line did not end is handed on.
    void finish();
    bool overflowed() const { return overflowed_; }

private:
    bool line(QByteArrayView line);
    bool dispatch();

    OnEvent onEvent_;
    SSELineSplitter lines_{kMaxEventBytes};
    SSEEvent event_;
    bool hasData_ = false;
    bool stopped_ = false;
    bool overflowed_ = false;
};

} // namespace tolva
