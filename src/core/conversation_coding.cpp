/*
 * Turns conversations into their stored JSON text and back. Encoding goes through
 * StoredFormWriter, which writes either one conversation into a single buffer or a whole list in
 * pieces handed to a callback; even the QJsonObject form is made by parsing that text. Decoding
 * works on parsed JSON values, with one JsonDecoder for each record, whose finish() gives the
 * result. Both directions share the key constants, so a new field needs a line in the writer and
 * one in the matching decoder.
 */
#include "core/conversation_coding.h"

#include "core/json_text_writer.h"
#include "core/uuid_text.h"
#include "os/tolva_logger.h"

#include <QJsonDocument>
#include <QUtf8StringView>
#include <cmath>
#include <optional>
#include <utility>

namespace tolva {

namespace {

// One spelling of each stored key, shared by both directions: the decoders read
// it as a QString, the text writer as UTF-8.
class Key {
public:
    // N counts the closing zero of the literal, so "id" has N = 3 and keeps 2 characters.
    template<qsizetype N>
    explicit Key(const char (&name)[N]) : utf8_(name, N - 1), text_(QString::fromLatin1(name, N - 1)) {}
    // Implicit, so a decoder call can take a Key where it expects a QString, with no new string
    // built for each read.
    operator const QString&() const { return text_; }
    QUtf8StringView utf8() const { return utf8_; }

private:
    // Points into the constructor's array without copying it, so that array must outlive the key,
    // as a string literal does.
    QUtf8StringView utf8_;
    QString text_;
};

namespace conversation_key {
// Several records share some of these keys, id and createdAt among them. A changed spelling
// changes each record that uses it, and text stored under the old spelling no longer matches.
const Key id("id");
const Key name("name");
const Key arguments("arguments");
const Key thoughtSignature("thoughtSignature");
const Key toolOutcome("toolOutcome");
const Key role("role");
const Key content("content");
const Key timestamp("timestamp");
const Key toolCallId("toolCallId");
const Key toolCalls("toolCalls");
const Key parentMessageId("parentMessageId");
const Key branchId("branchId");
const Key threadId("threadId");
const Key isBranch("isBranch");
const Key branchName("branchName");
const Key children("children");
const Key rootMessageId("rootMessageId");
const Key createdAt("createdAt");
const Key updatedAt("updatedAt");
const Key isActive("isActive");
const Key color("color");
const Key branchPointMessageId("branchPointMessageId");
const Key title("title");
const Key messages("messages");
const Key threads("threads");
const Key branches("branches");
const Key activeThreadId("activeThreadId");
const Key viewMode("viewMode");
} // namespace conversation_key

// The stored form as JSON text, keys in the records' declared order. Dates are
// the only numbers; one that is not finite has no JSON form and becomes what the
// policy says, so the JSON writer itself never fails.
class StoredFormWriter {
public:
    // What a NaN or infinite date becomes in the text. It is counted under either policy.
    enum class NonFiniteDate {
        // The reference date: the text stays a readable file.
        asReferenceDate,
        // null, which no reader takes for a date: the caller can tell.
        asNull,
    };

    explicit StoredFormWriter(NonFiniteDate policy) : policy_(policy) {}

    // Hands the text on whenever whole conversations fill a piece, so the buffer
    // holds about one piece and one conversation. False once `write` refuses one.
    bool conversations(const QList<Conversation>& conversations, const PieceWriter& write) {
        // The brackets go through the same buffer as the conversations, so an empty list still
        // hands on one piece, the empty array.
        json_.beginArray();
        for (const Conversation& conversation : conversations) {
            this->conversation(conversation);
            // Tested only between conversations, so a piece is never cut inside one but can be
            // larger than kPieceBytes. The array stays open in the writer while the buffer is
            // emptied, and only the pieces joined in order form a JSON text.
            if (json_.text().size() >= kPieceBytes && !handOn(write)) {
                return false;
            }
        }
        json_.endArray();
        // This piece may hold no more than the closing bracket, when the last conversation has
        // just filled a piece.
        return handOn(write);
    }

