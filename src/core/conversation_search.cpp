/*
 * Decides whether a conversation mentions a text, trying the cheapest source first: the title,
 * then decoded messages if there are any, and otherwise the stored JSON bytes. Those are scanned
 * in one pass that tracks just enough structure to find the values worth searching. The
 * constructor prepares a lower-case ASCII copy of the text, and each stored string is then
 * compared either byte by byte or as a QString. The search methods are const and change neither
 * form of the text.
 */
#include "core/conversation_search.h"

#include "core/json_string_text.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tolva {

namespace {

bool isAscii(QStringView text) {
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            return false;
        }
    }
    return true;
}

char asciiLower(char c) {
    // Bytes outside A to Z, those of multi-byte UTF-8 characters included, come back unchanged.
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Whether `haystack` contains `needle` (lower case), ASCII letters compared
// without regard to case.
bool containsAsciiLower(QByteArrayView haystack, const QByteArray& needle) {
    // `needle` must not be empty, since its first byte is read unconditionally; stringMentions
    // checks that. For "cat" in "The Cat", `last` is 7 - 3 = 4, and the match starts at index 4
    // through `firstUpper`.
    const qsizetype n = needle.size();
    if (n > haystack.size()) {
        return false;
    }
    const char first = needle.at(0);
    const char firstUpper = first >= 'a' && first <= 'z' ? char(first - 'a' + 'A') : first;
    const char* data = haystack.data();
    const qsizetype last = haystack.size() - n;
    for (qsizetype i = 0; i <= last; ++i) {
        if (data[i] != first && data[i] != firstUpper) {
            continue;
        }
        qsizetype k = 1;
        while (k < n && asciiLower(data[i + k]) == needle.at(k)) {
            ++k;
        }
        if (k == n) {
            return true;
        }
    }
    return false;
}

} // namespace

ConversationSearch::ConversationSearch(QString text) : text_(std::move(text)) {
    // For text that is not ASCII, asciiLower_ stays empty, which sends stringMentions to the
    // QString comparison. isAscii is true for empty text, hence the separate test.
    if (!text_.isEmpty() && isAscii(text_)) {
        asciiLower_ = text_.toLatin1().toLower();
    }
}

bool ConversationSearch::mentions(const ListedConversation& conversation) const {
    if (text_.isEmpty()) {
        return false;
    }
    if (conversation.title().contains(text_, Qt::CaseInsensitive)) {
        return true;
    }
    if (const Conversation* decoded = conversation.decoded()) {
        return std::any_of(
            decoded->messages.cbegin(), decoded->messages.cend(),
            [this](const Message& message) { return message.content.contains(text_, Qt::CaseInsensitive); });
    }
    // Dereferenced without a check: this relies on stored() being there whenever decoded() is
    // null. Only the messages are read, as the title has been compared already.
    const StoredSpan& span = *conversation.stored();
    const auto bytes = span.file->read(span.messagesOffset, span.messagesLength);
    return bytes && storedFormMentions(*bytes);
}

bool ConversationSearch::stringMentions(QByteArrayView raw, bool escaped, bool ascii) const {
    if (!escaped && ascii && !asciiLower_.isEmpty()) {
        return containsAsciiLower(raw, asciiLower_);
    }
    const QString text = escaped ? jsonStringText(raw) : QString::fromUtf8(raw);
    return text.contains(text_, Qt::CaseInsensitive);
}

// Tracks open brackets, whether the next string is a key, and whether the last key was a searched
// one. In {"title":"a, b"} the brace makes "title" a key, the colon makes the next string a value,
// and that value is searched. Depth is not considered: the two keys count wherever they occur.
bool ConversationSearch::storedFormMentions(QByteArrayView json) const {
    if (text_.isEmpty()) {
        return false;
    }
    // Follows the structure far enough to tell keys from values: only the
    // values of "title" and "content" are searched.
    std::vector<char> open;
    bool expectKey = false;
    bool searchedKey = false;
    const char* data = json.data();
    const qsizetype end = json.size();
    for (qsizetype i = 0; i < end; ++i) {
        const char c = data[i];
        switch (c) {
        case '{':
            open.push_back(c);
            expectKey = true;
            break;
        case '[':
            open.push_back(c);
            expectKey = false;
            break;
        case '}':
        case ']':
            // Unbalanced closing brackets must not pop an empty vector.
            if (!open.empty()) {
                open.pop_back();
            }
            expectKey = false;
            break;
        case ',':
            // A comma is followed by a key in an object but by a value in an array, so the
            // innermost open bracket decides. This also restores the state after a nested value
            // has closed.
            expectKey = !open.empty() && open.back() == '{';
            break;
        case ':':
            expectKey = false;
            break;
        case '"': {
            // The closing quote: one with an even number of backslashes before it.
            qsizetype close = i + 1;
            for (;;) {
                const auto* quote =
                    static_cast<const char*>(std::memchr(data + close, '"', size_t(end - close)));
                // The text ends inside a string, so there is nothing complete left to search.
                if (!quote) {
                    return false;
                }
                close = quote - data;
                qsizetype backslashes = 0;
                // The count stops at the start of the string. One backslash, as in a\"b, escapes
                // the quote and the search goes on; two, as in a\\", are an escaped backslash and
                // the quote closes the string.
                while (close - backslashes > i + 1 && data[close - backslashes - 1] == '\\') {
                    ++backslashes;
                }
                if (backslashes % 2 == 0) {
                    break;
                }
                ++close;
            }
            const QByteArrayView raw(data + i + 1, close - i - 1);
            const bool escaped = std::memchr(raw.data(), '\\', size_t(raw.size())) != nullptr;
            if (expectKey) {
                const QString key = escaped ? jsonStringText(raw) : QString::fromUtf8(raw);
                searchedKey = key == u"content" || key == u"title";
            } else if (searchedKey) {
                const bool ascii =
                    std::all_of(raw.begin(), raw.end(), [](char b) { return (b & 0x80) == 0; });
                if (stringMentions(raw, escaped, ascii)) {
                    return true;
                }
                searchedKey = false;
            }
            // Continues from the closing quote, so commas, colons and brackets inside a string
            // never reach the switch.
            i = close;
            break;
        }
        default:
            // Another value after a searched key (a number, null): nothing to search.
            if (!expectKey && c != ' ' && c != '\n' && c != '\r' && c != '\t') {
                searchedKey = false;
            }
            break;
        }
    }
    return false;
}

} // namespace tolva
