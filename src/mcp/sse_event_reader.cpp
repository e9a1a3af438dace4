/*
 * Gathers the fields of a stream's lines in event_ until a blank line hands the event to the
 * handler. A false from the handler or an overflow travels back through line() and the splitter to
 * feed(), and stopped_ makes it final. The owner feeds bytes until false comes back and calls
 * finish() when the stream ends.
 */
#include "mcp/sse_event_reader.h"

namespace tolva {

bool SSEEventReader::feed(QByteArrayView bytes) {
    if (stopped_) {
        return false;
    }
    const SSELineSplitter::Outcome outcome =
        lines_.feed(bytes, [this](QByteArrayView text) { return line(text); });
    if (outcome == SSELineSplitter::Outcome::lineTooLong) {
        overflowed_ = true;
    }
    // The handler may have set stopped_ during the feed, so the old value is kept in the sum.
    stopped_ = stopped_ || overflowed_ || outcome != SSELineSplitter::Outcome::more;
    return !stopped_;
}

void SSEEventReader::finish() {
    if (stopped_) {
        return;
    }
    lines_.finish([this](QByteArrayView text) { return line(text); });
    if (!stopped_) {
        dispatch();
    }
}

bool SSEEventReader::line(QByteArrayView text) {
    if (text.isEmpty()) {
        return dispatch();
    }
    if (text.startsWith(':')) {
        return true;
    }
    const qsizetype colon = text.indexOf(':');
    const QByteArrayView field = colon < 0 ? text : text.first(colon);
    QByteArrayView value = colon < 0 ? QByteArrayView() : text.sliced(colon + 1);
    if (value.startsWith(' ')) {
        value = value.sliced(1);
    }
    if (field == "data") {
        // Tested before appending, with one byte counted for the joining line feed.
        if (event_.data.size() + value.size() + 1 > kMaxEventBytes) {
            overflowed_ = true;
            stopped_ = true;
            return false;
        }
        // Asks hasData_, not whether the data is empty: an empty "data:" line followed by "data:
        // a" must give "\na".
        if (hasData_) {
            event_.data.append('\n');
        }
        event_.data.append(value);
        hasData_ = true;
    } else if (field == "event") {
        event_.type = value.toByteArray();
    } else if (field == "id") {
        event_.id = value.toByteArray();
    } else if (field == "retry") {
        bool ok = false;
        const int milliseconds = value.toByteArray().toInt(&ok);
        if (ok && milliseconds >= 0) {
            event_.retryMilliseconds = milliseconds;
        }
    }
    return true;
}

bool SSEEventReader::dispatch() {
    // Both are reset before the handler runs, so the next event inherits nothing.
    SSEEvent event = std::exchange(event_, SSEEvent{});
    const bool hadData = std::exchange(hasData_, false);
    if (!hadData && !event.id && !event.retryMilliseconds) {
        return true;
    }
    if (event.type.isEmpty()) {
        event.type = QByteArrayLiteral("message");
    }
    if (!hadData) {
        // An id or a retry alone still reaches the stream's owner, with no data.
        event.type.clear();
    }
    if (!onEvent_(std::move(event))) {
        stopped_ = true;
        return false;
    }
    return true;
}

} // namespace tolva
