#include "platform/conversation_search_index.h"

#include "platform/spotlight_indexer.h"

#include <QChar>
#include <algorithm>
#include <numeric>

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
    // Here, where the conversation is read: a whole history's entries wait
    // together for the index, and a long conversation says the same words again
    // and again.
    entry.words.removeDuplicates();
    entry.words.squeeze();
    return entry;
}

ConversationSearchIndex::WordId ConversationSearchIndex::wordId(const QString& word) {
    if (const auto found = wordIds_.constFind(word); found != wordIds_.cend()) {
        return *found;
    }
    const auto id = WordId(words_.size());
    wordIds_.insert(word, id);
    words_.push_back(word);
    postings_.emplace_back();
    sortedWordsStale_ = true;
    return id;
}

void ConversationSearchIndex::unlink(qsizetype slot) {
    const Slot& held = *slots_[size_t(slot)];
    for (const WordId word : held.words) {
        std::erase(postings_[word], SlotId(slot));
    }
    entries_.remove(held.id);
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
    std::vector<WordId> words;
    words.reserve(size_t(entry.words.size()));
    for (const QString& word : std::as_const(entry.words)) {
        const WordId id = wordId(word);
        std::vector<SlotId>& holders = postings_[id];
        // Each word once: a word met before in this entry has this slot last already.
        if (!holders.empty() && holders.back() == SlotId(slot)) {
            continue;
        }
        holders.push_back(SlotId(slot));
        words.push_back(id);
    }
    words.shrink_to_fit();
    entries_.insert(entry.id, slot);
    slots_[size_t(slot)] = Slot{.id = entry.id,
                                .title = std::move(entry.title),
                                .description = entry.description.toUtf8(),
                                .updatedAt = entry.updatedAt,
                                .words = std::move(words)};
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
    words_.clear();
    wordIds_.clear();
    postings_.clear();
    sortedWords_.clear();
    slots_.reserve(size_t(entries.size()));
    entries_.reserve(entries.size());
    for (ConversationSearchEntry& entry : entries) {
        // A list naming one conversation twice keeps the last.
        if (entries_.contains(entry.id)) {
            remove(entry.id);
        }
        add(std::move(entry));
    }
    // Grown one slot at a time, the lists of the common words would keep up to
    // twice the room they need.
    for (std::vector<SlotId>& holders : postings_) {
        holders.shrink_to_fit();
    }
    sortedWordsStale_ = true;
}

ConversationSearchIndex::Marks ConversationSearchIndex::holding(const QString& prefix) const {
    if (sortedWordsStale_) {
        sortedWords_.resize(words_.size());
        std::iota(sortedWords_.begin(), sortedWords_.end(), WordId(0));
        std::sort(sortedWords_.begin(), sortedWords_.end(),
                  [this](WordId a, WordId b) { return words_[a] < words_[b]; });
        sortedWordsStale_ = false;
    }
    Marks marks(slots_.size(), 0);
    for (auto at =
             std::lower_bound(sortedWords_.begin(), sortedWords_.end(), prefix,
                              [this](WordId word, const QString& wanted) { return words_[word] < wanted; });
         at != sortedWords_.end() && words_[*at].startsWith(prefix); ++at) {
        for (const SlotId slot : postings_[*at]) {
            marks[slot] = 1;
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
        return a->updatedAt != b->updatedAt
                   ? a->updatedAt > b->updatedAt
                   : SpotlightIndexer::idText(a->id) < SpotlightIndexer::idText(b->id);
    };
    const auto shown = std::min<qsizetype>(qsizetype(found.size()), kMaxResults);
    std::partial_sort(found.begin(), found.begin() + shown, found.end(), newestFirst);
    QStringList ids;
    ids.reserve(shown);
    for (qsizetype i = 0; i < shown; ++i) {
        ids.append(SpotlightIndexer::idText(found[size_t(i)]->id));
    }
    return ids;
}

QList<ConversationSearchHit> ConversationSearchIndex::hits(const QStringList& ids) const {
    QList<ConversationSearchHit> hits;
    for (const QString& id : ids) {
        if (const auto found = entries_.constFind(QUuid::fromString(id)); found != entries_.constEnd()) {
            const Slot& slot = *slots_[size_t(*found)];
            hits.append({SpotlightIndexer::idText(slot.id), slot.title, QString::fromUtf8(slot.description)});
        }
    }
    return hits;
}

} // namespace tolva
