#pragma once

#include "providers/stream_error.h"
#include "providers/stream_event.h"

#include <QString>
#include <optional>

namespace tolva {

class UserDefaults;

// Bounds what one answer may grow to: its text and thinking together, in
// UTF-16 code units, the measure of the memory they take (a count of
// user-perceived characters would let a stream of combining marks grow without
// end). A piece that passes the limit is cut at it; what came before stays
// delivered, and the stream ends with answerTooLong.
class AnswerSizeLimit {
public:
    static constexpr qint64 kDefault = qint64(16) * 1024 * 1024;
    // The stored setting: a whole number of characters.
    inline static const QString kSettingKey = QStringLiteral("AnswerSizeLimit");

    // The setting when it holds a positive whole number, else the default.
    static qint64 fromSettings(const UserDefaults& defaults);

    explicit AnswerSizeLimit(qint64 limit = kDefault) : limit_(limit) {}

    // Whether `event` passes the limit, cut to it where it passes it: events
    // of other kinds pass whole until the limit is reached, and none passes
    // after.
    bool admit(StreamEvent& event);

    // A piece passed the limit: the answer is to end with error().
    bool reached() const { return reached_; }
    StreamError error() const { return ServiceError::answerTooLong(limit_); }
    qint64 limit() const { return limit_; }

private:
    // `text` cut to the room left; the room is used up when it does not fit.
    void take(QString& text);

    const qint64 limit_;
    qint64 used_ = 0;
    bool reached_ = false;
};

} // namespace tolva
