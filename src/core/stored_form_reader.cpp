#include "core/stored_form_reader.h"

#include "core/json_reader.h"
#include "core/uuid_text.h"

#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace tolva {

namespace {

// Where a value lies, as JsonDecoder names it ("[0].messages[2].isBranch"):
// a chain on the stack, made into text only for a failure.
struct Path {
    const Path* parent = nullptr;
    const QString* root = nullptr;
    QLatin1StringView key;
    qsizetype index = -1;

    Path member(QLatin1StringView name) const { return Path{this, nullptr, name, -1}; }
    Path element(qsizetype position) const { return Path{this, nullptr, {}, position}; }

    QString text() const {
        if (!parent) {
            return root ? *root : QString();
        }
        QString above = parent->text();
        if (index >= 0) {
            return above + u'[' + QString::number(index) + u']';
        }
        return above.isEmpty() ? QString(key) : above + u'.' + key;
    }
};

enum class Kind { string, number, object, array, boolean, null, invalid };

QString kindName(Kind kind) {
    switch (kind) {
    case Kind::null:
        return QStringLiteral("null");
    case Kind::boolean:
        return QStringLiteral("a Boolean");
    case Kind::number:
        return QStringLiteral("a number");
    case Kind::string:
        return QStringLiteral("a string");
    case Kind::array:
        return QStringLiteral("an array");
    case Kind::object:
        return QStringLiteral("an object");
    case Kind::invalid:
        break;
    }
    return QStringLiteral("nothing");
}

// The JSON reader with the faults as JsonDecoder names them: where the value
// lies and why it is refused.
class Reader {
public:
    explicit Reader(QByteArrayView json) : json_(json) {}
    // A stretch [from, to) of the text `whole` began: offsets in its faults
    // count from there.
    Reader(const Reader& whole, const char* from, const char* to) : json_(whole.json_, from, to) {}

    const DecodingError& error() const { return *error_; }
    // The text held what is not UTF-8 where it failed.
    bool failedOnUtf8() const { return json_.error() && json_.error()->invalidUtf8; }
    const char* position() const { return json_.position(); }
    // Goes on from where `ahead`, a copy of this reader, has got to.
    void continueAt(const Reader& ahead) { json_.continueAt(ahead.json_); }
    void failWith(const DecodingError& error) {
        if (!error_) {
            error_ = error;
        }
        json_.fail(QLatin1StringView("refused as a record"));
    }
    // Passes the comma after an element in a stretch of an array's elements.
    void passSeparator() { json_.passSeparator(); }

    void fail(const Path& at, const QString& reason) { failWith(DecodingError{at.text(), reason}); }
    // The reader's own fault, at `at`.
    bool failSyntax(const Path& at) {
        if (!json_.error()) {
            json_.skip();
        }
        const JsonReader::Error& fault = *json_.error();
        fail(at, QStringLiteral("invalid JSON at offset %1: %2").arg(fault.offset).arg(fault.reason));
        return false;
    }
    void failWithTextAfter(const Path& at) {
        json_.fail(QLatin1StringView("text follows the value"));
        failSyntax(at);
    }

    Kind next() {
        switch (json_.next()) {
        case JsonReader::Kind::string:
            return Kind::string;
        case JsonReader::Kind::number:
            return Kind::number;
        case JsonReader::Kind::object:
            return Kind::object;
        case JsonReader::Kind::array:
            return Kind::array;
        case JsonReader::Kind::boolean:
            return Kind::boolean;
        case JsonReader::Kind::null:
            return Kind::null;
        case JsonReader::Kind::none:
            break;
        }
        return Kind::invalid;
    }

    // The next value must be of `kind`; the description JsonDecoder gives otherwise.
    bool expect(Kind kind, const Path& at, const char* expected) {
        const Kind found = next();
        if (found == kind) {
            return true;
        }
        if (found == Kind::invalid) {
            return failSyntax(at);
        }
        fail(at,
             QStringLiteral("expected %1 but found %2").arg(QLatin1StringView(expected), kindName(found)));
        return false;
    }

