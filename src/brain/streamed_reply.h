#pragma once

#include "providers/event_stream.h"

#include <QCoroTask>
#include <QString>
#include <expected>

namespace tolva {

// The text of a side request's streamed answer, read to its end: every text
// event in arrival order, everything else ignored. A stream that fails gives its
// error, and what had arrived is dropped.
QCoro::Task<std::expected<QString, StreamError>> streamedReplyText(EventStream stream);

} // namespace tolva
