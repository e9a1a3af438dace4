#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

namespace tolva {

// Walks one JSON document straight from its UTF-8 bytes, for the stream parsers'
// quick reading of the chunks that make up nearly all of a streamed answer: it
// builds no document, and decodes only the strings asked for.
//
// It reads only plain JSON whose meaning is beyond doubt, and gives up on
// everything else: an escape in a key, a number with an exponent or of many
// digits, an integer with a fraction where one is asked for, a malformed or
// doubtful UTF-8 sequence (noncharacters, byte order marks), an escaped
// surrogate, a control character inside a string, nesting deeper than a few
// dozen levels, or any syntax error. Whatever it takes, QJsonDocument::fromJson
// takes too and reads the same; where it gives up, the caller reads the payload
// the full way, so a doubtful case costs time, never a different result.
//
// Once given up every call fails and atEnd() is false. A caller that wants a
// value of another kind than the one that comes gives up too.
class PlainJsonReader {
public:
    enum class Kind { none, object, array, string, number, literal };

    // `scratch` holds the decoded text of strings with escapes; passing the
    // same one for every payload saves its allocation.
    PlainJsonReader(QByteArrayView json, QByteArray& scratch);

    // The kind of the next value, blanks skipped; none once given up.
    Kind next();

    // Objects: enterObject() takes the '{', then each nextMember() gives the key
    // of the next member, left as its bytes, and stops on the value, which the
    // caller must read or skip. False at the closing '}' or on giving up.
    bool enterObject();
    bool nextMember(QByteArrayView& key);

    // Arrays the same way: each nextElement() stops on the next element.
    bool enterArray();
    bool nextElement();

    // An array of objects: `readEach` reads each, stopped on its '{'. Gives up
    // on anything else, an element that is no object among them.
    template<typename ReadEach> void eachObject(ReadEach&& readEach);
    // The same where only the first counts: the others are skipped, and an
    // empty array gives up too.
    template<typename ReadFirst> void firstObject(ReadFirst&& readFirst);

    std::optional<QString> string();
    // A string without escapes, as its bytes; a name to compare, no text to keep.
    std::optional<QByteArrayView> plainString();
    std::optional<bool> boolean();
    // An integer without fraction or exponent that a double holds exactly.
    std::optional<qint64> integer();

    // The way the full reading's text() and integer() treat a value of another
    // kind: a string (an integer), or no value for anything else, skipped.
    std::optional<QString> stringOrNothing();
    std::optional<qint64> integerOrNothing();

    void skip();

    // Gives up when `key` is already in `seen`: which of two equal keys counts
    // is left to the full reading.
    bool firstTime(quint32& seen, quint32 key);

    void giveUp();
    bool gaveUp() const { return gaveUp_; }
    // The whole document was read and only blanks follow.
    bool atEnd();

private:
    static constexpr int maxDepth = 48;

    bool enter(char open);
    bool nextItem(char close);
    bool scanString(QString* decoded, bool* hadEscape = nullptr);
    bool scanEscape(const char*& at, QByteArray* decoded);
    bool scanNumber(bool integerOnly, qint64* value);
    bool scanLiteral(QByteArrayView literal);
    void skipBlanks();

    const char* at_;
    const char* const end_;
    QByteArray& scratch_;
    // One bit per open container: whether an item was read in it, so the next
    // one needs its comma first.
    quint64 itemSeen_ = 0;
    int depth_ = 0;
    bool gaveUp_ = false;
};

template<typename ReadEach> void PlainJsonReader::eachObject(ReadEach&& readEach) {
    enterArray();
    while (nextElement()) {
        if (next() != Kind::object) {
            giveUp();
            return;
        }
        readEach();
    }
}

template<typename ReadFirst> void PlainJsonReader::firstObject(ReadFirst&& readFirst) {
    bool first = true;
    eachObject([&] {
        if (first) {
            readFirst();
            first = false;
        } else {
            skip();
        }
    });
    if (first) {
        giveUp();
    }
}

} // namespace tolva
