/*
 * Finds conversations by the beginnings of their words. An entry's words arrive as one
 * NUL-separated string; add() gives each word an id and notes the entry's slot in that word's
 * posting list. A search looks up the words a prefix starts in a sorted list of ids, marks the
 * slots in their postings, and keeps the slots marked for all words asked. The sorted list is
 * rebuilt by the first query after a new word, so a run of additions costs no sorting. Title and
 * description stay packed in the slot until hits() reads them.
 */
#include "platform/conversation_search_index.h"

#include "platform/spotlight_indexer.h"

#include <QChar>
#include <algorithm>
#include <numeric>

namespace tolva {

namespace {

// isWordCharacter() refuses NUL, so the mark cannot be mistaken for part of a word.
constexpr QChar kWordEnd = u'\0';

// Shorter than this, a shown block is kept as it is: compression would win
// little on a title alone.
constexpr qsizetype kCompressFrom = 96;

// Non-spacing marks count as well, so an accent written as a separate character does not cut its
// word in two. An underscore or a hyphen does: "foo_bar" is two words.
bool isWordCharacter(char32_t c) {
    if (c < 0x80) {
        return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z');
    }
    return QChar::isLetterOrNumber(c) || QChar::category(c) == QChar::Mark_NonSpacing;
}

// Calls `take` with each word of `text`: folded once, then cut.
template<typename Take> void forEachWord(const QString& text, Take take) {
    // The views passed to `take` point into this local string, so `take` must copy what it wants
    // to keep.
    const QString folded = text.toCaseFolded();
    const QStringView all(folded);
    qsizetype start = -1;
    for (qsizetype i = 0; i < all.size();) {
        char32_t c = all[i].unicode();
        qsizetype width = 1;
        // Characters beyond the 16-bit range take two units and must be judged as one; a lone half
        // is no letter and ends the word.
        if (QChar::isHighSurrogate(c) && i + 1 < all.size() && all[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(all[i], all[i + 1]);
            width = 2;
        }
        if (isWordCharacter(c)) {
            if (start < 0) {
                start = i;
            }
        } else if (start >= 0) {
            take(all.sliced(start, i - start));
            start = -1;
        }
        i += width;
    }
    if (start >= 0) {
        take(all.sliced(start));
    }
}

} // namespace

QStringList ConversationSearchIndex::wordsOf(const QString& text) {
    QStringList words;
    forEachWord(text, [&words](QStringView word) { words.append(word.toString()); });
    return words;
}

ConversationSearchEntry ConversationSearchEntry::of(const Conversation& conversation) {
    // A hit shows what the searchable item would: the title and the preview.
    ConversationSearchEntry entry{conversation.id,
                                  conversation.title,
                                  SpotlightIndexer::conversationPreview(conversation),
                                  conversation.updatedAt.toDateTime(),
                                  {}};
    // Every word one after the other in one string, then each kept once: the
    // entries of a whole history are read on many threads at once, and a
    // string for each word would leave those threads' heaps strewn with small
    // blocks.
    QString said;
    // Place and length in `said`, not views: `said` may move its text as it grows, which would
    // leave earlier views dangling.
    std::vector<std::pair<qsizetype, qsizetype>> words;
    const auto take = [&said, &words](QStringView word) {
        words.emplace_back(said.size(), word.size());
        said += word;
    };
    forEachWord(conversation.title, take);
    // What the two sides wrote; tool output is the project's, not the conversation's.
    for (const Message& message : conversation.messages) {
        if (message.role == Message::Role::user || message.role == Message::Role::assistant) {
            forEachWord(message.content, take);
        }
    }
    const auto text = [&said](const std::pair<qsizetype, qsizetype>& word) {
        return QStringView(said).sliced(word.first, word.second);
    };
    // Sorting brings equal words together, which std::unique needs. "Deploy the deploy" ends up as
    // "deploy" and "the", each with its mark.
    std::sort(words.begin(), words.end(),
              [&text](const auto& a, const auto& b) { return text(a) < text(b); });
    words.erase(std::unique(words.begin(), words.end(),
                            [&text](const auto& a, const auto& b) { return text(a) == text(b); }),
                words.end());
    qsizetype length = 0;
    for (const auto& word : words) {
        length += word.second + 1;
    }
    entry.words.reserve(length);
    for (const auto& word : words) {
        entry.words += text(word);
        entry.words += kWordEnd;
    }
    return entry;
}

// The view points into wordText_ and holds until a new word is added there.
QStringView ConversationSearchIndex::word(WordId id) const {
    const quint32 start = wordStarts_[id];
    return {wordText_.data() + start, qsizetype(wordStarts_[id + 1] - start)};
}

// Gives the id of `text`, adding the word if it is new. `text` must not point into wordText_,
// which grows here.
ConversationSearchIndex::WordId ConversationSearchIndex::wordId(QStringView text) {
    const size_t words = wordStarts_.size() - 1;
    // Kept at most half full, so a probe ends soon.
    if (2 * (words + 1) > wordTable_.size()) {
        // The length starts at 64 and doubles, so it stays a power of two and `& (size - 1)` wraps
        // a place around. With 32 words held, 2 * 33 exceeds 64 and the table grows to 128.
        std::vector<WordId> grown(std::max<size_t>(64, 2 * wordTable_.size()), kNoWord);
        for (WordId id = 0; id < WordId(words); ++id) {
            size_t at = qHash(word(id)) & (grown.size() - 1);
            // The words are distinct, so putting them back needs a free place and no comparison.
            while (grown[at] != kNoWord) {
                at = (at + 1) & (grown.size() - 1);
            }
            grown[at] = id;
        }
        wordTable_ = std::move(grown);
    }
    size_t at = qHash(text) & (wordTable_.size() - 1);
    // Steps on from the hashed place until it meets the word or an empty place; the empty place is
    // where the new word goes. Free places remain by the growth above, so the loop ends.
    for (; wordTable_[at] != kNoWord; at = (at + 1) & (wordTable_.size() - 1)) {
        if (word(wordTable_[at]) == text) {
            return wordTable_[at];
        }
    }
    const auto id = WordId(words);
    wordTable_[at] = id;
    wordText_.insert(wordText_.end(), text.utf16(), text.utf16() + text.size());
    wordStarts_.push_back(quint32(wordText_.size()));
    // Grows in step with wordStarts_, so a word's id is also its index here.
    postings_.emplace_back();
    sortedWordsStale_ = true;
    return id;
}

// Walks the posting lists of all words, so its cost grows with the vocabulary. Afterwards no list
// names the slot, which keeps the blank slot out of searches until add() uses it again.
void ConversationSearchIndex::unlink(qsizetype slot) {
    Slot& held = slots_[size_t(slot)];
    // A word's list holds a slot at most once.
    for (std::vector<SlotId>& holders : postings_) {
        if (const auto found = std::find(holders.begin(), holders.end(), SlotId(slot));
            found != holders.end()) {
            holders.erase(found);
        }
    }
    // Needs the id, so it comes before the slot is blanked.
    entries_.remove(held.id);
    held = Slot{};
    freeSlots_.push_back(slot);
}

// Expects an id that is not indexed yet, which replace() sees to. Otherwise the old slot would
// stay in the postings and be found beside the new one.
void ConversationSearchIndex::add(ConversationSearchEntry entry) {
    qsizetype slot = qsizetype(slots_.size());
    if (!freeSlots_.empty()) {
        slot = freeSlots_.back();
        freeSlots_.pop_back();
    } else {
        slots_.emplace_back();
    }
    const QStringView said(entry.words);
    for (qsizetype start = 0, end = 0; start < said.size(); start = end + 1) {
        // Relies on the mark after the last word too: without it no end would be found.
        end = said.indexOf(kWordEnd, start);
        const WordId id = wordId(said.sliced(start, end - start));
        // Taken after wordId(), which may grow postings_ and move the lists.
        std::vector<SlotId>& holders = postings_[id];
        // Each word once: a word met before in this entry has this slot last already.
        if (holders.empty() || holders.back() != SlotId(slot)) {
            holders.push_back(SlotId(slot));
        }
    }
    // Measured in UTF-8 bytes, as hits() cuts the block by bytes: a title of "é" counts 2.
    const QByteArray title = entry.title.toUtf8();
    QByteArray shown = title + entry.description.toUtf8();
    const bool compress = shown.size() >= kCompressFrom;
    if (compress) {
        shown = qCompress(shown);
        // Made for the bound of what it might need, not what it holds.
        shown.squeeze();
    }
    entries_.insert(entry.id, slot);
    slots_[size_t(slot)] = Slot{.id = entry.id,
                                .updatedAt = entry.updatedAt.toMSecsSinceEpoch(),
                                .shown = std::move(shown),
                                .titleLength = quint32(title.size()),
                                .compressed = compress};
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

void ConversationSearchIndex::clear(qsizetype expected) {
    slots_.clear();
    freeSlots_.clear();
    entries_.clear();
    wordText_.clear();
    // The leading 0 must stay: the number of words is taken as the size less one, and word 0
    // starts there.
    wordStarts_.assign(1, 0);
    wordTable_.clear();
    postings_.clear();
    sortedWords_.clear();
    slots_.reserve(size_t(expected));
    entries_.reserve(expected);
    sortedWordsStale_ = true;
}

void ConversationSearchIndex::squeeze() {
    // Grown one slot at a time, the lists of the common words would keep up to
    // twice the room they need.
    for (std::vector<SlotId>& holders : postings_) {
        holders.shrink_to_fit();
    }
    postings_.shrink_to_fit();
    wordText_.shrink_to_fit();
    wordStarts_.shrink_to_fit();
}

void ConversationSearchIndex::reset(QList<ConversationSearchEntry> entries) {
    clear(entries.size());
    // A list naming one conversation twice keeps the last.
    for (ConversationSearchEntry& entry : entries) {
        replace(std::move(entry));
    }
    squeeze();
}

// In sorted order the words with a common prefix are neighbours, so the walk starts at the first
// word not below `prefix` and stops at the first that does not start with it. For "dep" among
// "dense", "dep", "deploy" and "desk" it visits "dep" and "deploy".
ConversationSearchIndex::Marks ConversationSearchIndex::holding(const QString& prefix) const {
    if (sortedWordsStale_) {
        sortedWords_.resize(wordStarts_.size() - 1);
        std::iota(sortedWords_.begin(), sortedWords_.end(), WordId(0));
        std::sort(sortedWords_.begin(), sortedWords_.end(),
                  [this](WordId a, WordId b) { return word(a) < word(b); });
        sortedWordsStale_ = false;
    }
    Marks marks(slots_.size(), 0);
    for (auto at = std::lower_bound(sortedWords_.begin(), sortedWords_.end(), prefix,
                                    [this](WordId id, const QString& wanted) { return word(id) < wanted; });
         at != sortedWords_.end() && word(*at).startsWith(prefix); ++at) {
        for (const SlotId slot : postings_[*at]) {
            marks[slot] = 1;
        }
    }
    return marks;
}

// A term may hold several words: "foo-bar" asks for "foo" and "bar", which need not stand together
// in the conversation.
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
    // An empty list lets nothing through, unlike no list at all. Ids that are not indexed are
    // passed over.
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
            found.push_back(&slots_[slot]);
        }
    }
    // Equal times are settled by the id's text, so the order does not depend on which slots the
    // entries happen to hold.
    const auto newestFirst = [](const Slot* a, const Slot* b) {
        return a->updatedAt != b->updatedAt
                   ? a->updatedAt > b->updatedAt
                   : SpotlightIndexer::idText(a->id) < SpotlightIndexer::idText(b->id);
    };
    const auto shown = std::min<qsizetype>(qsizetype(found.size()), kMaxResults);
    // Orders just the part that is returned: of 250 matches, the newest 100 are sorted and the
    // rest left as they fall.
    std::partial_sort(found.begin(), found.begin() + shown, found.end(), newestFirst);
    QStringList ids;
    ids.reserve(shown);
    for (qsizetype i = 0; i < shown; ++i) {
        ids.append(SpotlightIndexer::idText(found[size_t(i)]->id));
    }
    return ids;
}

// Ids that are not indexed are left out, so the result may be shorter than `ids`; an id asked
// twice is answered twice.
QList<ConversationSearchHit> ConversationSearchIndex::hits(const QStringList& ids) const {
    QList<ConversationSearchHit> hits;
    for (const QString& id : ids) {
        if (const auto found = entries_.constFind(QUuid::fromString(id)); found != entries_.constEnd()) {
            const Slot& slot = slots_[size_t(*found)];
            // Must outlive `shown`, which is a view of it.
            const QByteArray unpacked = slot.compressed ? qUncompress(slot.shown) : slot.shown;
            const QByteArrayView shown(unpacked);
            hits.append({SpotlightIndexer::idText(slot.id), QString::fromUtf8(shown.first(slot.titleLength)),
                         QString::fromUtf8(shown.sliced(slot.titleLength))});
        }
    }
    return hits;
}

} // namespace tolva
