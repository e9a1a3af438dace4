/*
 * Holds the list and decides whether results that arrive late still fit it. Additions and changes
 * take their revision from one counter; a decode made elsewhere is accepted only under the id and
 * revision it started from, and a finished save marks a place as current under the same test.
 * Decoding and letting go of messages leave the revision alone, because the conversation itself
 * stays the same.
 */
#include "engine/conversation_list.h"

#include "core/uuid_text.h"
#include "os/tolva_logger.h"

#include <QHash>
#include <algorithm>

namespace tolva {

ListedConversation ConversationList::stamped(ListedConversation conversation) {
    conversation.setRevision(++lastRevision_);
    return conversation;
}

std::optional<qsizetype> ConversationList::indexOf(const QUuid& id) const {
    const auto found = std::find_if(entries_.cbegin(), entries_.cend(),
                                    [&](const ListedConversation& entry) { return entry.id() == id; });
    return found == entries_.cend() ? std::nullopt : std::optional(found - entries_.cbegin());
}

// Points into the list, so it holds only until the list changes next.
const ListedConversation* ConversationList::find(const QUuid& id) const {
    const auto index = indexOf(id);
    return index ? &entries_.at(*index) : nullptr;
}

void ConversationList::assign(QList<ListedConversation> conversations) {
    // The counter is not reset: a conversation listed again gets a higher revision than before, so
    // work begun on the old entry is not taken for current.
    entries_.clear();
    append(std::move(conversations));
}

void ConversationList::assign(const QList<Conversation>& conversations) {
    QList<ListedConversation> listed;
    listed.reserve(conversations.size());
    for (const Conversation& conversation : conversations) {
        listed.append(ListedConversation(conversation));
    }
    assign(std::move(listed));
}

void ConversationList::prepend(Conversation conversation) {
    entries_.prepend(stamped(ListedConversation(std::move(conversation))));
}

void ConversationList::append(const QList<Conversation>& conversations) {
    entries_.reserve(entries_.size() + conversations.size());
    for (const Conversation& conversation : conversations) {
        entries_.append(stamped(ListedConversation(conversation)));
    }
}

void ConversationList::append(QList<ListedConversation> conversations) {
    for (ListedConversation& conversation : conversations) {
        conversation.setRevision(++lastRevision_);
    }
    entries_.append(std::move(conversations));
}

bool ConversationList::removeAll(const QUuid& id) {
    return entries_.removeIf([&](const ListedConversation& entry) { return entry.id() == id; }) > 0;
}

const Conversation* ConversationList::decodedAt(qsizetype index) const {
    ListedConversation& entry = entries_[index];
    if (!entry.isDecoded()) {
        auto loaded = entry.load();
        if (!loaded) {
            qCCritical(TolvaLogger::persistence, "Failed to load conversations: conversation %s: %s",
                       qUtf8Printable(uuidText(entry.id())), qUtf8Printable(loaded.error()));
            return nullptr;
        }
        // No new revision: a save in progress still recognizes the entry as unchanged.
        entry.installDecoded(std::move(*loaded));
    }
    return entry.decoded();
}

bool ConversationList::update(qsizetype index, const std::function<bool(Conversation&)>& change) {
    if (!decodedAt(index)) {
        return false;
    }
    ListedConversation& entry = entries_[index];
    if (!entry.update(change)) {
        return false;
    }
    // Only after a real change; raised for nothing, it would make a save just written look
    // outdated.
    entry.setRevision(++lastRevision_);
    return true;
}

// Stamped without comparing, so an equal conversation counts as changed too.
void ConversationList::replace(qsizetype index, Conversation conversation) {
    ListedConversation& entry = entries_[index];
    entry.assign(std::move(conversation));
    entry.setRevision(++lastRevision_);
}

void ConversationList::setTitle(qsizetype index, const QString& title) {
    ListedConversation& entry = entries_[index];
    // The same title again keeps the revision, so the stored form still counts as current.
    if (entry.title() == title) {
        return;
    }
    entry.setTitle(title);
    entry.setRevision(++lastRevision_);
}

bool ConversationList::installDecoded(const ListedConversation& decodedFrom, Conversation conversation) {
    for (ListedConversation& entry : entries_) {
        // A decode begun at revision 5 is refused once a rename has raised the entry to 6;
        // decodeOnWorker() then starts over from what is listed.
        if (entry.id() == decodedFrom.id() && entry.revision() == decodedFrom.revision()) {
            // Messages already in place win and the second decode is dropped; the answer is still
            // true.
            if (!entry.isDecoded()) {
                entry.installDecoded(std::move(conversation));
            }
            return true;
        }
    }
    return false;
}

void ConversationList::adoptWritten(const QList<WrittenConversation>& written) {
    QHash<QUuid, qsizetype> positions;
    positions.reserve(entries_.size());
    // Walked from the back so that the first of several equal ids wins, as in indexOf(): for A, B,
    // A the position kept for A goes from 2 to 0.
    for (qsizetype i = entries_.size() - 1; i >= 0; --i) {
        positions.insert(entries_.at(i).id(), i);
    }
    for (const WrittenConversation& conversation : written) {
        if (!conversation.written.span) {
            continue;
        }
        const auto position = positions.constFind(conversation.id);
        if (position == positions.cend()) {
            continue;
        }
        ListedConversation& entry = entries_[*position];
        // Changed since: the new place still holds its messages when they were
        // not decoded, and a decoded one is written whole the next time anyway.
        const bool unchanged = entry.revision() == conversation.revision;
        entry.setStored(*conversation.written.span, unchanged && conversation.written.exact);
    }
    // Held on to, an older place would keep a replaced file open, and its disk
    // space taken, for as long as the conversation is listed.
    for (ListedConversation& entry : entries_) {
        if (!isStored(entry)) {
            entry.dropStoredFormWhenEmpty();
        }
    }
}

qsizetype ConversationList::releaseDecoded(const QSet<QUuid>& kept) {
    qsizetype dropped = 0;
    for (ListedConversation& entry : entries_) {
        // release() can refuse, and such an entry is not counted. A result of 0 tells
        // releaseIdleConversations() that there is no memory to give back.
        if (entry.isDecoded() && !kept.contains(entry.id()) && entry.release()) {
            dropped += entry.messageCount();
        }
    }
    return dropped;
}

} // namespace tolva