    bool atEnd() { return json_.atEnd(); }

    bool string(QString& out, const Path& at) {
        std::optional<QString> text = json_.string();
        if (!text) {
            return failSyntax(at);
        }
        out = std::move(*text);
        return true;
    }
    // A string's text as UTF-8, valid until the next call.
    std::optional<QByteArrayView> stringBytes(const Path& at) {
        const std::optional<QByteArrayView> bytes = json_.stringBytes();
        if (!bytes) {
            failSyntax(at);
        }
        return bytes;
    }
    bool number(double& out, const Path& at) {
        const std::optional<JsonReader::Number> number = json_.number();
        if (!number) {
            return failSyntax(at);
        }
        out = number->value;
        return true;
    }
    bool boolean(bool& out, const Path& at) {
        const std::optional<bool> value = json_.boolean();
        if (!value) {
            return failSyntax(at);
        }
        out = *value;
        return true;
    }
    // Consumes null when it is next.
    bool null() { return json_.null(); }

    // Calls member(key) for each member of the object that is next; the key's
    // text as UTF-8.
    template<typename Member> bool members(const Path& at, Member&& member) {
        if (!json_.enterObject()) {
            return failSyntax(at);
        }
        QByteArrayView key;
        while (json_.nextMember(key)) {
            if (!member(key)) {
                return false;
            }
        }
        return !json_.failed() || (!error_ && failSyntax(at));
    }
    // Calls element(index) for each element of the array that is next.
    template<typename Element> bool elements(const Path& at, Element&& element) {
        if (!json_.enterArray()) {
            return failSyntax(at);
        }
        for (qsizetype index = 0; json_.nextElement(); ++index) {
            if (!element(index)) {
                return false;
            }
        }
        return !json_.failed() || (!error_ && failSyntax(at));
    }
    // Passes over the next value, of any kind.
    bool skip(const Path& at) { return json_.skip() || failSyntax(at); }

private:
    JsonReader json_;
    std::optional<DecodingError> error_;
};

// The fields of one record by name, and which required ones were met.
class RecordReader {
public:
    RecordReader(Reader& reader, const Path& at) : reader_(reader), at_(at) {}

    Path pathOf(const char* key) const { return at_.member(QLatin1StringView(key)); }
    Reader& reader() { return reader_; }

    bool string(const char* key, QString& out) {
        const Path at = pathOf(key);
        return reader_.expect(Kind::string, at, "a string") && reader_.string(out, at);
    }
    bool optionalString(const char* key, std::optional<QString>& out) {
        if (reader_.null()) {
            out.reset();
            return true;
        }
        QString text;
        if (!string(key, text)) {
            return false;
        }
        out = std::move(text);
        return true;
    }
    bool boolean(const char* key, bool& out) {
        const Path at = pathOf(key);
        return reader_.expect(Kind::boolean, at, "a Boolean") && reader_.boolean(out, at);
    }
    bool date(const char* key, Date& out) {
        const Path at = pathOf(key);
        double seconds = 0;
        if (!reader_.expect(Kind::number, at, "a number") || !reader_.number(seconds, at)) {
            return false;
        }
        out = Date::fromReferenceSeconds(seconds);
        return true;
    }
    bool uuid(const char* key, QUuid& out) {
        const Path at = pathOf(key);
        if (!reader_.expect(Kind::string, at, "a string")) {
            return false;
        }
        const std::optional<QByteArrayView> text = reader_.stringBytes(at);
        if (!text) {
            return false;
        }
        const auto parsed = parseUuid(*text);
        if (!parsed) {
            reader_.fail(at, QStringLiteral("invalid UUID \"%1\"").arg(QString::fromUtf8(*text)));
            return false;
        }
        out = *parsed;
        return true;
    }
    bool optionalUuid(const char* key, std::optional<QUuid>& out) {
        if (reader_.null()) {
            out.reset();
            return true;
        }
        QUuid value;
        if (!uuid(key, value)) {
            return false;
        }
        out = value;
        return true;
    }
    template<typename E> bool enumeration(const char* key, E& out) {
        QString text;
        if (!string(key, text)) {
            return false;
        }
        const auto value = fromRaw<E>(text);
        if (!value) {
            reader_.fail(pathOf(key), QStringLiteral("unknown value \"%1\"").arg(text));
            return false;
        }
        out = *value;
        return true;
    }
    // `readElement(const Path& at, T& element) -> bool`.
    template<typename T, typename ReadElement>
    bool array(const char* key, QList<T>& out, ReadElement&& readElement) {
        const Path at = pathOf(key);
        if (!reader_.expect(Kind::array, at, "an array")) {
            return false;
        }
        out.clear();
        return reader_.elements(at, [&](qsizetype index) {
            T element{};
            if (!readElement(at.element(index), element)) {
                return false;
            }
            out.append(std::move(element));
            return true;
        });
    }
    template<typename T, typename ReadElement>
    bool optionalArray(const char* key, std::optional<QList<T>>& out, ReadElement&& readElement) {
        if (reader_.null()) {
            out.reset();
            return true;
        }
        QList<T> list;
        if (!array(key, list, readElement)) {
            return false;
        }
        out = std::move(list);
        return true;
    }

