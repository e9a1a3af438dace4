#pragma once

#include "core/conversation.h"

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
    // Case-folded, each once.
    QStringList words;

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
    qsizetype size() const { return entries_.size(); }

    // The ids' texts of the conversations every term's words start words of,
    // newest first, at most kMaxResults; none for terms without a word. With
    // `within` (ids in any case), only those among it.
    QStringList search(const QStringList& terms,
                       const std::optional<QStringList>& within = std::nullopt) const;
    // The hits of the ids that are indexed, in the order asked (ids in any case).
    QList<ConversationSearchHit> hits(const QStringList& ids) const;

private:
    // Each distinct word is held once, in words_; entries and postings name it by
    // its place there. Ten thousand conversations of the same few hundred words
    // then cost a few bytes a word each, not a string apiece.
    using WordId = quint32;
    using SlotId = quint32;
    struct Slot {
        QUuid id;
        QString title;
        // UTF-8: read only to show a hit.
        QByteArray description;
        QDateTime updatedAt;
        std::vector<WordId> words;
    };
    // One flag per slot.
    using Marks = std::vector<char>;
    // The slots holding a word that `prefix` starts.
    Marks holding(const QString& prefix) const;
    void add(ConversationSearchEntry entry);
    void unlink(qsizetype slot);
    WordId wordId(const QString& word);

    std::vector<std::optional<Slot>> slots_;
    std::vector<qsizetype> freeSlots_;
    QHash<QUuid, qsizetype> entries_;
    std::vector<QString> words_;
    QHash<QString, WordId> wordIds_;
    // Each word's slots, by its id; a word no entry holds any more keeps its id.
    std::vector<std::vector<SlotId>> postings_;
    // The ids of the words in their order, so those a prefix starts lie
    // together; sorted again at the first query after new words came.
    mutable std::vector<WordId> sortedWords_;
    mutable bool sortedWordsStale_ = false;
};

} // namespace tolva
