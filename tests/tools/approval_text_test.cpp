// An approval's text as a person reads it: nothing in it may reorder, hide or
// push out of sight what follows.
#include "support/qt_printers.h"
#include "tools/dispatch/approval_text.h"

#include <gtest/gtest.h>

namespace tolva {
namespace {

TEST(ApprovalText, WhatCouldHideTheRestIsShownForWhatItIs) {
    const struct {
        const char* form;
        QString text;
        QString shown;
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
    };
    for (const auto& c : cases) {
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
    const QStringList shown = ApprovalText::visible(lines.join(u'\n')).split(u'\n');
    ASSERT_EQ(shown.size(), 20);
    EXPECT_EQ(shown.first(), QStringLiteral("echo 0 (19 more lines)"));
    EXPECT_EQ(shown.last(), QStringLiteral("echo 19"));
    EXPECT_EQ(ApprovalText::visible(lines.mid(0, 12).join(u'\n')), lines.mid(0, 12).join(u'\n'));
}

} // namespace
} // namespace tolva
