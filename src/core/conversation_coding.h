#pragma once

#include "core/conversation.h"
#include "core/json_coding.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

namespace tolva {

// The stored form of the chat records: one JSON object per record, keyed by field
// name. Optional fields with no value are left out; reading takes a missing or
// null optional key as none, ignores unknown keys and fails the whole value on the
// first missing required key, wrong type, unknown enumeration text or bad UUID.
// The conversations file, exports and imports all use this form.

QJsonObject encodeToolCall(const ToolCall& call);
QJsonObject encodeMessage(const Message& message);
QJsonObject encodeMessageThread(const MessageThread& thread);
QJsonObject encodeMessageBranch(const MessageBranch& branch);
QJsonObject encodeConversation(const Conversation& conversation);
QJsonArray encodeConversations(const QList<Conversation>& conversations);
// Compact UTF-8 JSON text of the list, as the conversations file holds it.
QByteArray encodeConversationsJson(const QList<Conversation>& conversations);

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
