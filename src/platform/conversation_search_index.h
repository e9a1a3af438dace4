#pragma once

#include "core/conversation.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>
#include <vector>

namespace tolva {

// One conversation as the desktop's search finds and shows it: what its
// searchable item shows (the title, the preview of its first user messages, when
// it changed) and the words of its title and of what the user and the assistant
// wrote.
struct ConversationSearchEntry {
    QUuid id;
    QString title;
    QString description;
    QDateTime updatedAt;
    // Case-folded, each once, each followed by a NUL (which no word holds).
    QString words;

    static ConversationSearchEntry of(const Conversation& conversation);
};

// What a hit shows.
struct ConversationSearchHit {
    // The conversation id's canonical text.
    QString id;
    QString title;
    QString description;

    bool operator==(const ConversationSearchHit&) const = default;
};

// The conversations by the words they hold, for the desktop's search: a query
// finds those that hold every one of its words as the start of a word of theirs
// ("dep" finds "deployment"), in any case, newest first. Holds what it was given
// and stores nothing. Not thread-safe: one thread (or one serial worker) at a time.
class ConversationSearchIndex {
public:
    static constexpr qsizetype kMaxResults = 100;

    // The searchable words of a text: runs of letters and digits, case-folded.
    static QStringList wordsOf(const QString& text);

    void replace(ConversationSearchEntry entry);
    void remove(const QUuid& id);
    void reset(QList<ConversationSearchEntry> entries);
    // reset() in parts: clear() (room for `expected` entries), replace() each
    // entry, then squeeze(), which gives back the room grown meanwhile.
    void clear(qsizetype expected = 0);
    void squeeze();
    qsizetype size() const { return entries_.size(); }

    // The ids' texts of the conversations every term's words start words of,
    // newest first, at most kMaxResults; none for terms without a word. With
    // `within` (ids in any case), only those among it.
    QStringList search(const QStringList& terms,
                       const std::optional<QStringList>& within = std::nullopt) const;
    // The hits of the ids that are indexed, in the order asked (ids in any case).
    QList<ConversationSearchHit> hits(const QStringList& ids) const;

private:
    // Each distinct word is held once, in the text of words_; entries and
    // postings name it by its place there. Ten thousand conversations of the
    // same few hundred words then cost a few bytes a word each, not a string
    // apiece.
    //
    // What a slot keeps is made here, on the index's own thread, never shared
    // with what the entries were read into: those are read on many threads at
    // once, and a string kept from them would pin a page of each thread's heap
    // for as long as the index lives.
    using WordId = quint32;
    using SlotId = quint32;
    //
    // A slot does not list its words: a removal, which is rare next to the
    // queries, finds the slot in the postings instead, and a long history is
    // spared a second copy of every posting.
    struct Slot {
        QUuid id;
        // Newest first by this; milliseconds since the epoch.
        qint64 updatedAt = 0;
        // The title and then the description, UTF-8, in one block, compressed
        // when long (the description is up to three messages' beginnings):
        // read only to show a hit.
        QByteArray shown;
        quint32 titleLength = 0;
        bool compressed = false;
    };
    // One flag per slot.
    using Marks = std::vector<char>;
    // The slots holding a word that `prefix` starts.
    Marks holding(const QString& prefix) const;
    void add(ConversationSearchEntry entry);
    void unlink(qsizetype slot);
    WordId wordId(QStringView word);
    QStringView word(WordId id) const;

    std::vector<Slot> slots_;
    std::vector<qsizetype> freeSlots_;
    QHash<QUuid, qsizetype> entries_;
    // Every word's characters one after the other; word i runs from
    // wordStarts_[i] to wordStarts_[i + 1].
    std::vector<char16_t> wordText_;
    std::vector<quint32> wordStarts_{0};
    // The ids of the words by their text's hash: open addressing, a power of
    // two long, kNoWord where empty.
    static constexpr WordId kNoWord = ~WordId(0);
    std::vector<WordId> wordTable_;
    // Each word's slots, by its id; a word no entry holds any more keeps its id.
    std::vector<std::vector<SlotId>> postings_;
    // The ids of the words in their order, so those a prefix starts lie
    // together; sorted again at the first query after new words came.
    mutable std::vector<WordId> sortedWords_;
    mutable bool sortedWordsStale_ = false;
};

} // namespace tolva
