/*
 * Spends one allowance of code units over an answer's text and thinking: admit() charges each
 * piece, and the first that does not fit goes through take(), which cuts it and closes the limit
 * for good.
 */
#include "providers/answer_size_limit.h"

#include "os/user_defaults.h"

namespace tolva {

qint64 AnswerSizeLimit::fromSettings(const UserDefaults& defaults) {
    const std::optional<qint64> stored = defaults.integer(kSettingKey);
    return stored && *stored > 0 ? *stored : kDefault;
}

void AnswerSizeLimit::take(QString& text) {
    const qint64 room = limit_ - used_;
    if (text.size() <= room) {
        used_ += text.size();
        return;
    }
    qsizetype cut = qsizetype(room);
    // Never half a surrogate pair.
    if (cut > 0 && text.at(cut - 1).isHighSurrogate()) {
        --cut;
    }
    text.truncate(cut);
    used_ = limit_;
    reached_ = true;
}

// With a limit of 10 and 8 used, a piece of 5 passes as its first 2. A piece that exactly fills
// the room does not set reached_; the next non-empty one does.
bool AnswerSizeLimit::admit(StreamEvent& event) {
    if (reached_) {
        return false;
    }
    const auto* text = event.asText();
    const auto* thinking = event.asThinking();
    if (text == nullptr && thinking == nullptr) {
        return true;
    }
    const QString& piece = text ? text->text : thinking->text;
    if (piece.size() <= limit_ - used_) {
        used_ += piece.size();
        return true;
    }
    QString cut = piece;
    take(cut);
    // Nothing fitted, as when one unit of room meets a surrogate pair; reached_ is set all the
    // same.
    if (cut.isEmpty()) {
        return false;
    }
    event = text ? StreamEvent::text(std::move(cut)) : StreamEvent::thinking(std::move(cut));
    return true;
}

} // namespace tolva
