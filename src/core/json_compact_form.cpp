/*
 * Rewrites a JSON object's text in compact form as it is read, and gives up once Qt might write
 * some part differently. writeObject and writeArray hand values to writeValue, which calls them
 * back for nested containers. They share one forward-moving reader, so calls must follow the order
 * of the text; a false ends the whole walk and the partial output is dropped.
 */
#include "core/json_compact_form.h"

#include "core/json_reader.h"

#include <QVarLengthArray>
#include <algorithm>

namespace tolva {

namespace {

// Whether Qt writes these bytes of a string or key as they are.
bool isPrintableAscii(QByteArrayView text) {
    return std::ranges::all_of(text, [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// Qt keeps a plain integer as it is written, but "-0" as 0.
bool isShortInteger(QByteArrayView text) {
    const QByteArrayView digits = text.startsWith('-') ? text.sliced(1) : text;
    // Fifteen digits stay below 2^53, so the integer is exact even as a double. "-12" passes;
    // "-0", "1.0" and "1e3" do not.
    if (digits.isEmpty() || digits.size() > 15 || (text.startsWith('-') && digits.startsWith('0'))) {
        return false;
    }
    return std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; });
}

// Deeper arguments are rare enough to leave to Qt, and the stack stays small.
constexpr int kMaxDepth = 64;

bool writeValue(JsonReader& reader, QByteArrayView whole, QByteArray& out, int depth);

// Member values are built in buffers of their own because the output order is known only after the
// last key: {"b":1, "a":[2, 3]} becomes {"a":[2,3],"b":1}.
bool writeObject(JsonReader& reader, QByteArrayView whole, QByteArray& out, int depth) {
    struct Member {
        QByteArrayView key;
        QByteArray text;
    };
    QVarLengthArray<Member, 8> members;
    reader.enterObject();
    QByteArrayView key;
    while (reader.nextMember(key)) {
        // A key the reader had to decode lies in its scratch, outside the text.
        const bool inText =
            key.data() >= whole.data() && key.data() + key.size() <= whole.data() + whole.size();
        // The next decoded string overwrites the scratch, so a key kept for the sort must be a
        // view into whole.
        if (!inText || !isPrintableAscii(key)) {
            return false;
        }
        Member& member = members.emplace_back();
        member.key = key;
        if (!writeValue(reader, whole, member.text, depth)) {
            return false;
        }
    }
    // nextMember also returns false on a fault, not just at the closing brace.
    if (reader.failed()) {
        return false;
    }
    std::ranges::sort(members, {}, &Member::key);
    const auto twice = std::ranges::adjacent_find(members, {}, &Member::key);
    if (twice != members.end()) {
        return false;
    }
    out += '{';
    for (qsizetype i = 0; i < members.size(); ++i) {
        if (i > 0) {
            out += ',';
        }
        out += '"';
        out += members[i].key;
        out += "\":";
        out += members[i].text;
    }
    out += '}';
    return true;
}

bool writeArray(JsonReader& reader, QByteArrayView whole, QByteArray& out, int depth) {
    out += '[';
    bool first = true;
    reader.enterArray();
    while (reader.nextElement()) {
        if (!first) {
            out += ',';
        }
        first = false;
        if (!writeValue(reader, whole, out, depth)) {
            return false;
        }
    }
    out += ']';
    return !reader.failed();
}

bool writeValue(JsonReader& reader, QByteArrayView whole, QByteArray& out, int depth) {
    switch (reader.next()) {
    case JsonReader::Kind::object:
        // The depth passed in is that of the enclosing container, the top object being 1, so 64
        // levels pass and a 65th is refused.
        return depth < kMaxDepth && writeObject(reader, whole, out, depth + 1);
    case JsonReader::Kind::array:
        return depth < kMaxDepth && writeArray(reader, whole, out, depth + 1);
    case JsonReader::Kind::string: {
        const std::optional<QByteArrayView> text = reader.stringInText();
        if (!text || !isPrintableAscii(*text)) {
            return false;
        }
        out += '"';
        out += *text;
        out += '"';
        return true;
    }
    case JsonReader::Kind::number:
    case JsonReader::Kind::boolean:
    case JsonReader::Kind::null: {
        const std::optional<QByteArrayView> text = reader.valueText();
        if (!text) {
            return false;
        }
        // The three kinds are told apart by their text: a literal is copied, a number must pass
        // the integer test, so 1.50 stops here.
        const bool literal = *text == "true" || *text == "false" || *text == "null";
        if (!literal && !isShortInteger(*text)) {
            return false;
        }
        out += *text;
        return true;
    }
    case JsonReader::Kind::none:
        break;
    }
    return false;
}

} // namespace

std::optional<QByteArray> jsonCompactForm(QByteArrayView objectText) {
    JsonReader reader(objectText);
    if (reader.next() != JsonReader::Kind::object) {
        return std::nullopt;
    }
    QByteArray out;
    out.reserve(objectText.size());
    // atEnd refuses text after the closing brace, such as a second object.
    if (!writeObject(reader, objectText, out, 1) || !reader.atEnd()) {
        return std::nullopt;
    }
    return out;
}

} // namespace tolva
