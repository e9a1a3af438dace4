#pragma once

#include "core/raw_enum.h"
#include "core/tool_outcome.h"
#include "os/date.h"

#include <QList>
#include <QString>
#include <QUuid>
#include <optional>
#include <string_view>
#include <utility>

namespace tolva {

// Records of the chat. Each is a plain value: copies share nothing, and records
// refer to one another only by identifier; nothing checks that a linked record
// exists.

// A tool call the model asked for inside an assistant message.
struct ToolCall {
    // As the model's stream gave it; a tool message answers it through toolCallId.
    QString id;
    QString name;
    // One JSON text, an object of named arguments.
    QString arguments;
    // The provider's opaque signature of the thinking that led to the call
    // (Gemini), sent back with the call exactly as it came.
    std::optional<QString> thoughtSignature;

    bool operator==(const ToolCall&) const = default;
};

// An image a tool returned, as the tool's server sent it: base64 text and its
// MIME type. Carried to the providers that take images in tool results; never
// written to the conversation file, whose tool text names it instead.
struct ImageAttachment {
    QString mimeType;
    QString base64Data;

    bool operator==(const ImageAttachment&) const = default;
    // The size of the bytes base64 text holds, from its length.
    static qint64 decodedSize(QStringView base64);
};

struct Message {
    enum class Role { user, assistant, system, tool };

    QUuid id;
    Role role = Role::user;
    // For a tool message, the tool's result text.
    QString content;
    Date timestamp;
    std::optional<QString> toolCallId;
    // An empty list is distinct from none.
    std::optional<QList<ToolCall>> toolCalls;
    std::optional<QUuid> parentMessageId;
    std::optional<QUuid> branchId;
    // None is the main line, which every thread shows.
    std::optional<QUuid> threadId;
    bool isBranch = false;
    std::optional<QString> branchName;
    QList<QUuid> children;
    // On an assistant message: the provider's opaque signature of the thinking
    // behind its text (Gemini), sent back with that text exactly as it came.
    std::optional<QString> thoughtSignature;
    // On a tool message of a running agent: the images of its result, for the
    // requests of that run. Not stored; the content names each one.
    QList<ImageAttachment> images;
    // For a tool message: how the call ended. None on messages stored before it
    // was kept, whose views judge by the text.
    std::optional<ToolOutcome> toolOutcome;

    bool operator==(const Message&) const = default;

    // A fresh message: new id, the given fields, no links.
    static Message make(Role role, QString content, std::optional<QString> toolCallId = {},
                        std::optional<QList<ToolCall>> toolCalls = {}, Date now = Date::now());
};

// Sorts by timestamp, messages of the same time in the order given. A list
// already in order is not touched, and so still shares its messages with the
// list it was copied from.
void sortByTimestamp(QList<Message>& messages);

// A named thread of a conversation, rooted at one message.
struct MessageThread {
    QUuid id;
    std::optional<QString> name;
    QUuid rootMessageId;
    Date createdAt;
    Date updatedAt;
    bool isActive = true;
    std::optional<QString> color;

    bool operator==(const MessageThread&) const = default;

    static MessageThread make(QUuid rootMessageId, std::optional<QString> name, Date now = Date::now());
};

// A named alternative continuation from a branch-point message.
struct MessageBranch {
    QUuid id;
    QString name;
    QUuid parentMessageId;
    QUuid branchPointMessageId;
    Date createdAt;
    bool isActive = true;

    bool operator==(const MessageBranch&) const = default;

    // Both message links are the message the branch starts from.
    static MessageBranch make(QUuid fromMessageId, QString name, Date now = Date::now());
};

struct Conversation {
    enum class ConversationViewMode { linear, threaded, branched };

    QUuid id;
    QString title;
    QList<Message> messages;
    Date createdAt;
    // The conversation list sorts on it, newest first.
    Date updatedAt;
    QList<MessageThread> threads;
    QList<MessageBranch> branches;
    // None shows the whole conversation.
    std::optional<QUuid> activeThreadId;
    ConversationViewMode viewMode = ConversationViewMode::linear;

    bool operator==(const Conversation&) const = default;

    // A fresh, empty conversation shown linearly.
    static Conversation make(QString title, Date now = Date::now());

    // Titles, threads and branches (conversation_threads.cpp). They change this
    // value only; saving is the caller's business.

    // Titles longer than this many user-perceived characters are cut and get "…".
    static constexpr qsizetype kTitleLength = 40;

    // Retitles from the first user message, replacing whatever title there was;
    // leaves everything else, updatedAt included, as it is. No user message, no change.
    void updateTitle();

    // With no active thread, the messages as stored. Otherwise the active thread's
    // messages and the main line (no thread), sorted stably by timestamp.
    QList<Message> getActiveThreadMessages() const;

    // Starts an active thread at the message and moves the message and all its
    // descendants into it. None, and no change, when the message is not here.
    std::optional<QUuid> createThread(QUuid fromMessageId, std::optional<QString> name,
                                      Date now = Date::now());

    // Records a branch at the message; no message and no thread changes. None, and
    // no change, when the message is not here.
    std::optional<QUuid> createBranch(QUuid fromMessageId, QString name, Date now = Date::now());

    // Sets the thread of the message and of every message that continues it
    // through parentMessageId links, also when the message itself is missing.
    // Links that loop back (an edited file) are walked once.
    void updateMessageAndDescendants(QUuid messageId, QUuid threadId);

    bool containsMessage(QUuid messageId) const;
};

template<> struct RawValues<Message::Role> {
    static constexpr std::pair<Message::Role, std::u16string_view> table[] = {
        {Message::Role::user, u"user"},
        {Message::Role::assistant, u"assistant"},
        {Message::Role::system, u"system"},
        {Message::Role::tool, u"tool"},
    };
};

template<> struct RawValues<Conversation::ConversationViewMode> {
    static constexpr std::pair<Conversation::ConversationViewMode, std::u16string_view> table[] = {
        {Conversation::ConversationViewMode::linear, u"linear"},
        {Conversation::ConversationViewMode::threaded, u"threaded"},
        {Conversation::ConversationViewMode::branched, u"branched"},
    };
};

} // namespace tolva
