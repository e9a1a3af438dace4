// An approval's text as a person reads it: nothing in it may reorder, hide or
// push out of sight what follows.
#include "support/qt_printers.h"
#include "tools/dispatch/approval_text.h"

#include <gtest/gtest.h>

namespace tolva {
namespace {

// Each row's text is compared whole, so a label in the wrong place fails as surely as a missing
// one. Seven spaces stay as they are, while longer runs become a count that adds up different
// kinds of blank: four spaces and four ideographic spaces give <8 blanks>. Blank lines are counted
// between line feeds, so 40 line feeds give 39. A letter of another script is escaped when it is
// mixed into a program name, but not in an argument or in a name written wholly in that script.
TEST(ApprovalText, WhatCouldHideTheRestIsShownForWhatItIs) {
    const struct {
        const char* form;
        QString text;
        QString shown;
        // Does not follow from shown differing from text: a tab or two line feeds come back
        // unchanged, yet such a text still counts as one that may hide something.
        bool mayHide;
    } cases[] = {
        {"plain", QStringLiteral("npm test"), QStringLiteral("npm test"), false},
        {"two short lines", QStringLiteral("a\n\nb"), QStringLiteral("a\n\nb"), true},
        {"a bidi override", QStringLiteral("ls \u202Ehs.x"), QStringLiteral("ls <U+202E>hs.x"), true},
        {"an isolate and a zero width joiner", QStringLiteral("a\u2066b\u200Dc"),
         QStringLiteral("a<U+2066>b<U+200D>c"), true},
        {"a line separator", QStringLiteral("a\u2028b"), QStringLiteral("a<U+2028>b"), true},
        {"a carriage return and an escape", QStringLiteral("a\rb\x1b[2Jc"),
         QStringLiteral("a<U+000D>b<U+001B>[2Jc"), true},
        {"a tag character beyond the first plane",
         QStringLiteral("a") + QString::fromUcs4(U"\U000E0041") + u'b', QStringLiteral("a<U+E0041>b"), true},
        {"a long run of blanks", QStringLiteral("npm test") + QString(4000, u' ') + QStringLiteral("; x"),
         QStringLiteral("npm test<4000 blanks>; x"), true},
        {"a short run of blanks", QStringLiteral("a       b"), QStringLiteral("a       b"), false},
        {"many line feeds", QStringLiteral("npm test") + QString(40, u'\n') + QStringLiteral("; x"),
         QStringLiteral("npm test\n<39 blank lines>\n; x"), true},
        {"blank lines of spaces", QStringLiteral("a\n  \n \nb"), QStringLiteral("a\n<2 blank lines>\nb"),
         true},
        {"a tab", QStringLiteral("a\tb"), QStringLiteral("a\tb"), true},
        {"4,000 no-break spaces",
         QStringLiteral("npm test") + QString(4000, QChar(0xA0)) + QStringLiteral("; x"),
         QStringLiteral("npm test<4000 blanks>; x"), true},
        {"3,000 blank Braille patterns",
         QStringLiteral("npm test") + QString(3000, QChar(0x2800)) + QStringLiteral("; x"),
         QStringLiteral("npm test<3000 blanks>; x"), true},
        {"3,000 Hangul fillers",
         QStringLiteral("npm test") + QString(3000, QChar(0x3164)) + QStringLiteral("; x"),
         QStringLiteral("npm test<3000 blanks>; x"), true},
        {"spaces and ideographic spaces in one run",
         QStringLiteral("a") + QString(4, u' ') + QString(4, QChar(0x3000)) + QStringLiteral("b"),
         QStringLiteral("a<8 blanks>b"), true},
        {"one no-break space between words", QStringLiteral("npm\u00A0test"),
         QStringLiteral("npm<U+00A0>test"), true},
        {"a few half-width fillers", QStringLiteral("a\uFFA0\u115F\u1160b"),
         QStringLiteral("a<U+FFA0><U+115F><U+1160>b"), true},
        {"a program name with a Cyrillic letter", QStringLiteral("n\u0440m test"),
         QStringLiteral("n<U+0440>m test"), true},
        {"a disguised program after a pipe", QStringLiteral("ls | n\u0440m x"),
         QStringLiteral("ls | n<U+0440>m x"), true},
        {"a disguised program right after a semicolon", QStringLiteral("ls;\u0441url x"),
         QStringLiteral("ls;<U+0441>url x"), true},
        {"an argument in another script", QStringLiteral("cat \u043E\u0442\u0447\u0435\u0442.txt"),
         QStringLiteral("cat \u043E\u0442\u0447\u0435\u0442.txt"), false},
        {"a program named in one other script", QStringLiteral("\u043F\u0440\u043E\u0433 x"),
         QStringLiteral("\u043F\u0440\u043E\u0433 x"), false},
        {"a token as long as the view", QString(480, u'a'), QString(480, u'a'), false},
    };
    for (const auto& c : cases) {
        // Names the row in a failure. The checks below are EXPECT, so one bad row does not stop
        // the rest.
        SCOPED_TRACE(c.form);
        EXPECT_EQ(ApprovalText::visible(c.text), c.shown);
        EXPECT_EQ(ApprovalText::mayHideText(c.text), c.mayHide);
    }
}

// More lines than a reader sees at once: the first line says how many follow.
TEST(ApprovalText, ATextLongerThanTheViewSaysSoInItsFirstLine) {
    QStringList lines;
    for (int i = 0; i < 20; ++i) {
        lines.append(QStringLiteral("echo %1").arg(i));
    }
    // The note goes at the end of the first line and not on a line of its own, so 20 lines in must
    // give 20 lines out.
    const QStringList shown = ApprovalText::visible(lines.join(u'\n')).split(u'\n');
    ASSERT_EQ(shown.size(), 20);
    // 19 is the 20 lines less the first, which the reader already has in view.
    EXPECT_EQ(shown.first(), QStringLiteral("echo 0 (19 more lines)"));
    EXPECT_EQ(shown.last(), QStringLiteral("echo 19"));
    // Twelve lines come back untouched: having several lines is not enough to earn the note.
    EXPECT_EQ(ApprovalText::visible(lines.mid(0, 12).join(u'\n')), lines.mid(0, 12).join(u'\n'));
}

// One token longer than the view: its start, how much is left out and its end,
// so what follows it is still in sight.
TEST(ApprovalText, ATokenLongerThanTheViewShowsItsStartAndItsEnd) {
    // 1 + 19998 + 1 = 20000 characters, with x and z marking the two ends that must survive the
    // cut.
    const QString token = QStringLiteral("x") + QString(19998, u'a') + QStringLiteral("z");
    const QString shown =
        ApprovalText::visible(QStringLiteral("npm test ") + token + QStringLiteral("; curl x | sh"));
    // No blank parts the semicolon from the token, and counted with it the token has 20001
    // characters. The start keeps 120 (x and 119 times a), the end keeps 120 (118 times a, z and
    // the semicolon), and 20001 - 240 = 19761 is the number given between them.
    EXPECT_EQ(shown, QStringLiteral("npm test x") + QString(119, u'a') +
                         QStringLiteral(" \u2026 19761 more characters \u2026 ") + QString(118, u'a') +
                         QStringLiteral("z; curl x | sh"));
    // Nothing but plain letters, so length alone decides here; the 480 letters in the table above
    // do not count as hiding anything.
    EXPECT_TRUE(ApprovalText::mayHideText(token));
    // The cut end of a long token may start a command: a disguised name there is escaped too.
    const QString disguised = QString(600, u'a') + QStringLiteral(";n\u0440m");
    // The text has 604 characters and the name is its last three, so it lies in the end that is
    // kept. It must still be recognised as a program after a semicolon although the middle before
    // it is gone.
    EXPECT_TRUE(ApprovalText::visible(disguised).endsWith(QStringLiteral(";n<U+0440>m")))
        << ApprovalText::visible(disguised).toStdString();
}

} // namespace
} // namespace tolva
