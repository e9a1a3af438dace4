/*
 * Moves a conversation between a decoded state, with its messages in memory, and an undecoded one,
 * where only the stored span holds them. decoded_ tells which state applies, and storedCurrent_
 * whether the stored bytes still match value_. Edits clear the second flag and release() gives up
 * the messages only while it is set, so an unsaved change is not lost.
 */
#include "core/listed_conversation.h"

namespace tolva {

ListedConversation::ListedConversation(Conversation conversation)
    : value_(std::move(conversation)), decoded_(true), messageCount_(value_.messages.size()) {}

ListedConversation::ListedConversation(StoredConversation stored)
    : value_(std::move(stored.header)), decoded_(false), messageCount_(stored.messageCount),
      stored_(std::move(stored.span)), storedCurrent_(true) {
    value_.messages.clear();
}

Conversation ListedConversation::header() const {
    Conversation header = value_;
    header.messages.clear();
    return header;
}

std::expected<Conversation, QString> ListedConversation::load() const {
    if (decoded_) {
        return value_;
    }
    // stored_ has a value here: decoded_ turns false only in the constructor from a stored form
    // and in release(), which requires that form.
    auto conversation = decodeStoredConversation(*stored_);
    if (!conversation) {
        return conversation;
    }
    // A title changed since the conversation was stored is the one that counts.
    conversation->title = value_.title;
    return conversation;
}

void ListedConversation::assign(Conversation conversation) {
    value_ = std::move(conversation);
    decoded_ = true;
    messageCount_ = value_.messages.size();
    storedCurrent_ = false;
}

bool ListedConversation::update(const std::function<bool(Conversation&)>& change) {
    if (!decoded_ || !change(value_)) {
        return false;
    }
    messageCount_ = value_.messages.size();
    storedCurrent_ = false;
    return true;
}

void ListedConversation::installDecoded(Conversation conversation) {
    // assign() marks the stored form out of date, which a mere decode must not do, so the flag is
    // carried across the call.
    const bool current = storedCurrent_;
    assign(std::move(conversation));
    storedCurrent_ = current;
}

void ListedConversation::setTitle(const QString& title) {
    if (value_.title == title) {
        return;
    }
    value_.title = title;
    storedCurrent_ = false;
}

void ListedConversation::setStored(StoredSpan span, bool current) {
    stored_ = std::move(span);
    storedCurrent_ = current;
}

void ListedConversation::dropStoredFormWhenEmpty() {
    if (messageCount_ > 0) {
        return;
    }
    value_.messages.clear();
    // With a count of 0 there is nothing to decode, so the value is already whole without reading
    // the file.
    decoded_ = true;
    stored_.reset();
    storedCurrent_ = false;
}

bool ListedConversation::release() {
    if (!decoded_ || !isStoredCurrent()) {
        return false;
    }
    value_.messages = {};
    decoded_ = false;
    return true;
}

} // namespace tolva
