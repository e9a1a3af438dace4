// Feeds arbitrary bytes, cut at arbitrary places, to the line reader of the stdio
// transport and reads every line as the JSON value the transport would sort.
// What must hold for any input: no crash or undefined behaviour, the same lines
// and the same values whatever the cuts, and only the bytes after the last line
// feed held back.

#include "mcp/json_line_reader.h"
#include "mcp/wire/any_codable_value.h"

#include <QByteArray>
#include <QList>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace {

void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

struct Reading {
    QList<QByteArray> lines;
    QList<std::optional<tolva::AnyCodableValue>> values;
    qsizetype pending = 0;
};

Reading read(QByteArrayView bytes, const QList<qsizetype>& cuts) {
    tolva::JsonLineReader reader;
    Reading reading;
    const auto onLine = [&](QByteArrayView line) {
        check(!line.contains('\n'));
        reading.lines.append(line.toByteArray());
        tolva::JsonReadResult read = tolva::readJsonValue(line);
        check(read.value.has_value() || !read.error.isEmpty());
        reading.values.append(std::move(read.value));
    };
    qsizetype from = 0;
    for (const qsizetype cut : cuts) {
        reader.feed(bytes.sliced(from, cut - from), onLine);
        from = cut;
    }
    reader.feed(bytes.sliced(from), onLine);
    reading.pending = reader.pendingSize();
    return reading;
}

// NaN cannot come out of JSON text, so values compare as values.
bool sameValues(const Reading& a, const Reading& b) {
    if (a.values.size() != b.values.size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.values.size(); ++i) {
        if (a.values[i].has_value() != b.values[i].has_value() ||
            (a.values[i] && !(*a.values[i] == *b.values[i]))) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte decides where the stream is cut; the rest is the stream.
    if (size == 0) {
        return 0;
    }
    const unsigned seed = data[0];
    const QByteArrayView bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    const Reading whole = read(bytes, {});
    QList<qsizetype> cuts;
    unsigned state = seed * 2654435761u + 1;
    for (qsizetype at = 0; at < bytes.size();) {
        state = state * 1103515245u + 12345u;
        // Pieces of 1 to 16 bytes: a line arrives in many reads.
        at += 1 + qsizetype((state >> 16) % (seed % 16 + 1));
        if (at < bytes.size()) {
            cuts.append(at);
        }
    }
    const Reading cut = read(bytes, cuts);
    check(cut.lines == whole.lines);
    check(sameValues(cut, whole));
    check(cut.pending == whole.pending);
    check(whole.pending == bytes.size() - (bytes.lastIndexOf('\n') + 1));
    return 0;
}