    // With `storedMessages`, that stored "messages" value is written as it stands
    // in place of the conversation's own messages.
    void conversation(const Conversation& conversation,
                      std::optional<QByteArrayView> storedMessages = std::nullopt) {
        // Kept for date(), which sees only a key and a value and could not tell which conversation
        // a bad date belongs to.
        current_ = conversation.id;
        json_.beginObject();
        uuid(conversation_key::id, conversation.id);
        string(conversation_key::title, conversation.title);
        json_.key(conversation_key::messages.utf8());
        // Taken after the key and before the value, as messagesEnd_ is taken before the next key,
        // so the range covers the value alone. For a list written as [] the two differ by 2.
        messagesBegin_ = json_.text().size();
        if (storedMessages) {
            // The caller must pass one complete JSON value. Dates inside it do not go through
            // date(), so they are neither replaced nor counted.
            json_.raw(*storedMessages);
        } else {
            array(conversation.messages, &StoredFormWriter::message);
        }
        messagesEnd_ = json_.text().size();
        date(conversation_key::createdAt, conversation.createdAt);
        date(conversation_key::updatedAt, conversation.updatedAt);
        json_.key(conversation_key::threads.utf8());
        array(conversation.threads, &StoredFormWriter::thread);
        json_.key(conversation_key::branches.utf8());
        array(conversation.branches, &StoredFormWriter::branch);
        optionalUuid(conversation_key::activeThreadId, conversation.activeThreadId);
        enumeration(conversation_key::viewMode, conversation.viewMode);
        json_.endObject();
    }

    // Covers everything this writer has written, since the count is never reset between
    // conversations.
    qsizetype nonFiniteDates() const { return nonFiniteDates_; }
    // Where the last conversation's "messages" value lies in the text.
    qsizetype messagesBegin() const { return messagesBegin_; }
    // Both offsets count from the start of the current buffer, so they mean nothing once handOn()
    // has emptied it.
    qsizetype messagesEnd() const { return messagesEnd_; }
    // The conversation that held the first of them.
    const QUuid& firstNonFiniteDateIn() const { return firstNonFiniteIn_; }

    // Ends the writing. If the JSON writer gives no text, a debug build stops at the assertion and
    // a release build returns an empty array.
    QByteArray take() {
        auto text = json_.take();
        Q_ASSERT(text);
        return text ? std::move(*text) : QByteArray();
    }

private:
    // 1 << 20 is 1,048,576 bytes, or 1 MiB.
    static constexpr qsizetype kPieceBytes = 1 << 20;

    // The piece is a view of the buffer that is emptied next, so `write` must copy or store the
    // bytes before it returns. The buffer is emptied even when the piece is refused.
    bool handOn(const PieceWriter& write) {
        const bool accepted = write(json_.text());
        json_.discardText();
        return accepted;
    }

    // Images have no key here, so a message that carried some comes back without them and no
    // longer equals the one written.
    void message(const Message& message) {
        json_.beginObject();
        uuid(conversation_key::id, message.id);
        enumeration(conversation_key::role, message.role);
        string(conversation_key::content, message.content);
        date(conversation_key::timestamp, message.timestamp);
        optionalString(conversation_key::toolCallId, message.toolCallId);
        // An empty list is written as [] and a missing one leaves the key out, which keeps the two
        // apart in the text.
        if (message.toolCalls) {
            json_.key(conversation_key::toolCalls.utf8());
            array(*message.toolCalls, &StoredFormWriter::toolCall);
        }
        optionalUuid(conversation_key::parentMessageId, message.parentMessageId);
        optionalUuid(conversation_key::branchId, message.branchId);
        optionalUuid(conversation_key::threadId, message.threadId);
        boolean(conversation_key::isBranch, message.isBranch);
        optionalString(conversation_key::branchName, message.branchName);
        json_.key(conversation_key::children.utf8());
        // The ids stand in the array without keys, so the element writer is uuidValue() and not
        // uuid().
        array(message.children, &StoredFormWriter::uuidValue);
        optionalString(conversation_key::thoughtSignature, message.thoughtSignature);
        if (message.toolOutcome) {
            enumeration(conversation_key::toolOutcome, *message.toolOutcome);
        }
        json_.endObject();
    }

