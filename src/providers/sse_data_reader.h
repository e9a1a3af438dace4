#pragma once

#include "providers/answer_size_limit.h"
#include "providers/sse_line_splitter.h"
#include "providers/stream_parser.h"

#include <QByteArrayView>
#include <optional>

namespace tolva {

// Reads the body of one status-200 event stream as it arrives: cuts it into
// lines, hands the payload of every line that begins exactly with "data: " to the
// provider's parser and skips every other line (blank separators, comments,
// event names, "data:" without the space). Consecutive data lines are never
// joined. The reading ends at the parser's stop, at its error, at a line over the
// cap (invalidResponse), when the answer passes its size limit (answerTooLong,
// the piece that passed it cut at the limit) or when the caller says the data
// ran out.
class SSEDataReader {
public:
    enum class State { reading, ended };

    SSEDataReader(StreamParser& parser, StreamParser::Emit emit,
                  qsizetype maxLineLength = SSELineSplitter::defaultMaxLineLength,
                  qint64 answerLimit = AnswerSizeLimit::kDefault);
    // The emitter it hands the parser refers to the reader itself.
    SSEDataReader(const SSEDataReader&) = delete;
    SSEDataReader& operator=(const SSEDataReader&) = delete;

    // One read of the body; bytes after the end are ignored.
    State feed(QByteArrayView bytes);

    // The data ran out without a transport failure: the last unterminated line is
    // read and the parser has its say.
    void finish();

    State state() const { return state_; }
    // Once ended: how the stream ends, no value for a normal end.
    const std::optional<StreamError>& error() const { return error_; }

private:
    bool line(QByteArrayView line);
    void end(std::optional<StreamError> error);
    void settle(SSELineSplitter::Outcome outcome);

    StreamParser& parser_;
    StreamParser::Emit emit_;
    // What the parser emits passes the limit on its way to emit_.
    StreamParser::Emit limitedEmit_;
    AnswerSizeLimit limit_;
    SSELineSplitter splitter_;
    State state_ = State::reading;
    std::optional<StreamError> error_;
};

} // namespace tolva
