#pragma once

#include "core/conversation.h"
#include "core/conversations_file.h"
#include "core/listed_conversation.h"

#include <QList>
#include <QSet>
#include <QUuid>
#include <functional>
#include <optional>

namespace tolva {

// One conversation of a save as the save wrote it, known by its id and the
// revision it had when it was handed over.
struct WrittenConversation {
    QUuid id;
    quint64 revision = 0;
    ConversationsFile::Written written;
};

// The chat's conversations in the order of the sidebar. Each one is decoded
// only while something works with it; the rest are known by their fields and
// where the conversations file stores them. Every change stamps the
// conversation with a fresh revision, so that what a save wrote can be told
// from what changed while it was written.
class ConversationList {
public:
    using const_iterator = QList<ListedConversation>::const_iterator;

    // A conversation is stored from its first message on: a save leaves out one
    // without any, new or emptied again.
    static bool isStored(const ListedConversation& conversation) { return conversation.messageCount() > 0; }

    qsizetype size() const { return entries_.size(); }
    bool isEmpty() const { return entries_.isEmpty(); }
    const ListedConversation& at(qsizetype index) const { return entries_.at(index); }
    const ListedConversation& first() const { return entries_.first(); }
    const_iterator begin() const { return entries_.cbegin(); }
    const_iterator end() const { return entries_.cend(); }
    // The first position of a conversation with `id`.
    std::optional<qsizetype> indexOf(const QUuid& id) const;
    const ListedConversation* find(const QUuid& id) const;
    // Every conversation as it stands, for a save or a search on another thread
    // (cheap: the data is shared).
    const QList<ListedConversation>& snapshot() const { return entries_; }

    void assign(QList<ListedConversation> conversations);
    void assign(const QList<Conversation>& conversations);
    void prepend(Conversation conversation);
    void append(const QList<Conversation>& conversations);
    void append(QList<ListedConversation> conversations);
    // Removes every conversation with `id`; whether there was one.
    bool removeAll(const QUuid& id);

    // The conversation at `index` decoded, decoding it now on the calling
    // thread if it is not; null when its stored form does not decode (logged).
    // The chat keeps what it works with decoded, so this decodes only a
    // conversation that was let go too early.
    const Conversation* decodedAt(qsizetype index) const;
    // Applies `change` to the decoded conversation at `index`; false, and no
    // change, when it does not decode or `change` says it changed nothing.
    bool update(qsizetype index, const std::function<bool(Conversation&)>& change);
    // The conversation at `index` replaced as a whole.
    void replace(qsizetype index, Conversation conversation);
    void setTitle(qsizetype index, const QString& title);
    // A decode of `conversation`'s stored form made elsewhere, put in place when
    // it is still listed as it was; whether it was.
    bool installDecoded(const ListedConversation& decodedFrom, Conversation conversation);

    // What a save wrote: each conversation still listed takes its new place in
    // the file, current when it has not changed since; one the save left out
    // keeps no older place.
    void adoptWritten(const QList<WrittenConversation>& written);
    // Drops the decoded messages of every conversation whose stored form holds
    // them, except those in `kept`; how many messages were dropped.
    qsizetype releaseDecoded(const QSet<QUuid>& kept);

private:
    ListedConversation stamped(ListedConversation conversation);

    // Mutable for decodedAt(): decoding fills in what the stored form holds.
    mutable QList<ListedConversation> entries_;
    quint64 lastRevision_ = 0;
};

} // namespace tolva