    // The required keys not met, in the order given; false for the first.
    bool require(std::initializer_list<std::pair<const char*, bool>> keys) {
        for (const auto& [key, met] : keys) {
            if (!met) {
                reader_.fail(pathOf(key), QStringLiteral("key not found"));
                return false;
            }
        }
        return true;
    }

    bool skip() { return reader_.skip(at_); }

private:
    Reader& reader_;
    const Path& at_;
};

bool is(QByteArrayView key, const char* name) {
    return key == QByteArrayView(name);
}

// An object is next at `at`, as JsonDecoder requires of every record.
bool objectNext(Reader& reader, const Path& at) {
    return reader.expect(Kind::object, at, "an object");
}

bool readToolCall(Reader& reader, const Path& at, ToolCall& call) {
    if (!objectNext(reader, at)) {
        return false;
    }
    RecordReader r(reader, at);
    bool id = false, name = false, arguments = false;
    const bool read = reader.members(at, [&](QByteArrayView key) {
        if (is(key, "id")) {
            return id = r.string("id", call.id);
        }
        if (is(key, "name")) {
            return name = r.string("name", call.name);
        }
        if (is(key, "arguments")) {
            return arguments = r.string("arguments", call.arguments);
        }
        if (is(key, "thoughtSignature")) {
            return r.optionalString("thoughtSignature", call.thoughtSignature);
        }
        return r.skip();
    });
    return read && r.require({{"id", id}, {"name", name}, {"arguments", arguments}});
}

bool readUuidElement(Reader& reader, const Path& at, QUuid& out) {
    if (reader.next() != Kind::string) {
        reader.fail(at, QStringLiteral("expected a UUID string"));
        return false;
    }
    const std::optional<QByteArrayView> text = reader.stringBytes(at);
    if (!text) {
        return false;
    }
    const auto parsed = parseUuid(*text);
    if (!parsed) {
        reader.fail(at, QStringLiteral("expected a UUID string"));
        return false;
    }
    out = *parsed;
    return true;
}

bool readMessage(Reader& reader, const Path& at, Message& message) {
    if (!objectNext(reader, at)) {
        return false;
    }
    RecordReader r(reader, at);
    bool id = false, role = false, content = false, timestamp = false, isBranch = false, children = false;
    const auto readCall = [&reader](const Path& element, ToolCall& call) {
        return readToolCall(reader, element, call);
    };
    const auto readChild = [&reader](const Path& element, QUuid& child) {
        return readUuidElement(reader, element, child);
    };
    const bool read = reader.members(at, [&](QByteArrayView key) {
        switch (key.size()) {
        case 2:
            if (is(key, "id")) {
                return id = r.uuid("id", message.id);
            }
            break;
        case 4:
            if (is(key, "role")) {
                return role = r.enumeration("role", message.role);
            }
            break;
        case 7:
            if (is(key, "content")) {
                return content = r.string("content", message.content);
            }
            break;
        case 8:
            if (is(key, "isBranch")) {
                return isBranch = r.boolean("isBranch", message.isBranch);
            }
            if (is(key, "branchId")) {
                return r.optionalUuid("branchId", message.branchId);
            }
            if (is(key, "threadId")) {
                return r.optionalUuid("threadId", message.threadId);
            }
            if (is(key, "children")) {
                return children = r.array("children", message.children, readChild);
            }
            break;
        case 9:
            if (is(key, "timestamp")) {
                return timestamp = r.date("timestamp", message.timestamp);
            }
            if (is(key, "toolCalls")) {
                return r.optionalArray("toolCalls", message.toolCalls, readCall);
            }
            break;
        case 10:
            if (is(key, "toolCallId")) {
                return r.optionalString("toolCallId", message.toolCallId);
            }
            if (is(key, "branchName")) {
                return r.optionalString("branchName", message.branchName);
            }
            break;
        case 11:
            // An outcome this version does not know reads as none: the text rule judges it.
            if (is(key, "toolOutcome")) {
                std::optional<QString> outcome;
                const bool read = r.optionalString("toolOutcome", outcome);
                message.toolOutcome = outcome ? fromRaw<ToolOutcome>(*outcome) : std::nullopt;
                return read;
            }
            break;
        case 15:
            if (is(key, "parentMessageId")) {
                return r.optionalUuid("parentMessageId", message.parentMessageId);
            }
            break;
        case 16:
            if (is(key, "thoughtSignature")) {
                return r.optionalString("thoughtSignature", message.thoughtSignature);
            }
            break;
        default:
            break;
        }
        return r.skip();
    });
    return read && r.require({{"id", id},
                              {"role", role},
                              {"content", content},
                              {"timestamp", timestamp},
                              {"isBranch", isBranch},
                              {"children", children}});
}

bool readThread(Reader& reader, const Path& at, MessageThread& thread) {
    if (!objectNext(reader, at)) {
        return false;
    }
    RecordReader r(reader, at);
    bool id = false, root = false, created = false, updated = false, active = false;
    const bool read = reader.members(at, [&](QByteArrayView key) {
        if (is(key, "id")) {
            return id = r.uuid("id", thread.id);
        }
        if (is(key, "name")) {
            return r.optionalString("name", thread.name);
        }
        if (is(key, "rootMessageId")) {
            return root = r.uuid("rootMessageId", thread.rootMessageId);
        }
        if (is(key, "createdAt")) {
            return created = r.date("createdAt", thread.createdAt);
        }
        if (is(key, "updatedAt")) {
            return updated = r.date("updatedAt", thread.updatedAt);
        }
        if (is(key, "isActive")) {
            return active = r.boolean("isActive", thread.isActive);
        }
        if (is(key, "color")) {
            return r.optionalString("color", thread.color);
        }
        return r.skip();
    });
    return read && r.require({{"id", id},
                              {"rootMessageId", root},
                              {"createdAt", created},
                              {"updatedAt", updated},
                              {"isActive", active}});
}

bool readBranch(Reader& reader, const Path& at, MessageBranch& branch) {
    if (!objectNext(reader, at)) {
        return false;
    }
    RecordReader r(reader, at);
    bool id = false, name = false, parent = false, point = false, created = false, active = false;
    const bool read = reader.members(at, [&](QByteArrayView key) {
        if (is(key, "id")) {
            return id = r.uuid("id", branch.id);
        }
        if (is(key, "name")) {
            return name = r.string("name", branch.name);
        }
        if (is(key, "parentMessageId")) {
            return parent = r.uuid("parentMessageId", branch.parentMessageId);
        }
        if (is(key, "branchPointMessageId")) {
            return point = r.uuid("branchPointMessageId", branch.branchPointMessageId);
        }
        if (is(key, "createdAt")) {
            return created = r.date("createdAt", branch.createdAt);
        }
        if (is(key, "isActive")) {
            return active = r.boolean("isActive", branch.isActive);
        }
        return r.skip();
    });
    return read && r.require({{"id", id},
                              {"name", name},
                              {"parentMessageId", parent},
                              {"branchPointMessageId", point},
                              {"createdAt", created},
                              {"isActive", active}});
}

// A list of at least this many messages for each thread is decoded on
// several threads at once, at most this many, each taking stretches in turn.
constexpr qsizetype kMessagesPerThread = 1000;
constexpr int kMostThreads = 4;
constexpr int kStretchesPerThread = 3;

// Makes `bytes` of room in the calling thread's heap for the allocations to
// come, in blocks taken from it and given back at once. glibc makes the heap
// of a thread other than the main one writable a page at a time as the
// allocations pass its end: an mprotect for each page, each waiting for the
// process's memory-map lock, which the other decoding threads want as often.
// Given back, the blocks' pages stay writable and untouched, so nothing of
// them is resident. A block is smaller than what the allocator maps apart
// from the heap.
void makeHeapRoom(std::size_t bytes) {
    constexpr std::size_t kBlock = 64 * 1024;
    std::vector<void*> blocks;
    blocks.reserve(bytes / kBlock + 1);
    for (std::size_t made = 0; made < bytes; made += kBlock) {
        void* const block = std::malloc(kBlock);
        if (!block) {
            break;
        }
        blocks.push_back(block);
    }
    // In the order taken: each block joins the free ones before it, and the
    // last, next to the heap's end, hands them all back in one trim.
    for (void* const block : blocks) {
        std::free(block);
    }
}

// Elements [first, first + count) of a messages array, lying in [from, to).
struct MessageStretch {
    qsizetype first = 0;
    qsizetype count = 0;
    const char* from = nullptr;
    const char* to = nullptr;
    std::optional<DecodingError> error;

