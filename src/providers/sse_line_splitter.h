#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <utility>

namespace tolva {

// Cuts a byte stream into lines at LF, CR or CRLF, however the reads fall: a CRLF
// whose two bytes arrive in different reads is one terminator. It works on bytes
// because neither terminator byte occurs inside a UTF-8 sequence, so a character
// cut by a read boundary is whole again in its line. A line longer than the cap
// stops the splitting instead of growing the buffer without bound.
class SSELineSplitter {
public:
    // Tool arguments arrive inside single lines, and a whole file written by the
    // model can be one of them.
    static constexpr qsizetype defaultMaxLineLength = 8 * 1024 * 1024;

    enum class Outcome {
        more,        // every line so far was handed over; feed on
        stopped,     // the consumer asked to stop; later bytes are ignored
        lineTooLong, // a line passed the cap; later bytes are ignored
    };

    explicit SSELineSplitter(qsizetype maxLineLength = defaultMaxLineLength)
        : maxLineLength_(maxLineLength) {}

    // Calls `onLine(QByteArrayView line)` for every complete line, terminator cut
    // off; the view is valid only during the call. `onLine` returns false to stop.
    template<typename OnLine> Outcome feed(QByteArrayView bytes, OnLine&& onLine);

    // The stream ended: hands over a last line that had no terminator.
    template<typename OnLine> Outcome finish(OnLine&& onLine);

    Outcome outcome() const { return outcome_; }
    qsizetype maxLineLength() const { return maxLineLength_; }

private:
    // The first LF or CR from `at` on, else `end`: one pass over the bytes for
    // both, thirty-two or sixteen at a time where the processor can.
    static const char* lineEnd(const char* at, const char* end);

    // Adds the start of a line whose end has not arrived yet.
    bool keepPartial(const char* begin, const char* end);

    template<typename OnLine> bool emitLine(const char* begin, const char* end, OnLine& onLine);

    const qsizetype maxLineLength_;
    QByteArray pending_;
    bool skipLineFeed_ = false; // the last read ended in CR
    Outcome outcome_ = Outcome::more;
};

template<typename OnLine> bool SSELineSplitter::emitLine(const char* begin, const char* end, OnLine& onLine) {
    if (pending_.isEmpty()) {
        if (end - begin > maxLineLength_) {
            outcome_ = Outcome::lineTooLong;
            return false;
        }
        if (!onLine(QByteArrayView(begin, end - begin))) {
            outcome_ = Outcome::stopped;
            return false;
        }
        return true;
    }
    if (!keepPartial(begin, end)) {
        return false;
    }
    const bool goOn = onLine(QByteArrayView(pending_));
    pending_.clear();
    if (!goOn) {
        outcome_ = Outcome::stopped;
    }
    return goOn;
}

template<typename OnLine>
SSELineSplitter::Outcome SSELineSplitter::feed(QByteArrayView bytes, OnLine&& onLine) {
    if (outcome_ != Outcome::more || bytes.isEmpty()) {
        return outcome_;
    }
    const char* at = bytes.data();
    const char* const end = at + bytes.size();
    if (skipLineFeed_) {
        skipLineFeed_ = false;
        if (*at == '\n') {
            ++at;
        }
    }
    while (at < end) {
        // A blank line, every event's last, ends where it starts.
        const char* const terminator = *at == '\n' || *at == '\r' ? at : lineEnd(at, end);
        if (terminator == end) {
            keepPartial(at, end);
            return outcome_;
        }
        if (!emitLine(at, terminator, onLine)) {
            return outcome_;
        }
        at = terminator + 1;
        if (*terminator == '\r') {
            if (at == end) {
                skipLineFeed_ = true;
            } else if (*at == '\n') {
                ++at;
            }
        }
    }
    return outcome_;
}

template<typename OnLine> SSELineSplitter::Outcome SSELineSplitter::finish(OnLine&& onLine) {
    if (outcome_ == Outcome::more && !pending_.isEmpty()) {
        QByteArray last = std::exchange(pending_, QByteArray());
        if (!onLine(QByteArrayView(last))) {
            outcome_ = Outcome::stopped;
        }
    }
    return outcome_;
}

} // namespace tolva
