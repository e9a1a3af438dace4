#include "platform/conversation_search_index.h"

#include "platform/spotlight_indexer.h"

#include <QChar>
#include <algorithm>

namespace tolva {

namespace {

bool isWordCharacter(char32_t c) {
    if (c < 0x80) {
        return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z');
    }
    return QChar::isLetterOrNumber(c) || QChar::category(c) == QChar::Mark_NonSpacing;
}

// Appends the words of `text` to `words`: folded once, then cut.
void appendWords(const QString& text, QStringList& words) {
    const QString folded = text.toCaseFolded();
    qsizetype start = -1;
    for (qsizetype i = 0; i < folded.size();) {
        char32_t c = folded[i].unicode();
        qsizetype width = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < folded.size() && folded[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(folded[i], folded[i + 1]);
            width = 2;
        }
        if (isWordCharacter(c)) {
            if (start < 0) {
                start = i;
            }
        } else if (start >= 0) {
            words.append(folded.sliced(start, i - start));
            start = -1;
        }
        i += width;
    }
    if (start >= 0) {
        words.append(folded.sliced(start));
    }
}

} // namespace

QStringList ConversationSearchIndex::wordsOf(const QString& text) {
    QStringList words;
    appendWords(text, words);
    return words;
}

ConversationSearchEntry ConversationSearchEntry::of(const Conversation& conversation) {
    // A hit shows what the searchable item would: the title and the preview.
    ConversationSearchEntry entry{conversation.id,
                                  conversation.title,
                                  SpotlightIndexer::conversationPreview(conversation),
                                  conversation.updatedAt.toDateTime(),
                                  {}};
    appendWords(conversation.title, entry.words);
    // What the two sides wrote; tool output is the project's, not the conversation's.
    for (const Message& message : conversation.messages) {
        if (message.role == Message::Role::user || message.role == Message::Role::assistant) {
            appendWords(message.content, entry.words);
        }
    }
    return entry;
}

void ConversationSearchIndex::unlink(qsizetype slot) {
    const Slot& held = *slots_[size_t(slot)];
    for (const QString& word : held.entry.words) {
        if (const auto found = postings_.find(word); found != postings_.end()) {
            std::erase(*found, slot);
            if (found->empty()) {
                postings_.erase(found);
                sortedWordsStale_ = true;
            }
        }
    }
    entries_.remove(held.entry.id);
    slots_[size_t(slot)].reset();
    freeSlots_.push_back(slot);
}

void ConversationSearchIndex::add(ConversationSearchEntry entry) {
    qsizetype slot = qsizetype(slots_.size());
    if (!freeSlots_.empty()) {
        slot = freeSlots_.back();
        freeSlots_.pop_back();
    } else {
        slots_.emplace_back();
    }
    // Each word once: a word met before in this entry has this slot last already.
    QStringList unique;
    unique.reserve(entry.words.size());
    for (QString& word : entry.words) {
        std::vector<qsizetype>& holders = postings_[word];
        if (!holders.empty() && holders.back() == slot) {
            continue;
        }
        sortedWordsStale_ = sortedWordsStale_ || holders.empty();
        holders.push_back(slot);
        unique.append(std::move(word));
    }
    entry.words = std::move(unique);
    const QString idText = SpotlightIndexer::idText(entry.id);
    entries_.insert(entry.id, slot);
    slots_[size_t(slot)] = Slot{std::move(entry), idText};
}

void ConversationSearchIndex::replace(ConversationSearchEntry entry) {
    remove(entry.id);
    add(std::move(entry));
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
    entries_.reserve(entries.size());
    // About as many words as a few dozen conversations hold between them.
    postings_.reserve(std::min<qsizetype>(entries.size() * 16, 1 << 20));
    for (ConversationSearchEntry& entry : entries) {
        // A list naming one conversation twice keeps the last.
        if (entries_.contains(entry.id)) {
            remove(entry.id);
        }
        add(std::move(entry));
    }
    sortedWordsStale_ = true;
}

ConversationSearchIndex::Marks ConversationSearchIndex::holding(const QString& prefix) const {
    if (sortedWordsStale_) {
        sortedWords_.assign(postings_.keyBegin(), postings_.keyEnd());
        std::sort(sortedWords_.begin(), sortedWords_.end());
        sortedWordsStale_ = false;
    }
    Marks marks(slots_.size(), 0);
    for (auto at = std::lower_bound(sortedWords_.begin(), sortedWords_.end(), prefix);
         at != sortedWords_.end() && at->startsWith(prefix); ++at) {
        for (const qsizetype slot : postings_.value(*at)) {
            marks[size_t(slot)] = 1;
        }
    }
    return marks;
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
    Marks matched = holding(words.first());
    for (qsizetype i = 1; i < words.size(); ++i) {
        const Marks next = holding(words[i]);
        for (size_t slot = 0; slot < matched.size(); ++slot) {
            matched[slot] &= next[slot];
        }
    }
    if (within) {
        Marks allowed(slots_.size(), 0);
        for (const QString& id : *within) {
            if (const auto found = entries_.constFind(QUuid::fromString(id)); found != entries_.constEnd()) {
                allowed[size_t(*found)] = 1;
            }
        }
        for (size_t slot = 0; slot < matched.size(); ++slot) {
            matched[slot] &= allowed[slot];
        }
    }
    std::vector<const Slot*> found;
    for (size_t slot = 0; slot < matched.size(); ++slot) {
        if (matched[slot]) {
            found.push_back(&*slots_[slot]);
        }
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