    void toolCall(const ToolCall& call) {
        json_.beginObject();
        string(conversation_key::id, call.id);
        string(conversation_key::name, call.name);
        // The arguments are JSON already but are stored as a string, so their quotes are escaped:
        // {"a":1} becomes "{\"a\":1}". They come back as text and need a parse of their own.
        string(conversation_key::arguments, call.arguments);
        optionalString(conversation_key::thoughtSignature, call.thoughtSignature);
        json_.endObject();
    }

    void thread(const MessageThread& thread) {
        json_.beginObject();
        uuid(conversation_key::id, thread.id);
        optionalString(conversation_key::name, thread.name);
        uuid(conversation_key::rootMessageId, thread.rootMessageId);
        date(conversation_key::createdAt, thread.createdAt);
        date(conversation_key::updatedAt, thread.updatedAt);
        boolean(conversation_key::isActive, thread.isActive);
        optionalString(conversation_key::color, thread.color);
        json_.endObject();
    }

    void branch(const MessageBranch& branch) {
        json_.beginObject();
        uuid(conversation_key::id, branch.id);
        // Written even when empty, unlike a thread's name, which is optional and may be left out.
        string(conversation_key::name, branch.name);
        uuid(conversation_key::parentMessageId, branch.parentMessageId);
        uuid(conversation_key::branchPointMessageId, branch.branchPointMessageId);
        date(conversation_key::createdAt, branch.createdAt);
        boolean(conversation_key::isActive, branch.isActive);
        json_.endObject();
    }

    // The member pointer names the method that writes one element, so one loop serves both records
    // and bare ids. It writes no key: inside an object the caller must have written that first.
    template<typename T>
    void array(const QList<T>& values, void (StoredFormWriter::*writeElement)(const T&)) {
        json_.beginArray();
        for (const T& value : values) {
            (this->*writeElement)(value);
        }
        json_.endArray();
    }

    void string(const Key& name, const QString& text) {
        json_.key(name.utf8());
        json_.string(text);
    }

    // Left out when there is no value, never written as null.
    void optionalString(const Key& name, const std::optional<QString>& text) {
        if (text) {
            string(name, *text);
        }
    }

    void boolean(const Key& name, bool value) {
        json_.key(name.utf8());
        json_.boolean(value);
    }

    template<typename E> void enumeration(const Key& name, E value) {
        json_.key(name.utf8());
        // A linear search is enough for a table of a few cases, and the text is passed as a view
        // of the static table, with no QString built.
        for (const auto& [candidate, text] : RawValues<E>::table) {
            if (candidate == value) {
                json_.string(QStringView(text.data(), qsizetype(text.size())));
                return;
            }
        }
        // Not a case of the enumeration: as rawValue() gives it.
        Q_ASSERT(false);
        json_.string(QStringView());
    }

    void uuid(const Key& name, const QUuid& uuid) {
        json_.key(name.utf8());
        uuidValue(uuid);
    }

    void optionalUuid(const Key& name, const std::optional<QUuid>& uuid) {
        if (uuid) {
            this->uuid(name, *uuid);
        }
    }

    // uuidText()'s spelling, without a QString for each of the many UUIDs.
    void uuidValue(const QUuid& uuid) {
        // A UUID is spelled with 32 hex digits and 4 hyphens. That leaves no room for a closing
        // zero, so the length goes along as sizeof text.
        char text[36];
        writeUuidText(uuid, text);
        json_.string(QUtf8StringView(text, sizeof text));
    }

    // Dates are stored as seconds from the reference date, so the 0 written for a bad one is that
    // date itself.
    void date(const Key& name, Date date) {
        json_.key(name.utf8());
        const double seconds = date.referenceSeconds();
        if (std::isfinite(seconds)) {
            json_.number(seconds);
            return;
        }
        // The old count is 0 only at the first bad date, so the conversation's id is noted once
        // and later ones just raise the count.
        if (nonFiniteDates_++ == 0) {
            firstNonFiniteIn_ = current_;
        }
        if (policy_ == NonFiniteDate::asReferenceDate) {
            json_.integer(0);
        } else {
            json_.null();
        }
    }

