#pragma once

#include "core/json_reader.h"
#include "providers/native_request.h"

#include <QByteArrayView>
#include <QString>
#include <cstring>
#include <optional>

namespace tolva::ChunkReading {

// The stream parsers' quick reading of the chunks that make up nearly all of a
// streamed answer, straight from their bytes with the JSON reader, which reads
// them as QJsonDocument does. Where a chunk holds what the quick reading does
// not follow (a key given twice, a value of an unexpected kind, a fault of any
// kind), it gives up and the parser reads the payload the full way, so which
// reading ran never changes the result.

// Whether a key, as the reader gives it, is `name`: compared inline, as the
// keys of a chunk are short and many.
template<qsizetype N> bool is(QByteArrayView key, const char (&name)[N]) {
    return key.size() == N - 1 && std::memcmp(key.data(), name, N - 1) == 0;
}

inline void giveUp(JsonReader& reader) {
    reader.fail(QLatin1StringView("left to the full reading"));
}

// Gives up when `key` is already in `seen`: which of two equal keys counts is
// left to the full reading.
inline bool firstTime(JsonReader& reader, quint32& seen, quint32 key) {
    if ((seen & key) != 0) {
        giveUp(reader);
        return false;
    }
    seen |= key;
    return true;
}

// As NativeRequest::text() and integer() have a value of another kind: a string
// (a number that integer() takes), or no value for anything else, skipped.
inline std::optional<QString> textOrNothing(JsonReader& reader) {
    return reader.stringOrSkip();
}

inline std::optional<qint64> integerOrNothing(JsonReader& reader) {
    const std::optional<JsonReader::Number> number = reader.numberOrSkip();
    if (!number) {
        return std::nullopt;
    }
    // An integer the reader kept whose double is exact is that double's value.
    constexpr qint64 kExact = qint64(1) << 53;
    if (number->integer && *number->integer >= -kExact && *number->integer <= kExact) {
        return number->integer;
    }
    return NativeRequest::integer(number->value);
}

// An array of objects: `readEach` reads each, stopped on its '{'. Gives up on
// anything else, an element that is no object among them.
template<typename ReadEach> void eachObject(JsonReader& reader, ReadEach&& readEach) {
    reader.enterArray();
    while (reader.nextElement()) {
        if (reader.next() != JsonReader::Kind::object) {
            giveUp(reader);
            return;
        }
        readEach();
    }
}

// The same where only the first counts: the others are skipped, and an empty
// array gives up too.
template<typename ReadFirst> void firstObject(JsonReader& reader, ReadFirst&& readFirst) {
    bool first = true;
    eachObject(reader, [&] {
        if (first) {
            readFirst();
            first = false;
        } else {
            reader.skip();
        }
    });
    if (first) {
        giveUp(reader);
    }
}

} // namespace tolva::ChunkReading
