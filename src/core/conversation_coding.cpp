#include "core/conversation_coding.h"

namespace tolva {

namespace {

// One spelling of each stored key, shared by both directions.
namespace key {
const QString id = QStringLiteral("id");
const QString name = QStringLiteral("name");
const QString arguments = QStringLiteral("arguments");
const QString role = QStringLiteral("role");
const QString content = QStringLiteral("content");
const QString timestamp = QStringLiteral("timestamp");
const QString toolCallId = QStringLiteral("toolCallId");
const QString toolCalls = QStringLiteral("toolCalls");
const QString parentMessageId = QStringLiteral("parentMessageId");
const QString branchId = QStringLiteral("branchId");
const QString threadId = QStringLiteral("threadId");
const QString isBranch = QStringLiteral("isBranch");
const QString branchName = QStringLiteral("branchName");
const QString children = QStringLiteral("children");
const QString rootMessageId = QStringLiteral("rootMessageId");
const QString createdAt = QStringLiteral("createdAt");
const QString updatedAt = QStringLiteral("updatedAt");
const QString isActive = QStringLiteral("isActive");
const QString color = QStringLiteral("color");
const QString branchPointMessageId = QStringLiteral("branchPointMessageId");
const QString title = QStringLiteral("title");
const QString messages = QStringLiteral("messages");
const QString threads = QStringLiteral("threads");
const QString branches = QStringLiteral("branches");
const QString activeThreadId = QStringLiteral("activeThreadId");
const QString viewMode = QStringLiteral("viewMode");
} // namespace key

QJsonArray encodeToolCalls(const QList<ToolCall>& calls) {
    return JsonEncode::array(calls, encodeToolCall);
}

} // namespace

QJsonObject encodeToolCall(const ToolCall& call) {
    return QJsonObject{
        {key::id, call.id},
        {key::name, call.name},
        {key::arguments, call.arguments},
    };
}

QJsonObject encodeMessage(const Message& message) {
    QJsonObject object{
        {key::id, JsonEncode::uuid(message.id)}, {key::role, rawValue(message.role)},
        {key::content, message.content},         {key::timestamp, JsonEncode::date(message.timestamp)},
        {key::isBranch, message.isBranch},       {key::children, JsonEncode::uuids(message.children)},
    };
    JsonEncode::insertIfPresent(object, key::toolCallId, message.toolCallId);
    JsonEncode::insertIfPresent(object, key::toolCalls, message.toolCalls, encodeToolCalls);
    JsonEncode::insertIfPresent(object, key::parentMessageId, message.parentMessageId, JsonEncode::uuid);
    JsonEncode::insertIfPresent(object, key::branchId, message.branchId, JsonEncode::uuid);
    JsonEncode::insertIfPresent(object, key::threadId, message.threadId, JsonEncode::uuid);
    JsonEncode::insertIfPresent(object, key::branchName, message.branchName);
    return object;
}

QJsonObject encodeMessageThread(const MessageThread& thread) {
    QJsonObject object{
        {key::id, JsonEncode::uuid(thread.id)},
        {key::rootMessageId, JsonEncode::uuid(thread.rootMessageId)},
        {key::createdAt, JsonEncode::date(thread.createdAt)},
        {key::updatedAt, JsonEncode::date(thread.updatedAt)},
        {key::isActive, thread.isActive},
    };
    JsonEncode::insertIfPresent(object, key::name, thread.name);
    JsonEncode::insertIfPresent(object, key::color, thread.color);
    return object;
}

QJsonObject encodeMessageBranch(const MessageBranch& branch) {
    return QJsonObject{
        {key::id, JsonEncode::uuid(branch.id)},
        {key::name, branch.name},
        {key::parentMessageId, JsonEncode::uuid(branch.parentMessageId)},
        {key::branchPointMessageId, JsonEncode::uuid(branch.branchPointMessageId)},
        {key::createdAt, JsonEncode::date(branch.createdAt)},
        {key::isActive, branch.isActive},
    };
}

QJsonObject encodeConversation(const Conversation& conversation) {
    QJsonObject object{
        {key::id, JsonEncode::uuid(conversation.id)},
        {key::title, conversation.title},
        {key::messages, JsonEncode::array(conversation.messages, encodeMessage)},
        {key::createdAt, JsonEncode::date(conversation.createdAt)},
        {key::updatedAt, JsonEncode::date(conversation.updatedAt)},
        {key::threads, JsonEncode::array(conversation.threads, encodeMessageThread)},
        {key::branches, JsonEncode::array(conversation.branches, encodeMessageBranch)},
        {key::viewMode, rawValue(conversation.viewMode)},
    };
    JsonEncode::insertIfPresent(object, key::activeThreadId, conversation.activeThreadId, JsonEncode::uuid);
    return object;
}

QJsonArray encodeConversations(const QList<Conversation>& conversations) {
    return JsonEncode::array(conversations, encodeConversation);
}

QByteArray encodeConversationsJson(const QList<Conversation>& conversations) {
    return JsonEncode::compact(encodeConversations(conversations));
}

Decoded<ToolCall> decodeToolCall(const QJsonValue& value, const QString& path) {
    JsonDecoder d(value, path);
    ToolCall call;
    call.id = d.string(key::id);
    call.name = d.string(key::name);
    call.arguments = d.string(key::arguments);
    return d.finish(std::move(call));
}

Decoded<Message> decodeMessage(const QJsonValue& value, const QString& path) {
    JsonDecoder d(value, path);
    Message message;
    message.id = d.uuid(key::id);
    message.role = d.enumeration<Message::Role>(key::role);
    message.content = d.string(key::content);
    message.timestamp = d.date(key::timestamp);
    message.toolCallId = d.optionalString(key::toolCallId);
    message.toolCalls = d.optionalArray<ToolCall>(key::toolCalls, decodeToolCall);
    message.parentMessageId = d.optionalUuid(key::parentMessageId);
    message.branchId = d.optionalUuid(key::branchId);
    message.threadId = d.optionalUuid(key::threadId);
    message.isBranch = d.boolean(key::isBranch);
    message.branchName = d.optionalString(key::branchName);
    message.children = d.uuidArray(key::children);
    return d.finish(std::move(message));
}

Decoded<MessageThread> decodeMessageThread(const QJsonValue& value, const QString& path) {
    JsonDecoder d(value, path);
    MessageThread thread;
    thread.id = d.uuid(key::id);
    thread.name = d.optionalString(key::name);
    thread.rootMessageId = d.uuid(key::rootMessageId);
    thread.createdAt = d.date(key::createdAt);
    thread.updatedAt = d.date(key::updatedAt);
    thread.isActive = d.boolean(key::isActive);
    thread.color = d.optionalString(key::color);
    return d.finish(std::move(thread));
}

Decoded<MessageBranch> decodeMessageBranch(const QJsonValue& value, const QString& path) {
    JsonDecoder d(value, path);
    MessageBranch branch;
    branch.id = d.uuid(key::id);
    branch.name = d.string(key::name);
    branch.parentMessageId = d.uuid(key::parentMessageId);
    branch.branchPointMessageId = d.uuid(key::branchPointMessageId);
    branch.createdAt = d.date(key::createdAt);
    branch.isActive = d.boolean(key::isActive);
    return d.finish(std::move(branch));
}

Decoded<Conversation> decodeConversation(const QJsonValue& value, const QString& path) {
    JsonDecoder d(value, path);
    Conversation conversation;
    conversation.id = d.uuid(key::id);
    conversation.title = d.string(key::title);
    conversation.messages = d.array<Message>(key::messages, decodeMessage);
    conversation.createdAt = d.date(key::createdAt);
    conversation.updatedAt = d.date(key::updatedAt);
    conversation.threads = d.array<MessageThread>(key::threads, decodeMessageThread);
    conversation.branches = d.array<MessageBranch>(key::branches, decodeMessageBranch);
    conversation.activeThreadId = d.optionalUuid(key::activeThreadId);
    conversation.viewMode = d.enumeration<Conversation::ConversationViewMode>(key::viewMode);
    return d.finish(std::move(conversation));
}

Decoded<QList<Conversation>> decodeConversations(const QJsonValue& value) {
    return decodeJsonArray<Conversation>(value, decodeConversation);
}

Decoded<QList<Conversation>> decodeConversationsJson(const QByteArray& bytes) {
    const auto parsed = parseJson(bytes);
    if (!parsed) {
        return std::unexpected(parsed.error());
    }
    return decodeConversations(*parsed);
}

} // namespace tolva
