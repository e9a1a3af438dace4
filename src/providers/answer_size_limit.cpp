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

std::optional<StreamEvent> AnswerSizeLimit::admit(StreamEvent event) {
    if (reached_) {
        return std::nullopt;
    }
    QString piece;
    if (const auto* text = event.asText()) {
        piece = text->text;
    } else if (const auto* thinking = event.asThinking()) {
        piece = thinking->text;
    } else {
        return event;
    }
    const qsizetype size = piece.size();
    take(piece);
    if (piece.size() == size) {
        return event;
    }
    if (piece.isEmpty()) {
        return std::nullopt;
    }
    return event.asText() ? StreamEvent::text(std::move(piece)) : StreamEvent::thinking(std::move(piece));
}

} // namespace tolva
