#pragma once

#include "core/stored_conversation.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <expected>
#include <memory>
#include <vector>

namespace tolva {

// Finds the conversations of a conversations file without decoding their
// messages: one pass over the bytes that follows the JSON structure, keeps
// every field of each conversation but its messages, counts the messages and
// notes where each conversation and its messages lie.
//
// The file fails as a whole, as a full decode would, when it is not a JSON
// array of objects, when a conversation has no "messages" array or when its
// other fields do not decode. What may be wrong inside the messages shows only
// when they are decoded (decodeStoredConversation).
//
//   ConversationsFileIndex index(file);
//   file->scan([&](QByteArrayView piece) { index.feed(piece); });
//   auto conversations = index.finish();
class ConversationsFileIndex {
public:
    explicit ConversationsFileIndex(std::shared_ptr<const HeldFile> file);

    // The next bytes of the file, in order; nothing once a failure is found.
    void feed(QByteArrayView piece);
    // The conversations in file order, or why the file does not hold them.
    std::expected<QList<StoredConversation>, QString> finish();

    // The whole file held open, read in one pass.
    static std::expected<QList<StoredConversation>, QString> of(const std::shared_ptr<const HeldFile>& file);

private:
    // Where the next value at the top level or in the list may go.
    enum class ListPlace { beforeList, afterOpening, afterComma, afterElement, afterList };
    enum class MessagesPlace { outside, awaitingValue, inside };

    void fail(const QString& reason);
    // Consumes string bytes from `i`; the index after the closing quote, or the
    // piece's end when the string goes on.
    qsizetype scanString(QByteArrayView piece, qsizetype i);
    void structural(QByteArrayView piece, qsizetype i, char c);
    void open(qsizetype i, char bracket);
    void close(QByteArrayView piece, qsizetype i, char bracket);
    void valueStarts(QByteArrayView piece, qsizetype i);
    void keyEnded();
    void conversationEnded(qint64 end);
    qint64 at(qsizetype i) const { return base_ + i; }

    std::shared_ptr<const HeldFile> file_;
    QList<StoredConversation> conversations_;
    std::optional<QString> failure_;
    qint64 base_ = 0;
    // Bytes of a byte-order mark read at the start.
    qint64 bomMatched_ = 0;
    std::vector<char> open_;
    ListPlace list_ = ListPlace::beforeList;

    bool inString_ = false;
    // Backslashes right before the piece's start, inside a string.
    qsizetype carriedBackslashes_ = 0;

    // The conversation being read (depth 2 and below).
    qint64 conversationStart_ = 0;
    QByteArray header_;
    // Where the header's bytes resume in the current piece; -1 while they are skipped.
    qsizetype headerFrom_ = -1;
    bool expectKey_ = false;
    bool inKey_ = false;
    qsizetype keyFrom_ = 0;
    QByteArray key_;
    bool keyIsMessages_ = false;
    MessagesPlace messages_ = MessagesPlace::outside;
    qint64 messagesStart_ = 0;
    qint64 messagesEnd_ = 0;
    qsizetype messageCommas_ = 0;
    bool messagesHaveElement_ = false;
    qsizetype messageCount_ = 0;
};

} // namespace tolva