    const NonFiniteDate policy_;
    JsonTextWriter json_;
    QUuid current_;
    QUuid firstNonFiniteIn_;
    qsizetype nonFiniteDates_ = 0;
    qsizetype messagesBegin_ = 0;
    qsizetype messagesEnd_ = 0;
};

// Serves both encodeStoredConversation() overloads. The view in `storedMessages` needs to stay
// valid only during the call, as its bytes are written into the new text.
StoredConversationText storedText(const Conversation& conversation,
                                  std::optional<QByteArrayView> storedMessages) {
    StoredFormWriter writer(StoredFormWriter::NonFiniteDate::asReferenceDate);
    writer.conversation(conversation, storedMessages);
    StoredConversationText stored;
    stored.messagesBegin = writer.messagesBegin();
    stored.messagesEnd = writer.messagesEnd();
    stored.nonFiniteDates = writer.nonFiniteDates();
    // Taken last, because it moves the text out of the writer. The offsets above fit this text
    // since a single conversation was written and no piece was discarded.
    stored.text = writer.take();
    return stored;
}

} // namespace

// Bad dates are stored as the reference date and only counted in the result. Nothing is logged
// here, so a caller that wants a warning must look at nonFiniteDates.
StoredConversationText encodeStoredConversation(const Conversation& conversation) {
    return storedText(conversation, std::nullopt);
}

// Saves encoding the messages again when only other fields have changed. The messages in `header`
// are ignored, and the part of an earlier text between messagesBegin and messagesEnd is a fitting
// `storedMessages`.
StoredConversationText encodeStoredConversation(const Conversation& header, QByteArrayView storedMessages) {
    return storedText(header, storedMessages);
}

// Parses the written text back, so the stored form is defined in one place, at the price of
// encoding and parsing once each. A date that is not finite appears as null in the object and
// cannot pass for a real one.
QJsonObject encodeConversation(const Conversation& conversation) {
    StoredFormWriter writer(StoredFormWriter::NonFiniteDate::asNull);
    writer.conversation(conversation);
    return QJsonDocument::fromJson(writer.take()).object();
}

// Returns false as soon as `write` refuses a piece. Pieces accepted before that are not taken
// back, so what the receiver then holds is an unfinished array.
bool writeConversationsJson(const QList<Conversation>& conversations, const PieceWriter& write) {
    StoredFormWriter writer(StoredFormWriter::NonFiniteDate::asReferenceDate);
    if (!writer.conversations(conversations, write)) {
        return false;
    }
    // One warning covers the whole list however many dates were bad, and it comes only after the
    // last piece has been accepted.
    if (writer.nonFiniteDates() > 0) {
        qCWarning(TolvaLogger::persistence,
                  "Saved %lld dates that were not finite numbers as the reference date, the first in "
                  "conversation %s",
                  static_cast<long long>(writer.nonFiniteDates()),
                  qUtf8Printable(uuidText(writer.firstNonFiniteDateIn())));
    }
    return true;
}

QByteArray encodeConversationsJson(const QList<Conversation>& conversations) {
    QByteArray text;
    // This receiver accepts each piece, so the call cannot return false and its result is not
    // looked at. The append copies the bytes before the writer empties its buffer.
    writeConversationsJson(conversations, [&text](QByteArrayView piece) {
        text.append(piece);
        return true;
    });
    return text;
}

Decoded<ToolCall> decodeToolCall(const QJsonValue& value, const QString& path) {
    // The getters below return plain values, so whether the record was read properly is known only
    // from finish(). The same holds for the other record decoders.
    JsonDecoder d(value, path);
    ToolCall call;
    call.id = d.string(conversation_key::id);
    call.name = d.string(conversation_key::name);
    call.arguments = d.string(conversation_key::arguments);
    call.thoughtSignature = d.optionalString(conversation_key::thoughtSignature);
    return d.finish(std::move(call));
}

Decoded<Message> decodeMessage(const QJsonValue& value, const QString& path) {
    JsonDecoder d(value, path);
    Message message;
    message.id = d.uuid(conversation_key::id);
    // Read as an enumeration by the decoder itself, unlike toolOutcome below, which is read as
    // text first so that an unknown name does not fail the message.
    message.role = d.enumeration<Message::Role>(conversation_key::role);
    message.content = d.string(conversation_key::content);
    message.timestamp = d.date(conversation_key::timestamp);
    message.toolCallId = d.optionalString(conversation_key::toolCallId);
    message.toolCalls = d.optionalArray<ToolCall>(conversation_key::toolCalls, decodeToolCall);
    message.parentMessageId = d.optionalUuid(conversation_key::parentMessageId);
    message.branchId = d.optionalUuid(conversation_key::branchId);
    message.threadId = d.optionalUuid(conversation_key::threadId);
    message.isBranch = d.boolean(conversation_key::isBranch);
    message.branchName = d.optionalString(conversation_key::branchName);
    message.children = d.uuidArray(conversation_key::children);
    message.thoughtSignature = d.optionalString(conversation_key::thoughtSignature);
    // An outcome this version does not know reads as none: the text rule judges it.
    if (const std::optional<QString> outcome = d.optionalString(conversation_key::toolOutcome)) {
        // An unknown outcome is lost when the message is next written, since message() leaves the
        // key out when there is none.
        message.toolOutcome = fromRaw<ToolOutcome>(*outcome);
    }
    return d.finish(std::move(message));
}

Decoded<MessageThread> decodeMessageThread(const QJsonValue& value, const QString& path) {
    JsonDecoder d(value, path);
    MessageThread thread;
    thread.id = d.uuid(conversation_key::id);
    thread.name = d.optionalString(conversation_key::name);
    thread.rootMessageId = d.uuid(conversation_key::rootMessageId);
    thread.createdAt = d.date(conversation_key::createdAt);
    thread.updatedAt = d.date(conversation_key::updatedAt);
    thread.isActive = d.boolean(conversation_key::isActive);
    thread.color = d.optionalString(conversation_key::color);
    return d.finish(std::move(thread));
}

Decoded<MessageBranch> decodeMessageBranch(const QJsonValue& value, const QString& path) {
    JsonDecoder d(value, path);
    MessageBranch branch;
    branch.id = d.uuid(conversation_key::id);
    branch.name = d.string(conversation_key::name);
    branch.parentMessageId = d.uuid(conversation_key::parentMessageId);
    branch.branchPointMessageId = d.uuid(conversation_key::branchPointMessageId);
    branch.createdAt = d.date(conversation_key::createdAt);
    branch.isActive = d.boolean(conversation_key::isActive);
    return d.finish(std::move(branch));
}

Decoded<Conversation> decodeConversation(const QJsonValue& value, const QString& path) {
    JsonDecoder d(value, path);
    Conversation conversation;
    conversation.id = d.uuid(conversation_key::id);
    conversation.title = d.string(conversation_key::title);
    // Messages, threads and branches are read by the functions above, each with a decoder of its
    // own and the path of its element.
    conversation.messages = d.array<Message>(conversation_key::messages, decodeMessage);
    conversation.createdAt = d.date(conversation_key::createdAt);
    conversation.updatedAt = d.date(conversation_key::updatedAt);
    conversation.threads = d.array<MessageThread>(conversation_key::threads, decodeMessageThread);
    conversation.branches = d.array<MessageBranch>(conversation_key::branches, decodeMessageBranch);
    conversation.activeThreadId = d.optionalUuid(conversation_key::activeThreadId);
    conversation.viewMode = d.enumeration<Conversation::ConversationViewMode>(conversation_key::viewMode);
    return d.finish(std::move(conversation));
}

Decoded<QList<Conversation>> decodeConversations(const QJsonValue& value) {
    return decodeJsonArray<Conversation>(value, decodeConversation);
}

Decoded<QList<Conversation>> decodeConversationsJson(const QByteArray& bytes) {
    const auto parsed = parseJson(bytes);
    if (!parsed) {
        // Text that does not parse as JSON ends here with the parser's error. Text that parses but
        // has the wrong shape is left to decodeConversations(), and the caller gets both through
        // the same result type.
        return std::unexpected(parsed.error());
    }
    return decodeConversations(*parsed);
}

} // namespace tolva
