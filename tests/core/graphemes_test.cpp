#include "core/graphemes.h"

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
    const QString accented = QStringLiteral("e\u0301");           // e + combining acute
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
    const Case cases[] = {
        {QString(), 0, 3, QString(), QString()},
        {QStringLiteral("abc"), 3, 2, QStringLiteral("ab"), QStringLiteral("bc")},
        {QStringLiteral("abc"), 3, 5, QStringLiteral("abc"), QStringLiteral("abc")},
        {thumbs + QStringLiteral("x"), 2, 1, thumbs, QStringLiteral("x")},
        {accented + accented, 2, 1, accented, accented},
        {family + QStringLiteral("!"), 2, 1, family, QStringLiteral("!")},
        {QStringLiteral("ab"), 2, 0, QString(), QString()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Graphemes::count(c.text), c.count) << c.text.toStdString();
        EXPECT_EQ(Graphemes::prefix(c.text, c.cut), c.prefix) << c.text.toStdString();
        EXPECT_EQ(Graphemes::suffix(c.text, c.cut), c.suffix) << c.text.toStdString();
    }
}

} // namespace
} // namespace tolva
