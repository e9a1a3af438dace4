#pragma once

#include "core/conversation.h"
#include "core/json_coding.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <functional>

namespace tolva {

// The stored form of the chat records: one JSON object per record, keyed by field
// name in the records' declared order. Optional fields with no value are left
// out; reading takes a missing or null optional key as none, ignores unknown keys
// and fails the whole value on the first missing required key, wrong type,
// unknown enumeration text or bad UUID. The conversations file, exports and
// imports all use this form. Dates keep full double precision.

// Compact UTF-8 JSON text of the list, as the conversations file holds it. A
// date that is not a finite number has no JSON form; it is written as 0 (the
// reference date) and logged, so the file still loads.
QByteArray encodeConversationsJson(const QList<Conversation>& conversations);

// Takes each piece of the text in turn; false refuses it.
using PieceWriter = std::function<bool(QByteArrayView piece)>;
// The same text handed to `write` in pieces of about a megabyte as it is made, so
// a long list never sits in memory as one text. Stops at the first piece `write`
// refuses, and gives false.
bool writeConversationsJson(const QList<Conversation>& conversations, const PieceWriter& write);

// One conversation's compact text as the conversations file holds it, and where
// its "messages" value lies in that text. Dates that are not finite numbers are
// written as 0, as in the file, and counted.
struct StoredConversationText {
    QByteArray text;
    qsizetype messagesBegin = 0;
    qsizetype messagesEnd = 0;
    qsizetype nonFiniteDates = 0;
};
StoredConversationText encodeStoredConversation(const Conversation& conversation);
// The same with `storedMessages`, a "messages" value as a file stores it, written
// as it stands in place of the conversation's own (empty) messages: a conversation
// whose other fields changed keeps its messages undecoded.
StoredConversationText encodeStoredConversation(const Conversation& header, QByteArrayView storedMessages);

// One conversation as a JSON value, for callers that build on it. Here a date
// that is not a finite number is null, which no reader accepts as a date.
QJsonObject encodeConversation(const Conversation& conversation);

// `path` names the value in failure descriptions ("[0].messages[2]").
Decoded<ToolCall> decodeToolCall(const QJsonValue& value, const QString& path = {});
Decoded<Message> decodeMessage(const QJsonValue& value, const QString& path = {});
Decoded<MessageThread> decodeMessageThread(const QJsonValue& value, const QString& path = {});
Decoded<MessageBranch> decodeMessageBranch(const QJsonValue& value, const QString& path = {});
Decoded<Conversation> decodeConversation(const QJsonValue& value, const QString& path = {});
Decoded<QList<Conversation>> decodeConversations(const QJsonValue& value);
// Parses and decodes JSON text holding an array of conversations.
Decoded<QList<Conversation>> decodeConversationsJson(const QByteArray& bytes);

} // namespace tolva
