#include "platform/conversation_search_index.h"

#include "platform/spotlight_indexer.h"

#include <QChar>
#include <algorithm>

namespace tolva {

namespace {

bool isWordCharacter(char32_t c) {
    return QChar::isLetterOrNumber(c) || QChar::category(c) == QChar::Mark_NonSpacing;
}

} // namespace

QStringList ConversationSearchIndex::wordsOf(const QString& text) {
    QStringList words;
    qsizetype start = -1;
    const auto end = [&](qsizetype at) {
        if (start >= 0) {
            words.append(text.sliced(start, at - start).toCaseFolded());
            start = -1;
        }
    };
    for (qsizetype i = 0; i < text.size();) {
        char32_t c = text[i].unicode();
        qsizetype width = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            width = 2;
        }
        if (isWordCharacter(c)) {
            if (start < 0) {
                start = i;
            }
        } else {
            end(i);
        }
        i += width;
    }
    end(text.size());
    return words;
}

ConversationSearchEntry ConversationSearchEntry::of(const Conversation& conversation) {
    // The item the desktop index would be handed gives what a hit shows.
    const SearchableItem item =
        SpotlightIndexer::makeSearchableItem(conversation, QDateTime::currentDateTimeUtc());
    ConversationSearchEntry entry{
        conversation.id, item.title, item.contentDescription, item.contentModificationDate, {}};
    QSet<QString> seen;
    const auto add = [&](const QString& text) {
        for (QString& word : ConversationSearchIndex::wordsOf(text)) {
            if (!seen.contains(word)) {
                seen.insert(word);
                entry.words.append(std::move(word));
            }
        }
    };
    add(item.title);
    // What the two sides wrote; tool output is the project's, not the conversation's.
    for (const Message& message : conversation.messages) {
        if (message.role == Message::Role::user || message.role == Message::Role::assistant) {
            add(message.content);
        }
    }
    return entry;
}

void ConversationSearchIndex::unlink(qsizetype slot) {
    const Slot& held = *slots_[size_t(slot)];
    for (const QString& word : held.entry.words) {
        if (const auto found = postings_.find(word); found != postings_.end()) {
            found->second.remove(slot);
            if (found->second.isEmpty()) {
                postings_.erase(found);
            }
        }
    }
    entries_.remove(held.entry.id);
    slots_[size_t(slot)].reset();
    freeSlots_.push_back(slot);
}

void ConversationSearchIndex::replace(ConversationSearchEntry entry) {
    remove(entry.id);
    qsizetype slot = qsizetype(slots_.size());
    if (!freeSlots_.empty()) {
        slot = freeSlots_.back();
        freeSlots_.pop_back();
    } else {
        slots_.emplace_back();
    }
    for (const QString& word : entry.words) {
        postings_[word].insert(slot);
    }
    const QString idText = SpotlightIndexer::idText(entry.id);
    entries_.insert(entry.id, slot);
    slots_[size_t(slot)] = Slot{std::move(entry), idText};
}

void ConversationSearchIndex::remove(const QUuid& id) {
    if (const auto found = entries_.constFind(id); found != entries_.constEnd()) {
        unlink(*found);
    }
}

void ConversationSearchIndex::reset(QList<ConversationSearchEntry> entries) {
    slots_.clear();
    freeSlots_.clear();
    entries_.clear();
    postings_.clear();
    slots_.reserve(size_t(entries.size()));
    for (ConversationSearchEntry& entry : entries) {
        replace(std::move(entry));
    }
}

QSet<qsizetype> ConversationSearchIndex::holding(const QString& prefix) const {
    QSet<qsizetype> slots;
    for (auto at = postings_.lower_bound(prefix); at != postings_.end() && at->first.startsWith(prefix);
         ++at) {
        slots.unite(at->second);
    }
    return slots;
}

QStringList ConversationSearchIndex::search(const QStringList& terms,
                                            const std::optional<QStringList>& within) const {
    QStringList words;
    for (const QString& term : terms) {
        words += wordsOf(term);
    }
    words.removeDuplicates();
    if (words.isEmpty()) {
        return {};
    }
    // The longest first: it holds the fewest, and each next set only narrows it.
    std::sort(words.begin(), words.end(),
              [](const QString& a, const QString& b) { return a.size() > b.size(); });
    QSet<qsizetype> matched = holding(words.first());
    for (qsizetype i = 1; i < words.size() && !matched.isEmpty(); ++i) {
        matched.intersect(holding(words[i]));
    }
    if (within) {
        QSet<qsizetype> allowed;
        for (const QString& id : *within) {
            if (const auto found = entries_.constFind(QUuid::fromString(id)); found != entries_.constEnd()) {
                allowed.insert(*found);
            }
        }
        matched.intersect(allowed);
    }
    std::vector<const Slot*> found;
    found.reserve(size_t(matched.size()));
    for (const qsizetype slot : std::as_const(matched)) {
        found.push_back(&*slots_[size_t(slot)]);
    }
    const auto newestFirst = [](const Slot* a, const Slot* b) {
        return a->entry.updatedAt != b->entry.updatedAt ? a->entry.updatedAt > b->entry.updatedAt
                                                        : a->idText < b->idText;
    };
    const auto shown = std::min<qsizetype>(qsizetype(found.size()), kMaxResults);
    std::partial_sort(found.begin(), found.begin() + shown, found.end(), newestFirst);
    QStringList ids;
    ids.reserve(shown);
    for (qsizetype i = 0; i < shown; ++i) {
        ids.append(found[size_t(i)]->idText);
    }
    return ids;
}

QList<ConversationSearchHit> ConversationSearchIndex::hits(const QStringList& ids) const {
    QList<ConversationSearchHit> hits;
    for (const QString& id : ids) {
        if (const auto found = entries_.constFind(QUuid::fromString(id)); found != entries_.constEnd()) {
            const Slot& slot = *slots_[size_t(*found)];
            hits.append({slot.idText, slot.entry.title, slot.entry.description});
        }
    }
    return hits;
}

} // namespace tolva
