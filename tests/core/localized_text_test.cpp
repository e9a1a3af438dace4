/*
 * Checks case-insensitive containment over pairs of text and search, where an empty search is
 * found in any text, and then that the same call follows the default QLocale.
 */
#include "core/localized_text.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace tolva {
namespace {

TEST(LocalizedTextTest, ContainmentIgnoresCaseButNotMarks) {
    const struct {
        QString text;
        QString search;
        bool contains;
    } cases[] = {
        {u"arrow.right"_qs, u"ARROW"_qs, true},
        {u"bubble.left"_qs, u"Left"_qs, true},
        {u"arrow.right"_qs, u" "_qs, false},
        {u"anything"_qs, QString(), true},
        {QString(), u"a"_qs, false},
        {u"Straße"_qs, u"STRASSE"_qs, true},       // folding, not just lower case
        {u"ΟΔΟΣ"_qs, u"οδοσ"_qs, true},            // final and medial sigma are one letter
        {u"Caf\u00e9"_qs, u"CAFE\u0301"_qs, true}, // composed and decomposed é
        {u"Caf\u00e9"_qs, u"cafe"_qs, false},      // the accent counts
    };
    for (const auto& [text, search, contains] : cases) {
        EXPECT_EQ(LocalizedText::caseInsensitiveContains(text, search), contains)
            << text.toStdString() << " / " << search.toStdString();
    }
}

TEST(LocalizedTextTest, TheLocaleDecidesWhichLettersAreTheSame) {
    // The default locale belongs to the whole process, so it is kept here and set again at the
    // end. The checks between are EXPECTs, which do not leave the test early and skip that.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    EXPECT_TRUE(LocalizedText::caseInsensitiveContains(u"KIŞ"_qs, u"kış"_qs));
    EXPECT_FALSE(LocalizedText::caseInsensitiveContains(u"KIŞ"_qs, u"kiş"_qs));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_TRUE(LocalizedText::caseInsensitiveContains(u"KIŞ"_qs, u"kiş"_qs));
    QLocale::setDefault(before);
}

} // namespace
} // namespace tolva
