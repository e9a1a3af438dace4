/*
 * Feeds UTF-8 bytes to the capture, the decoder and the validator in pieces of chosen sizes and
 * checks that the result depends on the bytes alone, not on where the reads cut them. The helpers
 * slice the input, hand over the slices in order and then call finish; texts, counts and verdicts
 * are read only after that. The decoder's verdict on a whole text is the reference the validator
 * is measured against. The remaining tests cover what is kept and counted past the retained size
 * and past the line limit, and the joining of two finished streams.
 */
#include "support/qt_printers.h"
#include "tools/exec/captured_output.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace tolva {
namespace {

// One byte per append is the hardest split there is: every character of more than one byte is cut
// at each of its inner boundaries, so the pieces have to be put together across calls.
CapturedOutput byteByByte(const QByteArray& bytes,
                          qsizetype retained = CapturedOutput::kDefaultRetainedUnits) {
    CapturedOutput output(retained);
    for (const char byte : bytes) {
        // The view points at the loop variable, so it is valid only during this iteration.
        output.append(QByteArrayView(&byte, 1));
    }
    // A character still open after the last byte can be judged only here, as in "ok\xE2\x82",
    // whose third byte never comes.
    output.finish();
    return output;
}

TEST(CapturedOutput, CharactersCutByEveryPossibleReadBoundaryComeOutWhole) {
    // Characters of one, two, three and four bytes, 19 bytes in all. The last two emoji, a thumb
    // and a skin tone, are separate code points that have to stay side by side.
    const QString text = QStringLiteral("a\u00E9\u20AC\U0001F600\U0001F44D\U0001F3FD\n");
    const CapturedOutput output = byteByByte(text.toUtf8());
    EXPECT_TRUE(output.isComplete());
    EXPECT_EQ(output.head(), text);
}

TEST(CapturedOutput, InvalidOrUnfinishedUtf8CountsAsEmpty) {
    // Four ways to be broken: a byte UTF-8 never uses, a three-byte character that ends after two,
    // a continuation byte without a lead, and a lead followed by "(" instead of a continuation.
    for (const QByteArray& bytes :
         {QByteArray("ok\xFFok"), QByteArray("ok\xE2\x82"), QByteArray("\x80"), QByteArray("ok\xC3\x28")}) {
        SCOPED_TRACE(bytes.toHex().toStdString());
        // One broken byte empties the whole stream, the sound "ok" before it included.
        EXPECT_TRUE(byteByByte(bytes).isEmpty());
    }
}

// Read in pieces of every size up to the longest character, the escaped text and
// its count are those of the whole: a boundary never turns a sound character
// into escapes, nor hides a broken one.
TEST(CapturedOutput, EscapedBytesComeOutTheSameWhereverTheReadsCut) {
    // The first literal is split before "b" because a hex escape takes in every hex digit that
    // follows it. The last row gives its length, since a plain C string would end at the zero
    // byte.
    const struct {
        QByteArray bytes;
        QString shown;
        // Counts bytes, not characters: the encoded surrogate ED A0 80 gives 3. In E2 82 z only
        // the two bytes of the unfinished character are escaped, and z stays as it is.
        qsizetype escaped;
    } cases[] = {
        {"a\xC3\xA9\xF0\x9F\x98\x80"
         "b",
         QStringLiteral("a\u00E9\U0001F600b"), 0},
        {"ok\xFFok", QStringLiteral("ok\\xffok"), 1},
        {"\x80\x80", QStringLiteral("\\x80\\x80"), 2},
        {"ok\xE2\x82", QStringLiteral("ok\\xe2\\x82"), 2},
        {"ok\xE2\x82z", QStringLiteral("ok\\xe2\\x82z"), 2},
        {"ok\xC3\x28", QStringLiteral("ok\\xc3("), 1},
        {"\xED\xA0\x80", QStringLiteral("\\xed\\xa0\\x80"), 3},
        {"\xF0\x9F\x98", QStringLiteral("\\xf0\\x9f\\x98"), 3},
        {QByteArray("a\0b", 3), QStringLiteral("a") + QChar(0) + QStringLiteral("b"), 0},
    };
    for (const auto& c : cases) {
        // A piece may be longer than the input, as 3 is for the two bytes 80 80; the min below
        // then cuts it to what is left.
        for (const qsizetype piece : {qsizetype(1), qsizetype(2), qsizetype(3), c.bytes.size()}) {
            SCOPED_TRACE(c.bytes.toHex().toStdString() + " in pieces of " + std::to_string(piece));
            CapturedOutput output(CapturedOutput::kDefaultRetainedUnits, std::nullopt,
                                  InvalidUtf8::becomesEscapes);
            for (qsizetype at = 0; at < c.bytes.size(); at += piece) {
                output.append(QByteArrayView(c.bytes).sliced(at, std::min(piece, c.bytes.size() - at)));
            }
            output.finish();
            EXPECT_EQ(output.head(), c.shown);
            EXPECT_EQ(output.escapedBytes(), c.escaped);
        }
    }
}

TEST(CapturedOutput, PastTheBoundKeepsHeadAndTailAndCountsTheRest) {
    // The 100 h fill the head exactly, so the first m is already past the bound and the accented
    // lines can only be found in the tail.
    QByteArray bytes = QByteArray(100, 'h') + QByteArray(300000, 'm');
    for (int i = 0; i < 1000; ++i) {
        bytes += "\xC3\xA9\n"; // é and a line feed
    }
    CapturedOutput output(100);
    // With this step the read that ends at byte 302882 is 2782 bytes into the accented lines. That
    // is 927 whole lines of three bytes and one byte more, so it cuts a character in two.
    for (qsizetype at = 0; at < bytes.size(); at += 4093) {
        output.append(QByteArrayView(bytes).sliced(at, std::min<qsizetype>(4093, bytes.size() - at)));
    }
    output.finish();
    ASSERT_FALSE(output.isComplete());
    EXPECT_EQ(output.head(), QString(100, u'h'));
    EXPECT_TRUE(output.tail().endsWith(QStringLiteral("\u00E9\n").repeated(1000)));
    // Counted in UTF-16 units, where an accented line is 2 and not 3 as in bytes: 302100 units
    // from 303100 bytes.
    const qsizetype total = 100 + 300000 + 2000;
    EXPECT_EQ(output.head().size() + output.droppedCharacters() + output.tail().size(), total);
    // The tail holds the 1000 line feeds already, so the dropped part has to report none; one
    // counted on both sides would show here.
    EXPECT_EQ(output.droppedLineFeeds() + output.tail().count(u'\n'), 1000);
}

// Takes ints so that values from 0x80 up can be listed without a cast each. Appending char by char
// also keeps zero bytes.
QByteArray bytesOf(std::initializer_list<int> values) {
    QByteArray bytes;
    for (const int value : values) {
        bytes.append(char(value));
    }
    return bytes;
}

// The reference verdict, on the text in one piece. Without finish, a character cut off at the end
// would not count against it.
bool decoderAccepts(const QByteArray& bytes) {
    Utf8StreamDecoder decoder;
    decoder.decode(bytes);
    decoder.finish();
    return decoder.isValid();
}

// The piece has to be at least 1, or the loop would not advance. The min shortens the last slice
// to what is left.
bool validatorAccepts(const QByteArray& bytes, qsizetype piece) {
    Utf8Validator validator;
    for (qsizetype at = 0; at < bytes.size(); at += piece) {
        validator.feed(QByteArrayView(bytes).sliced(at, std::min(piece, bytes.size() - at)));
    }
    validator.finish();
    return validator.isValid();
}

TEST(Utf8Validator, AgreesWithTheDecoderOnEverySequenceUpToThreeBytesAndTheFourByteLeads) {
    // Every one- and two-byte sequence, longer ones at each boundary of the byte
    // ranges, after ASCII so the fast path runs first.
    constexpr int kEdges[] = {0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
    std::vector<QByteArray> sequences;
    for (int a = 0; a < 256; ++a) {
        sequences.push_back(QByteArray(1, char(a)));
        for (int b = 0; b < 256; ++b) {
            sequences.push_back(bytesOf({a, b}));
            // Below 0xC0 a byte is ASCII or a stray continuation and opens no longer character, so
            // a third byte would add nothing new.
            if (a >= 0xC0) {
                for (const int c : kEdges) {
                    sequences.push_back(bytesOf({a, b, c}));
                }
            }
        }
    }
    // F4 is the last lead UTF-8 allows and F5 the first it does not. The second byte runs across
    // both special limits: F0 needs at least 90, or the form is overlong, and F4 at most 8F, or
    // the character lies past U+10FFFF.
    for (int a = 0xF0; a <= 0xF5; ++a) {
        for (int b = 0x70; b <= 0xC0; ++b) {
            for (const int c : {0x7F, 0x80, 0xBF, 0xC0}) {
                for (const int d : {0x7F, 0x80, 0xBF, 0xC0}) {
                    sequences.push_back(bytesOf({a, b, c, d}));
                }
            }
        }
    }
    int disagreements = 0;
    for (const QByteArray& sequence : sequences) {
        // The "!" makes an unfinished sequence fail on the byte after it, not at finish.
        const QByteArray text = QByteArray("ascii prefix ") + sequence + "!";
        const bool expected = decoderAccepts(text);
        // Whole, the text can take the fast path; byte by byte, the state has to survive from call
        // to call.
        if (validatorAccepts(text, text.size()) != expected || validatorAccepts(text, 1) != expected) {
            ADD_FAILURE() << sequence.toHex().toStdString() << " decoder says " << expected;
            // Gives up at the eleventh disagreement, since one wrong range would fail thousands of
            // sequences.
            if (++disagreements > 10) {
                return;
            }
        }
    }
}

// Long runs of ASCII are passed over 64 bytes at a time: a character, sound or
// not, found at every place of such runs and right after them gets the
// decoder's verdict, the text whole and in pieces that cut the runs.
TEST(Utf8Validator, GivesTheDecodersVerdictAnywhereInALongRunOfAscii) {
    // Three sound characters, then a stray continuation, an overlong slash, a surrogate, a
    // character cut short by the following z, and one past U+10FFFF.
    const QByteArray sequences[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\x80",
                                    "\xC0\xAF", "\xED\xA0\x80", "\xE2\x82",         "\xF4\x90\x80\x80"};
    for (const QByteArray& sequence : sequences) {
        // Up to 140 bytes in front move the character through two whole 64-byte steps and into a
        // third; the 70 behind it leave room for another full step.
        for (int before = 0; before <= 140; ++before) {
            const QByteArray text = QByteArray(before, 'a') + sequence + QByteArray(70, 'z');
            const bool expected = decoderAccepts(text);
            // Pieces of 64 match the validator's step, while 67 shifts the cut by three bytes each
            // time.
            for (const qsizetype piece : {text.size(), qsizetype(1), qsizetype(64), qsizetype(67)}) {
                ASSERT_EQ(validatorAccepts(text, piece), expected)
                    << sequence.toHex().toStdString() << " after " << before << " in pieces of " << piece;
            }
        }
    }
}

QByteArray numberedLines(int count) {
    QByteArray bytes;
    for (int i = 1; i <= count; ++i) {
        bytes += QByteArray::number(i) + " caf\xC3\xA9 \xF0\x9F\x98\x80\n";
    }
    return bytes;
}

CapturedOutput inPieces(const QByteArray& bytes, qsizetype piece, std::optional<qsizetype> lineLimit,
                        qsizetype retained = CapturedOutput::kDefaultRetainedUnits) {
    CapturedOutput output(retained, lineLimit);
    for (qsizetype at = 0; at < bytes.size(); at += piece) {
        output.append(QByteArrayView(bytes).sliced(at, std::min(piece, bytes.size() - at)));
    }
    output.finish();
    return output;
}

TEST(CapturedOutput, PastItsLineLimitAStreamOnlyCountsLineFeedsAndStillChecksUtf8) {
    const QByteArray bytes = numberedLines(5000);
    for (const qsizetype piece : {qsizetype(1), qsizetype(7), qsizetype(4096), bytes.size()}) {
        SCOPED_TRACE(piece);
        const CapturedOutput limited = inPieces(bytes, piece, 10);
        EXPECT_EQ(limited.lineFeeds(), 5000);
        // Only the beginning is compared: how much is kept of the piece that crosses the limit is
        // left open.
        EXPECT_TRUE(limited.head().startsWith(QString::fromUtf8(numberedLines(10))));
        EXPECT_TRUE(inPieces(bytes + "\xE2\x82", piece, 10).isEmpty());
        // The 5000 line feeds counted before the bad byte are given up as well.
        EXPECT_EQ(inPieces(bytes + "\xFF\n", piece, 10).lineFeeds(), 0);
        // Below the limit nothing changes.
        const CapturedOutput whole = inPieces(bytes, piece, 5001);
        EXPECT_EQ(whole.head(), QString::fromUtf8(bytes));
        EXPECT_EQ(whole.lineFeeds(), 5000);
    }
}

TEST(CapturedOutput, StreamsJoinedInOrderAreTheOneStreamTheyMake) {
    const QByteArray lines = numberedLines(300);
    struct Case {
        const char* name;
        QByteArray first;
        QByteArray second;
        qsizetype retained;
    };
    const Case cases[] = {
        {"both under the limit", numberedLines(3), numberedLines(4), CapturedOutput::kDefaultRetainedUnits},
        {"the second passes it", numberedLines(3), lines, CapturedOutput::kDefaultRetainedUnits},
        {"the first passes it", lines, numberedLines(4), CapturedOutput::kDefaultRetainedUnits},
        {"the second is empty", lines, QByteArray(), CapturedOutput::kDefaultRetainedUnits},
        {"invalid second", numberedLines(3), QByteArray("ok\xFF\n"), CapturedOutput::kDefaultRetainedUnits},
        {"the bound comes first", lines, lines, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CapturedOutput joined = inPieces(c.first, 5, 100, c.retained);
        ASSERT_TRUE(joined.appendStream(inPieces(c.second, 5, 100, c.retained)));
        const CapturedOutput one = inPieces(c.first + c.second, 5, 100, c.retained);
        EXPECT_EQ(joined.lineFeeds(), one.lineFeeds());
        EXPECT_EQ(joined.isEmpty(), one.isEmpty());
        EXPECT_EQ(joined.isComplete(), one.isComplete());
        // What a reader of the first 100 lines sees.
        EXPECT_EQ(joined.head().section(u'\n', 0, 99), one.head().section(u'\n', 0, 99));
    }
    // A few lines too long to keep cannot be joined: their middle is gone.
    CapturedOutput first = inPieces(numberedLines(2), 5, 100, 50);
    // A single line is far below the limit of 100 lines, but its 501 characters exceed the 50
    // retained.
    EXPECT_FALSE(first.appendStream(inPieces(QByteArray(500, 'x') + "\n", 5, 100, 50)));
    // A refused join leaves the first stream as it was.
    EXPECT_EQ(first.head(), QString::fromUtf8(numberedLines(2)));
}

} // namespace
} // namespace tolva