    // Into messages[first, first + count).
    void read(const Reader& whole, const Path& at, Message* messages) {
        // Their text as UTF-16 takes at most twice its bytes here.
        makeHeapRoom(2 * std::size_t(to - from));
        Reader reader(whole, from, to);
        for (qsizetype i = first; i < first + count; ++i) {
            if (!readMessage(reader, at.element(i), messages[i])) {
                error = reader.error();
                return;
            }
            reader.passSeparator();
        }
    }
};

// The messages are most of a conversation. A long list is decoded in stretches
// at once on the worker pool, this thread taking a share, after a
// pass over the elements finds where they start (a fraction of decoding
// them); its fault is the first in the text, as read in one go. Text that
// pass finds no JSON array, and a short list, are read in one go.
bool readMessages(Reader& reader, const Path& at, QList<Message>& out) {
    if (!reader.expect(Kind::array, at, "an array")) {
        return false;
    }
    out.clear();
    Reader pass = reader;
    std::vector<const char*> starts;
    const bool passed = pass.elements(at, [&](qsizetype index) {
        (void)pass.next();
        starts.push_back(pass.position());
        return pass.skip(at.element(index));
    });
    const qsizetype count = qsizetype(starts.size());
    const int threads = passed ? int(std::min<qsizetype>(
                                     {kMostThreads, QThread::idealThreadCount(), count / kMessagesPerThread}))
                               : 1;
    if (threads <= 1) {
        return reader.elements(at, [&](qsizetype index) {
            Message message;
            if (!readMessage(reader, at.element(index), message)) {
                return false;
            }
            out.append(std::move(message));
            return true;
        });
    }
    // Cut where the elements start, into stretches of about the same length.
    // The closing bracket is the last character passed.
    const char* const end = pass.position() - 1;
    const int stretches = threads * kStretchesPerThread;
    std::vector<MessageStretch> parts(static_cast<std::size_t>(stretches));
    qsizetype next = 0;
    for (int part = 0; part < stretches; ++part) {
        const char* const aim = starts.front() + (end - starts.front()) * (part + 1) / stretches;
        // Each stretch after this one keeps at least one element.
        const qsizetype latest = count - (stretches - 1 - part);
        qsizetype last = part + 1 == stretches ? count : next + 1;
        while (last < latest && starts[std::size_t(last)] < aim) {
            ++last;
        }
        parts[std::size_t(part)] = MessageStretch{.first = next,
                                                  .count = last - next,
                                                  .from = starts[std::size_t(next)],
                                                  .to = last < count ? starts[std::size_t(last)] : end};
        next = last;
    }
    // Each stretch decodes into its own elements of the list, made here at
    // once: no message is moved after it is read. The threads, this one among
    // them (as a rule a worker of the pool itself), take the next stretch
    // not yet taken until none is left, so a thread that the rest of the
    // machine holds up leaves its later stretches to the others. A busy pool
    // only slows the read: waiting runs a helper no worker has started.
    out.resize(count);
    Message* const messages = out.data();
    std::atomic<std::size_t> taken{0};
    const auto readStretches = [&parts, &taken, &reader, &at, messages] {
        for (std::size_t part = taken++; part < parts.size(); part = taken++) {
            parts[part].read(reader, at, messages);
        }
    };
    std::vector<QFuture<void>> helpers;
    for (int helper = 1; helper < threads; ++helper) {
        helpers.push_back(QtConcurrent::run(readStretches));
    }
    readStretches();
    for (QFuture<void>& helper : helpers) {
        helper.waitForFinished();
    }
    for (const MessageStretch& part : parts) {
        if (part.error) {
            out.clear();
            reader.failWith(*part.error);
            return false;
        }
    }
    reader.continueAt(pass);
    return true;
}

bool readConversation(Reader& reader, const Path& at, Conversation& conversation) {
    if (!objectNext(reader, at)) {
        return false;
    }
    RecordReader r(reader, at);
    bool id = false, title = false, messages = false, created = false, updated = false, threads = false,
         branches = false, viewMode = false;
    const auto readThreadAt = [&reader](const Path& element, MessageThread& thread) {
        return readThread(reader, element, thread);
    };
    const auto readBranchAt = [&reader](const Path& element, MessageBranch& branch) {
        return readBranch(reader, element, branch);
    };
    const bool read = reader.members(at, [&](QByteArrayView key) {
        if (is(key, "id")) {
            return id = r.uuid("id", conversation.id);
        }
        if (is(key, "title")) {
            return title = r.string("title", conversation.title);
        }
        if (is(key, "messages")) {
            const Path messagesAt = r.pathOf("messages");
            return messages = readMessages(reader, messagesAt, conversation.messages);
        }
        if (is(key, "createdAt")) {
            return created = r.date("createdAt", conversation.createdAt);
        }
        if (is(key, "updatedAt")) {
            return updated = r.date("updatedAt", conversation.updatedAt);
        }
        if (is(key, "threads")) {
            return threads = r.array("threads", conversation.threads, readThreadAt);
        }
        if (is(key, "branches")) {
            return branches = r.array("branches", conversation.branches, readBranchAt);
        }
        if (is(key, "activeThreadId")) {
            return r.optionalUuid("activeThreadId", conversation.activeThreadId);
        }
        if (is(key, "viewMode")) {
            return viewMode = r.enumeration("viewMode", conversation.viewMode);
        }
        return r.skip();
    });
    return read && r.require({{"id", id},
                              {"title", title},
                              {"messages", messages},
                              {"createdAt", created},
                              {"updatedAt", updated},
                              {"threads", threads},
                              {"branches", branches},
                              {"viewMode", viewMode}});
}

} // namespace

Decoded<Conversation> readStoredConversation(QByteArrayView json, const QString& path) {
    Reader reader(json);
    const Path root{nullptr, &path, {}, -1};
    Conversation conversation;
    if (!readConversation(reader, root, conversation)) {
        // As the full decoding reads text that is not all UTF-8: after
        // QString::fromUtf8 replaced what is not.
        if (reader.failedOnUtf8()) {
            const QByteArray replaced = QString::fromUtf8(json).toUtf8();
            if (replaced != json) {
                return readStoredConversation(replaced, path);
            }
        }
        return std::unexpected(reader.error());
    }
    if (!reader.atEnd()) {
        reader.failWithTextAfter(root);
        return std::unexpected(reader.error());
    }
    return conversation;
}

} // namespace tolva
