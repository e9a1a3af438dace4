#pragma once

#include "providers/stream_error.h"
#include "providers/stream_event.h"

#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <expected>
#include <functional>
#include <optional>

namespace tolva {

// Reads the payloads of the "data: " lines of one status-200 answer and turns them
// into events. One parser per response; it may keep state between payloads.
class StreamParser {
public:
    enum class Step { readMore, stop };
    // Each event is handed on, never copied: a stream of short pieces is
    // mostly events.
    using Emit = std::function<void(StreamEvent&&)>;

    virtual ~StreamParser() = default;

    // One payload: the rest of a line after "data: ", not trimmed. `stop` ends the
    // reading (nothing after it is read); an error fails the stream, and events
    // emitted before it stay delivered.
    virtual std::expected<Step, StreamError> payload(QStringView payload, const Emit& emit) = 0;

    // The same payload as the UTF-8 bytes of the line, which is what the streamed
    // request run hands over. The default decodes them (a malformed sequence reads
    // as U+FFFD) and calls payload(); a parser that reads JSON straight from bytes
    // overrides it to skip the round trip through UTF-16.
    virtual std::expected<Step, StreamError> payloadBytes(QByteArrayView utf8, const Emit& emit) {
        return payload(QString::fromUtf8(utf8), emit);
    }

    // Reading ended: the data ran out or payload() said stop. An error here fails
    // a stream that would otherwise end normally.
    virtual std::optional<StreamError> finish() = 0;
};

// What a parser saw of its format, to judge an answer whose data ran out. An
// answer is whole only once its format's end marker came: a peer that drops
// the connection may still end the HTTP body cleanly (a chunked body cut
// between chunks often reads as complete), so only the marker tells. Without
// it the answer was cut short when something of the format had come, and is
// unreadable when nothing had (an HTML page, random bytes).
class StreamCompletion {
public:
    // A data line held a JSON object.
    void payloadSeen() { payloadSeen_ = true; }
    void endMarkerSeen() { endMarkerSeen_ = true; }
    bool isComplete() const { return endMarkerSeen_; }

    // No value for a whole answer. The lost connection names no host; the
    // streamed request run adds it.
    std::optional<StreamError> verdict() const {
        if (endMarkerSeen_) {
            return std::nullopt;
        }
        if (payloadSeen_) {
            return StreamError(URLError{URLError::Code::networkConnectionLost, {}});
        }
        return StreamError(ServiceError::invalidResponse());
    }

private:
    bool payloadSeen_ = false;
    bool endMarkerSeen_ = false;
};

} // namespace tolva
