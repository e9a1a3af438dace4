#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

namespace tolva {

// What a byte sequence that is not UTF-8 does to the stream it is in.
enum class InvalidUtf8 {
    // The whole stream counts as invalid.
    invalidatesStream,
    // It reads as U+FFFD and the rest of the stream decodes on, for text that is
    // only shown (a program's messages in a foreign encoding).
    becomesReplacement,
    // Each of its bytes reads as "\xNN", as file names are shown, and the rest of
    // the stream decodes on: every valid byte keeps its character and the reader
    // can still tell which bytes were there. For output a model reads.
    becomesEscapes,
};

// Decodes a byte stream that arrives in pieces (a child's pipe): a character whose
// bytes are split between two pieces comes out whole with the second. Invalid
// UTF-8 anywhere, or a stream that ends inside a character, makes the stream
// invalid (what was decoded until then is the caller's to discard) or stands in
// the text as the policy says.
class Utf8StreamDecoder {
public:
    explicit Utf8StreamDecoder(InvalidUtf8 policy = InvalidUtf8::invalidatesStream) : policy_(policy) {}

    // The characters completed by `bytes`.
    QString decode(QByteArrayView bytes);
    // Call at the end of the stream. A character left open comes back as U+FFFD
    // with becomesReplacement, as its escaped bytes with becomesEscapes; otherwise
    // the result is empty.
    QString finish();
    bool isValid() const { return valid_; }
    // The bytes written as "\xNN" so far (becomesEscapes only).
    qsizetype escapedBytes() const { return escapedBytes_; }

private:
    QString decodeEscaping(QByteArrayView bytes);

    InvalidUtf8 policy_;
    QStringDecoder decoder_{QStringConverter::Utf8};
    // The stream's last bytes, enough to tell at the end whether a character is open.
    QByteArray last_;
    bool valid_ = true;
    // becomesEscapes: the bytes of a character the last piece left open.
    QByteArray open_;
    qsizetype escapedBytes_ = 0;
};

} // namespace tolva
