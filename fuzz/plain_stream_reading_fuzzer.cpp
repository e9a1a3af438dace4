// Reads arbitrary bytes as one data-line payload of each stream format. Each
// format's quick reading either gives up or must give what its full reading of
// the same bytes gives (the Gemini chunks from each state a chunk may come in,
// the Anthropic events with tool blocks open). The JSON walker under them is
// also run on its own over the whole document, and whatever it takes must be
// what QJsonDocument::fromJson reads. What must hold for any input: no crash,
// overread or undefined behaviour, and those agreements.

#include "providers/plain_json_reader.h"
#include "support/plain_reading_check.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using tolva::PlainJsonReader;
using tolva::test::QuickReadingCheck;

// The payload with every byte outside printable ASCII as \xHH, so what broke
// can be read off the message.
std::string printable(QByteArrayView payload) {
    std::string out;
    for (const char c : payload) {
        if (c >= 0x20 && c < 0x7F) {
            out += c;
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", unsigned(uchar(c)));
            out += escaped;
        }
    }
    return out;
}

[[noreturn]] void fail(const char* what, const std::string& detail, QByteArrayView payload) {
    std::fprintf(stderr, "%s: %s\npayload (%lld bytes): %s\n", what, detail.c_str(),
                 static_cast<long long>(payload.size()), printable(payload).c_str());
    std::abort();
}

void require(const QuickReadingCheck& check, const char* format, QByteArrayView payload) {
    if (!check.fault.empty()) {
        fail(format, check.fault, payload);
    }
}

// How the walk reads the leaves: `typed` asks for integers and booleans,
// which gives up on fractions and null; otherwise they are skipped and stand
// as null. Strings are decoded either way.
struct Walk {
    PlainJsonReader& reader;
    bool typed;
    bool duplicateKey = false;

    QJsonValue value() {
        switch (reader.next()) {
        case PlainJsonReader::Kind::object: {
            QJsonObject object;
            QByteArrayView key;
            reader.enterObject();
            while (reader.nextMember(key)) {
                const QString name = QString::fromUtf8(key);
                duplicateKey = duplicateKey || object.contains(name);
                object.insert(name, value());
            }
            return object;
        }
        case PlainJsonReader::Kind::array: {
            QJsonArray array;
            reader.enterArray();
            while (reader.nextElement()) {
                array.append(value());
            }
            return array;
        }
        case PlainJsonReader::Kind::string:
            return reader.string().value_or(QString());
        case PlainJsonReader::Kind::number:
            if (typed) {
                return double(reader.integer().value_or(0));
            }
            break;
        case PlainJsonReader::Kind::literal:
            if (typed) {
                return reader.boolean().value_or(false);
            }
            break;
        case PlainJsonReader::Kind::none:
            break;
        }
        reader.skip();
        return QJsonValue::Null;
    }
};

// Numbers and literals as null, the way an untyped walk leaves them.
QJsonValue untyped(const QJsonValue& value) {
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            *it = untyped(*it);
        }
        return object;
    }
    if (value.isArray()) {
        QJsonArray array = value.toArray();
        for (auto it = array.begin(); it != array.end(); ++it) {
            *it = untyped(*it);
        }
        return array;
    }
    return value.isString() ? value : QJsonValue(QJsonValue::Null);
}

std::string compact(const QJsonValue& value) {
    return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).toStdString();
}

// The document as fromJson reads it, a lone value wrapped in an array first;
// undefined when it refuses it.
QJsonValue fullReading(QByteArrayView payload) {
    QJsonParseError error;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray("[") + payload.toByteArray() + "]", &error);
    if (error.error != QJsonParseError::NoError) {
        return QJsonValue::Undefined;
    }
    return document.array().first();
}

void checkReader(QByteArrayView payload, QByteArray& scratch) {
    PlainJsonReader skipping(payload, scratch);
    skipping.skip();
    const bool skipped = skipping.atEnd();
    for (const bool typed : {false, true}) {
        PlainJsonReader reader(payload, scratch);
        Walk walk{reader, typed};
        const QJsonValue walked = walk.value();
        if (!reader.atEnd()) {
            continue;
        }
        if (!skipped) {
            fail("the JSON walker", "read whole, but refused when skipped", payload);
        }
        const QJsonValue full = fullReading(payload);
        if (full.isUndefined()) {
            fail("the JSON walker", "read whole, but refused by fromJson", payload);
        }
        if (const QJsonValue expected = typed ? full : untyped(full);
            !walk.duplicateKey && walked != expected) {
            fail("the JSON walker", "read as " + compact(walked) + ", by fromJson as " + compact(expected),
                 payload);
        }
    }
    if (skipped && fullReading(payload).isUndefined()) {
        fail("the JSON walker", "skipped whole, but refused by fromJson", payload);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView payload(data, static_cast<qsizetype>(size));
    // One scratch for every reading, as a parser keeps one for its whole stream.
    QByteArray scratch;
    checkReader(payload, scratch);
    require(tolva::test::checkChatChunk(payload, scratch), "the chat-completion chunk", payload);
    require(tolva::test::checkAnthropicEvent(payload, tolva::test::anthropicStateWithTools(), scratch),
            "the Anthropic event", payload);
    for (const tolva::GeminiContent::StreamState& state : tolva::test::geminiStartStates()) {
        require(tolva::test::checkGeminiChunk(payload, state, scratch), "the Gemini chunk", payload);
    }
    return 0;
}
