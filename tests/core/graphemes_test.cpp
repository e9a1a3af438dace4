#include "core/graphemes.h"

#include <QTextBoundaryFinder>
#include <gtest/gtest.h>

namespace tolva {
namespace {

TEST(GraphemesTest, CountsAndCutsUserPerceivedCharacters) {
    struct Case {
        QString text;
        qsizetype count;
        qsizetype cut;
        QString prefix;
        QString suffix;
    };
    const QString thumbs = QStringLiteral("\U0001F44D\U0001F3FD"); // thumbs up, skin tone: one character
    const QString accented = QStringLiteral("e\u0301");            // e + combining acute
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    // One character longer than the stretch of text the prefix first looks at.
    const QString heavy = u'e' + QString(100, QChar(0x0301));
    const Case cases[] = {
        {QString(), 0, 3, QString(), QString()},
        {QStringLiteral("abc"), 3, 2, QStringLiteral("ab"), QStringLiteral("bc")},
        {QStringLiteral("abc"), 3, 5, QStringLiteral("abc"), QStringLiteral("abc")},
        {thumbs + QStringLiteral("x"), 2, 1, thumbs, QStringLiteral("x")},
        {accented + accented, 2, 1, accented, accented},
        {family + QStringLiteral("!"), 2, 1, family, QStringLiteral("!")},
        {QStringLiteral("ab"), 2, 0, QString(), QString()},
        // ASCII alone is counted without the boundary finder: CR LF is one
        // character, a lone CR or LF and other controls one each.
        {QStringLiteral("a\r\nb\r\r\n\n\t"), 7, 2, QStringLiteral("a\r\n"), QStringLiteral("\n\t")},
        {QStringLiteral("\r\n"), 1, 1, QStringLiteral("\r\n"), QStringLiteral("\r\n")},
        {QStringLiteral("x\r"), 2, 1, QStringLiteral("x"), QStringLiteral("\r")},
        {QStringLiteral("ab") + accented, 3, 1, QStringLiteral("a"), accented},
        {heavy + QStringLiteral("ab"), 3, 2, heavy + u'a', QStringLiteral("ab")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Graphemes::count(c.text), c.count) << c.text.toStdString();
        EXPECT_EQ(Graphemes::prefix(c.text, c.cut), c.prefix) << c.text.toStdString();
        EXPECT_EQ(Graphemes::suffix(c.text, c.cut), c.suffix) << c.text.toStdString();
    }
}

// Text of Latin letters and general punctuation alone is counted without the
// boundary finder: beside each of a spread of such code units (controls, CR and
// LF, letters, the pictographic (c) and (r), the dash, the zero-width space, the
// line separator) every one of them counts as the finder counts it.
qsizetype finderCount(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype n = 0;
    while (finder.toNextBoundary() > 0) {
        ++n;
    }
    return n;
}

TEST(GraphemesTest, PlainTextIsCountedAsTheBoundaryFinderCountsIt) {
    const char16_t neighbours[] = {0x00,   0x09,   0x0A,   0x0D,   0x20,   0x41,   0x7F,   0x85,
                                   0xA9,   0xAD,   0xAE,   0xE9,   0x1F0,  0x2B0,  0x2FF,  0x2000,
                                   0x200B, 0x200E, 0x2014, 0x2028, 0x203C, 0x2049, 0x2060, 0x206F};
    QString all;
    for (char16_t a = 0; a <= 0x206F; a = a == 0x2FF ? 0x2000 : a + 1) {
        if (a == 0x200C || a == 0x200D) {
            continue;
        }
        all.append(QChar(a));
        for (const char16_t b : neighbours) {
            const QString ab = QString(QChar(a)) + QChar(b);
            const QString ba = QString(QChar(b)) + QChar(a);
            ASSERT_EQ(Graphemes::count(ab), finderCount(ab)) << int(a) << " " << int(b);
            ASSERT_EQ(Graphemes::count(ba), finderCount(ba)) << int(b) << " " << int(a);
        }
    }
    EXPECT_EQ(Graphemes::count(all + all), finderCount(all + all));
    // A joiner or a mark takes the finder's way.
    const QString joined = QStringLiteral("\u00A9\u200D\u00AE a\u0301");
    EXPECT_EQ(Graphemes::count(joined), finderCount(joined));
}

// Plain text is checked several code units at a time: a CR LF and a unit that
// does not stand alone (a mark, a joiner, the first units past either plain
// range) count as the finder counts them at every place in texts longer and
// shorter than a block, across the blocks' edges and in the rest after them.
TEST(GraphemesTest, PlainTextCountsTheSameAtEveryPlaceOfABlock) {
    const char16_t others[] = {0x0300, 0x0301, 0x1FFF, 0x200C, 0x200D, 0x2070, 0xD83D, 0xFFFF};
    for (qsizetype length = 1; length <= 40; ++length) {
        const QString plain = QStringLiteral("a\u00e9-\u2014").repeated(10).left(length);
        for (qsizetype at = 0; at < length; ++at) {
            QString crlf = plain;
            crlf[at] = u'\n';
            if (at > 0) {
                crlf[at - 1] = u'\r';
            }
            ASSERT_EQ(Graphemes::count(crlf), finderCount(crlf)) << length << " " << at;
            for (const char16_t other : others) {
                QString mixed = crlf;
                mixed[at] = QChar(other);
                ASSERT_EQ(Graphemes::count(mixed), finderCount(mixed))
                    << length << " " << at << " " << int(other);
            }
        }
    }
}

} // namespace
} // namespace tolva
