/*
 * Passes stream bytes through the line splitter to line(), which gives data payloads to the
 * parser, whose events go through the size limit before they reach the caller. Each way of ending
 * goes through end(), which sets state and error together.
 */
#include "providers/sse_data_reader.h"

#include <cstring>

namespace tolva {

namespace {

constexpr QByteArrayView kDataPrefix("data: ");

} // namespace

SSEDataReader::SSEDataReader(StreamParser& parser, StreamParser::Emit emit, qsizetype maxLineLength,
                             qint64 answerLimit)
    : parser_(parser), emit_(std::move(emit)), limitedEmit_([this](StreamEvent&& event) {
          // An event that is not admitted is dropped here without telling the parser; line() asks
          // the limit afterwards.
          if (limit_.admit(event)) {
              emit_(std::move(event));
          }
      }),
      limit_(answerLimit), splitter_(maxLineLength) {}

bool SSEDataReader::line(QByteArrayView line) {
    // Compared inline: every line of the stream passes here.
    if (line.size() < kDataPrefix.size() ||
        std::memcmp(line.data(), kDataPrefix.data(), size_t(kDataPrefix.size())) != 0) {
        return true;
    }
    auto step = parser_.payloadBytes(line.sliced(kDataPrefix.size()), limitedEmit_);
    // Asked before the parser's own result, so an answer over its limit is reported as such even
    // when the same payload also brought an error or a stop.
    if (limit_.reached()) {
        end(limit_.error());
        return false;
    }
    if (!step) {
        end(std::move(step.error()));
        return false;
    }
    if (*step == StreamParser::Step::stop) {
        end(parser_.finish());
        return false;
    }
    return true;
}

void SSEDataReader::end(std::optional<StreamError> error) {
    state_ = State::ended;
    error_ = std::move(error);
}

void SSEDataReader::settle(SSELineSplitter::Outcome outcome) {
    // A line may already have ended the reading; its error must not be overwritten.
    if (state_ == State::reading && outcome == SSELineSplitter::Outcome::lineTooLong) {
        end(ServiceError::invalidResponse());
    }
}

SSEDataReader::State SSEDataReader::feed(QByteArrayView bytes) {
    if (state_ == State::reading) {
        settle(splitter_.feed(bytes, [this](QByteArrayView l) { return line(l); }));
    }
    return state_;
}

void SSEDataReader::finish() {
    if (state_ != State::reading) {
        return;
    }
    settle(splitter_.finish([this](QByteArrayView l) { return line(l); }));
    // The last line may have ended the reading, in which case the parser is not asked to finish
    // again.
    if (state_ == State::reading) {
        end(parser_.finish());
    }
}

} // namespace tolva
