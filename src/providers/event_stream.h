#pragma once

#include "core/async_channel.h"
#include "providers/stream_error.h"
#include "providers/stream_event.h"

namespace tolva {

// A streamed model answer: text, tool-call pieces and a finish reason, ending
// normally or with a StreamError. It may end without a Done event.
using EventStream = AsyncChannel<StreamEvent, StreamError>;

// A stream that fails on its first read: the way every failure before sending
// (no model, no configuration, no key, bad address) reaches the consumer.
inline EventStream errorStream(StreamError error) {
    EventStream stream;
    stream.fail(std::move(error));
    return stream;
}

} // namespace tolva
