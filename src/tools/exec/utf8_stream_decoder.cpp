#include "tools/exec/utf8_stream_decoder.h"

#include "os/utf8_escape.h"

#include <utility>

namespace tolva {

namespace {

constexpr qsizetype kLongestSequence = 4;

bool isContinuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The length of the sequence that `lead` begins (1 for anything that is not the
// lead of a longer one: the decoder judges those).
qsizetype sequenceLength(char lead) {
    const auto byte = static_cast<unsigned char>(lead);
    if ((byte & 0xE0) == 0xC0) {
        return 2;
    }
    if ((byte & 0xF0) == 0xE0) {
        return 3;
    }
    if ((byte & 0xF8) == 0xF0) {
        return 4;
    }
    return 1;
}

// Whether `tail` (the stream's last bytes) ends before its last character does.
bool endsInsideCharacter(const QByteArray& tail) {
    for (qsizetype i = tail.size() - 1; i >= 0; --i) {
        if (!isContinuation(tail[i])) {
            return tail.size() - i < sequenceLength(tail[i]);
        }
    }
    return false; // only continuation bytes: already invalid for the decoder
}

} // namespace

QString Utf8StreamDecoder::decode(QByteArrayView bytes) {
    if (!valid_ || bytes.isEmpty()) {
        return {};
    }
    if (policy_ == InvalidUtf8::becomesEscapes) {
        return decodeEscaping(bytes);
    }
    QString text = decoder_(bytes);
    last_.append(bytes.last(std::min(bytes.size(), kLongestSequence)));
    last_ = last_.right(kLongestSequence);
    if (decoder_.hasError() && policy_ == InvalidUtf8::invalidatesStream) {
        valid_ = false;
        return {};
    }
    return text;
}

QString Utf8StreamDecoder::decodeEscaping(QByteArrayView bytes) {
    QByteArray held;
    if (!open_.isEmpty()) {
        held = std::exchange(open_, {});
        held.append(bytes);
        bytes = held;
    }
    const qsizetype open = Utf8Escape::openTailLength(bytes);
    open_ = bytes.last(open).toByteArray();
    const QByteArrayView whole = bytes.first(bytes.size() - open);
    // Nearly every piece is sound UTF-8 that ends with a whole character: the
    // platform's decoder takes it at its own speed, and only a piece it finds
    // fault with is decoded byte by byte.
    QStringDecoder sound(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = sound(whole);
    if (!sound.hasError()) {
        return text;
    }
    return Utf8Escape::escaped(whole, &escapedBytes_);
}

QString Utf8StreamDecoder::finish() {
    if (policy_ == InvalidUtf8::becomesEscapes) {
        // A character cut by the end of the stream: its bytes as they came.
        return Utf8Escape::escaped(std::exchange(open_, {}), &escapedBytes_);
    }
    if (valid_ && endsInsideCharacter(last_)) {
        if (policy_ == InvalidUtf8::becomesReplacement) {
            return QString(QChar::ReplacementCharacter);
        }
        valid_ = false;
    }
    return {};
}

} // namespace tolva
