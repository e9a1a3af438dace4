#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

namespace tolva {

// Decodes a byte stream that arrives in pieces (a child's pipe): a character whose
// bytes are split between two pieces comes out whole with the second. Invalid
// UTF-8 anywhere, or a stream that ends inside a character, makes the stream
// invalid; what was decoded until then is the caller's to discard.
class Utf8StreamDecoder {
public:
    // The characters completed by `bytes`.
    QString decode(QByteArrayView bytes);
    // Call at the end of the stream.
    void finish();
    bool isValid() const { return valid_; }

private:
    QStringDecoder decoder_{QStringConverter::Utf8};
    // The stream's last bytes, enough to tell at the end whether a character is open.
    QByteArray last_;
    bool valid_ = true;
};

} // namespace tolva
