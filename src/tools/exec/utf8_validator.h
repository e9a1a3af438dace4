#pragma once

#include <QByteArrayView>

namespace tolva {

// Tells whether a byte stream that arrives in pieces is valid UTF-8, without
// decoding it: the same verdict as Utf8StreamDecoder, at the speed of a scan.
class Utf8Validator {
public:
    void feed(QByteArrayView bytes);
    // Call at the end of the stream: one that ends inside a character is invalid.
    void finish();
    bool isValid() const { return valid_; }

private:
    // Continuation bytes the open character still needs, and the range its next one
    // must fall in (narrower after E0, ED, F0 and F4).
    int pending_ = 0;
    unsigned char low_ = 0x80;
    unsigned char high_ = 0xBF;
    bool valid_ = true;
};

} // namespace tolva
