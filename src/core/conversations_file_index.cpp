/*
 * Finds where each conversation lies in a JSON array by scanning the file's bytes once, piece by
 * piece, without decoding any messages. The scan tracks open brackets and strings across piece
 * boundaries, so state lives in the members and a piece may end anywhere, even inside a key or an
 * escape. For each conversation it gathers the bytes outside the messages as a small header, which
 * is decoded when the object closes, and records the offsets and number of the messages. Inside
 * the messages only strings and matching brackets are followed. Pieces must arrive in file order,
 * with finish() last.
 */
#include "core/conversations_file_index.h"

#include "core/json_string_text.h"
#include "core/stored_form_reader.h"

#include <cstring>

namespace tolva {

namespace {

// The depths of the file's structure: inside the list, inside one
// conversation, inside one of its values.
constexpr size_t kListDepth = 1;
constexpr size_t kConversationDepth = 2;
constexpr size_t kMemberDepth = 3;

bool isWhitespace(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// The key's text; a key written with escapes is read as JSON reads it.
QByteArray keyText(const QByteArray& raw) {
    return raw.contains('\\') ? jsonStringText(raw).toUtf8() : raw;
}

} // namespace

ConversationsFileIndex::ConversationsFileIndex(std::shared_ptr<const HeldFile> file)
    : file_(std::move(file)) {}

std::expected<QList<StoredConversation>, QString>
ConversationsFileIndex::of(const std::shared_ptr<const HeldFile>& file) {
    // Nothing tells the scan to stop after a failure: feed() ignores the remaining pieces and
    // finish() reports the reason. A read error takes precedence over both.
    ConversationsFileIndex index(file);
    if (auto scanned = file->scan([&index](QByteArrayView piece) { index.feed(piece); }); !scanned) {
        return std::unexpected(scanned.error());
    }
    return index.finish();
}

void ConversationsFileIndex::fail(const QString& reason) {
    // The first reason is kept, since it names the earliest place where the text went wrong.
    if (!failure_) {
        failure_ = reason;
    }
}

void ConversationsFileIndex::feed(QByteArrayView piece) {
    if (failure_) {
        return;
    }
    qsizetype i = 0;
    const qsizetype end = piece.size();
    // A byte-order mark opens the file for JSON readers that accept one.
    static constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
    // The offset is counted from the start of the file, so a mark split between pieces still
    // matches. Its three bytes stay part of all later offsets.
    while (i < end && base_ + i < 3 && bomMatched_ == base_ + i && piece[i] == kByteOrderMark[base_ + i]) {
        ++bomMatched_;
        ++i;
    }
    // One or two bytes of the mark followed by something else is neither a mark nor the start of
    // an array.
    if (bomMatched_ > 0 && bomMatched_ < 3 && base_ + i < 3 && i < end) {
        fail(QStringLiteral("the file is not a JSON array"));
        return;
    }
    while (i < end && !failure_) {
        if (inString_) {
            i = scanString(piece, i);
            continue;
        }
        const char c = piece[i];
        if (!isWhitespace(c)) {
            structural(piece, i, c);
        }
        ++i;
    }
    // What of the header and the key lies in this piece is kept before it goes.
    if (headerFrom_ >= 0) {
        header_.append(piece.sliced(headerFrom_, end - headerFrom_));
        headerFrom_ = 0;
    }
    if (inKey_) {
        key_.append(piece.sliced(keyFrom_, end - keyFrom_));
        keyFrom_ = 0;
    }
    // Moved on last: until here base_ is the file offset of this piece's first byte, which the
    // offsets found above rely on.
    base_ += end;
}

// Returns the index after the closing quote, or the piece's end with inString_ still set, so that
// the next piece resumes here.
qsizetype ConversationsFileIndex::scanString(QByteArrayView piece, qsizetype i) {
    const qsizetype end = piece.size();
    const char* data = piece.data();
    qsizetype from = i;
    while (from < end) {
        const auto* quote = static_cast<const char*>(std::memchr(data + from, '"', size_t(end - from)));
        if (!quote) {
            break;
        }
        const qsizetype q = quote - data;
        // The quote is escaped when an odd number of backslashes stands before it.
        qsizetype backslashes = 0;
        while (q - backslashes > i && data[q - backslashes - 1] == '\\') {
            ++backslashes;
        }
        // The count reached the start of what was scanned here, so backslashes that ended the
        // previous piece belong to it. A piece ending in one backslash and a next one starting
        // with a quote give 0 + 1: odd, so the string goes on.
        if (q - backslashes == i) {
            backslashes += carriedBackslashes_;
        }
        if (backslashes % 2 == 1) {
            from = q + 1;
            carriedBackslashes_ = 0;
            // Later counts stop after this quote, and the carried backslashes are used up.
            i = from;
            continue;
        }
        inString_ = false;
        carriedBackslashes_ = 0;
        if (inKey_) {
            key_.append(piece.sliced(keyFrom_, q - keyFrom_));
            inKey_ = false;
            keyEnded();
        }
        return q + 1;
    }
    // The string goes on into the next piece.
    qsizetype trailing = 0;
    while (end - trailing > i && data[end - trailing - 1] == '\\') {
        ++trailing;
    }
    // A remainder made only of backslashes extends the carried run; any other character in it
    // starts the count afresh. One carried and a next piece of a single backslash give 2, so a
    // quote after that ends the string.
    carriedBackslashes_ = trailing == end - i ? carriedBackslashes_ + trailing : trailing;
    return end;
}

void ConversationsFileIndex::keyEnded() {
    keyIsMessages_ = keyText(key_) == "messages";
    key_.clear();
}

void ConversationsFileIndex::structural(QByteArrayView piece, qsizetype i, char c) {
    const size_t depth = open_.size();
    if (depth == 0) {
        if (list_ == ListPlace::beforeList && c == '[') {
            open(i, c);
            list_ = ListPlace::afterOpening;
            return;
        }
        fail(list_ == ListPlace::beforeList
                 ? QStringLiteral("the file is not a JSON array")
                 : QStringLiteral("text after the end of the array at offset %1").arg(at(i)));
        return;
    }
    switch (c) {
    case '{':
    case '[':
        valueStarts(piece, i);
        open(i, c);
        return;
    case '}':
    case ']':
        close(piece, i, c);
        return;
    case ',':
        if (depth == kListDepth) {
            if (list_ != ListPlace::afterElement) {
                fail(QStringLiteral("a misplaced comma at offset %1").arg(at(i)));
            }
            list_ = ListPlace::afterComma;
        } else if (depth == kConversationDepth) {
            // Tells the next string at this depth to be a key; the colon clears it, so a value
            // that reads "messages" is not taken for one.
            expectKey_ = true;
        } else if (depth == kMemberDepth && messages_ == MessagesPlace::inside) {
            // Only commas directly between messages count; those inside a message are at a greater
            // depth.
            ++messageCommas_;
        }
        return;
    case ':':
        if (depth == kConversationDepth) {
            expectKey_ = false;
            if (keyIsMessages_) {
                messages_ = MessagesPlace::awaitingValue;
            }
        }
        return;
    case '"':
        valueStarts(piece, i);
        inString_ = true;
        if (depth == kConversationDepth && expectKey_) {
            inKey_ = true;
            keyFrom_ = i + 1;
            key_.clear();
        }
        return;
    default:
        // Each character of a number, true, false or null comes through here, not just the first;
        // inside the messages that merely sets the same flag again.
        valueStarts(piece, i);
        return;
    }
}

// A value (or, in a conversation, a key) begins at `i`.
void ConversationsFileIndex::valueStarts(QByteArrayView piece, qsizetype i) {
    // Called before open() pushes the bracket, so this is the depth of the container the value
    // stands in.
    const size_t depth = open_.size();
    if (depth == kListDepth) {
        if (list_ != ListPlace::afterOpening && list_ != ListPlace::afterComma) {
            fail(QStringLiteral("a missing comma at offset %1").arg(at(i)));
        } else if (piece[i] != '{') {
            fail(QStringLiteral("[%1]: not a conversation object").arg(conversations_.size()));
        }
        list_ = ListPlace::afterElement;
        return;
    }
    if (depth == kConversationDepth && messages_ == MessagesPlace::awaitingValue) {
        if (piece[i] != '[') {
            fail(QStringLiteral("[%1].messages: not an array").arg(conversations_.size()));
            return;
        }
        // The header reads an empty list where the messages are.
        header_.append(piece.sliced(headerFrom_, i - headerFrom_));
        // For {"id":1,"messages":[...],"x":2} the header becomes {"id":1,"messages":[],"x":2}. The
        // -1 stops feed() from gathering bytes until close() resumes after the messages.
        header_.append("[]");
        headerFrom_ = -1;
        messagesStart_ = at(i);
        messageCommas_ = 0;
        messagesHaveElement_ = false;
        return;
    }
    if (depth == kMemberDepth && messages_ == MessagesPlace::inside) {
        messagesHaveElement_ = true;
    }
}

void ConversationsFileIndex::open(qsizetype i, char bracket) {
    const size_t depth = open_.size();
    open_.push_back(bracket);
    if (depth == kListDepth) {
        conversationStart_ = at(i);
        header_.clear();
        headerFrom_ = i;
        expectKey_ = true;
        keyIsMessages_ = false;
        messages_ = MessagesPlace::outside;
        messageCount_ = 0;
        // A conversation without a messages key keeps these zeros: an empty span and a count of 0.
        messagesStart_ = messagesEnd_ = 0;
    } else if (depth == kConversationDepth && messages_ == MessagesPlace::awaitingValue) {
        messages_ = MessagesPlace::inside;
    }
}

void ConversationsFileIndex::close(QByteArrayView piece, qsizetype i, char bracket) {
    const char opening = bracket == '}' ? '{' : '[';
    // There is an open bracket to compare with, because structural() handles depth 0 before it
    // calls this.
    if (open_.back() != opening) {
        fail(QStringLiteral("mismatched '%1' at offset %2").arg(QChar(bracket)).arg(at(i)));
        return;
    }
    open_.pop_back();
    // Taken after the pop, so it is the depth around what has just closed: 2 for the messages, 1
    // for a conversation, 0 for the list.
    const size_t depth = open_.size();
    if (depth == kConversationDepth && messages_ == MessagesPlace::inside) {
        messagesEnd_ = at(i) + 1;
        // Two messages have one comma between them, giving 2; an empty array has none either, so
        // the element flag tells 0 from 1.
        messageCount_ = messagesHaveElement_ ? messageCommas_ + 1 : 0;
        messages_ = MessagesPlace::outside;
        keyIsMessages_ = false;
        headerFrom_ = i + 1;
    } else if (depth == kListDepth) {
        header_.append(piece.sliced(headerFrom_, i + 1 - headerFrom_));
        headerFrom_ = -1;
        conversationEnded(at(i) + 1);
    } else if (depth == 0) {
        // Rejects [{...},] while an empty list, still at afterOpening, passes with no
        // conversations.
        if (list_ == ListPlace::afterComma) {
            fail(QStringLiteral("a misplaced comma before offset %1").arg(at(i)));
        }
        list_ = ListPlace::afterList;
    }
}

void ConversationsFileIndex::conversationEnded(qint64 end) {
    const qsizetype position = conversations_.size();
    const QString path = QStringLiteral("[%1]").arg(position);
    // The header is decoded here, so one conversation whose other fields cannot be read fails the
    // whole file. The path, such as "[0]" for the first, places the error.
    auto header = readStoredConversation(header_, path);
    if (!header) {
        fail(header.error().description());
        return;
    }
    conversations_.append(StoredConversation{
        .header = std::move(*header),
        .messageCount = messageCount_,
        .span = StoredSpan{.file = file_,
                           .offset = conversationStart_,
                           .length = end - conversationStart_,
                           .messagesOffset = messagesStart_,
                           .messagesLength = messagesEnd_ - messagesStart_,
                           .position = position},
    });
    header_.clear();
}

std::expected<QList<StoredConversation>, QString> ConversationsFileIndex::finish() {
    // Reaching the end of the input is not enough: the list's closing bracket must have been seen,
    // or a file cut short would pass as a shorter list.
    if (!failure_ && list_ != ListPlace::afterList) {
        fail(list_ == ListPlace::beforeList ? QStringLiteral("the file is not a JSON array")
                                            : QStringLiteral("the file ends inside the array"));
    }
    if (!failure_ && inString_) {
        fail(QStringLiteral("the file ends inside a string"));
    }
    if (failure_) {
        return std::unexpected(*failure_);
    }
    // A member is not moved from implicitly on return; without the move the list would be copied.
    return std::move(conversations_);
}

} // namespace tolva
