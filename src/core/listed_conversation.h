#pragma once

#include "core/conversation.h"
#include "core/stored_conversation.h"

#include <QString>
#include <QUuid>
#include <expected>
#include <functional>
#include <optional>

namespace tolva {

// One conversation of the chat's list. Every field but the messages is always
// at hand; the messages are decoded only while something works with them and
// otherwise stay where the conversations file stores them, so a long history
// costs memory only for what is open.
//
// A plain value: copies share the decoded data (implicitly) and the open file,
// and may go to another thread.
class ListedConversation {
public:
    // A conversation not stored yet: decoded, with no stored form.
    explicit ListedConversation(Conversation conversation);
    // As the conversations file stores it: not decoded.
    explicit ListedConversation(StoredConversation stored);

    const QUuid& id() const { return value_.id; }
    const QString& title() const { return value_.title; }
    Date createdAt() const { return value_.createdAt; }
    Date updatedAt() const { return value_.updatedAt; }
    qsizetype messageCount() const { return messageCount_; }

    // The conversation as listed: whole while decoded, else every field but the
    // messages. This is what the list operations take (they decode what they
    // need); what is shown from it besides the messages is always right.
    const Conversation& conversation() const { return value_; }
    // Every field, the messages left empty.
    Conversation header() const;
    bool isDecoded() const { return decoded_; }
    // The whole conversation while it is decoded, else null.
    const Conversation* decoded() const { return decoded_ ? &value_ : nullptr; }
    // The whole conversation: the decoded one, or the stored bytes read and
    // decoded now, on the calling thread.
    std::expected<Conversation, QString> load() const;

    // The stored form as it was read or last written. Current when decoding it
    // gives this conversation, so a save can copy its bytes as they are.
    const std::optional<StoredSpan>& stored() const { return stored_; }
    bool isStoredCurrent() const { return stored_ && storedCurrent_; }

    // The conversation changed: decoded from now on, the stored form out of date.
    void assign(Conversation conversation);
    // Applies `change` in place to the decoded conversation; whether it changed
    // anything (the stored form is then out of date). False when not decoded.
    bool update(const std::function<bool(Conversation&)>& change);
    // The decode of the stored form, which stays current.
    void installDecoded(Conversation conversation);
    // A change of the title alone, which needs no decoded messages.
    void setTitle(const QString& title);
    // After a save: where the conversation now lies, and whether those bytes hold
    // it as it is.
    void setStored(StoredSpan span, bool current);
    // Drops the decoded messages when the stored form holds them; whether it did.
    bool release();
    // Without a message nothing of the conversation needs its stored form: it is
    // held whole and lets go of the form, and with it of the file the form lies
    // in. Nothing changes while it has messages.
    void dropStoredFormWhenEmpty();

    // Stamped by the list that holds the conversation at each change, so what a
    // save wrote can be matched with the conversation as it is by then.
    quint64 revision() const { return revision_; }
    void setRevision(quint64 revision) { revision_ = revision; }

private:
    // The messages only while decoded_.
    Conversation value_;
    bool decoded_ = true;
    qsizetype messageCount_ = 0;
    std::optional<StoredSpan> stored_;
    bool storedCurrent_ = false;
    quint64 revision_ = 0;
};

} // namespace tolva
