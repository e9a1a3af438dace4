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
};

// Decodes a byte stream that arrives in pieces (a child's pipe): a character whose
// bytes are split between two pieces comes out whole with the second. Invalid
// UTF-8 anywhere, or a stream that ends inside a character, makes the stream
// invalid; what was decoded until then is the caller's to discard.
class Utf8StreamDecoder {
public:
    explicit Utf8StreamDecoder(InvalidUtf8 policy = InvalidUtf8::invalidatesStream) : policy_(policy) {}

    // The characters completed by `bytes`.
    QString decode(QByteArrayView bytes);
    // Call at the end of the stream. With becomesReplacement, a character left
    // open comes back as U+FFFD; otherwise the result is empty.
    QString finish();
    bool isValid() const { return valid_; }

private:
    InvalidUtf8 policy_;
    QStringDecoder decoder_{QStringConverter::Utf8};
    // The stream's last bytes, enough to tell at the end whether a character is open.
    QByteArray last_;
    bool valid_ = true;
};

} // namespace tolva
