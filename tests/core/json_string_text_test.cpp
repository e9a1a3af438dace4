#include "core/json_string_text.h"

#include <gtest/gtest.h>

namespace tolva {
namespace {

TEST(JsonStringText, ResolvesEscapesAndKeepsMalformedOnesAsWritten) {
    const struct {
        QByteArray raw;
        QString text;
    } cases[] = {
        {"", QString()},
        {"plain", QStringLiteral("plain")},
        {R"(a\nb\tc\rd\be\ff)", QStringLiteral("a\nb\tc\rd\be\ff")},
        {R"(say \"hi\" \\ \/)", QStringLiteral(R"(say "hi" \ /)")},
        {R"(\u00e9\u20AC)", QStringLiteral(u"é€")},
        // A pair of escapes makes one character beyond the first plane.
        {R"(\ud83d\ude00)", QStringLiteral(u"😀")},
        {R"(\u12)", QStringLiteral(R"(\u12)")},
        {R"(\u12G4x)", QStringLiteral(R"(\u12G4x)")},
        {R"(\q)", QStringLiteral("q")},
        {R"(ends in \)", QStringLiteral(R"(ends in \)")},
        {"gr\xc3\xb6\xc3\x9f"
         R"(\n)"
         "er \xe2\x80\x9e\xe2\x80\x9c",
         QStringLiteral(u"größ\ner „“")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(jsonStringText(c.raw), c.text) << c.raw.toStdString();
    }
}

// The bytes between escapes read as QString::fromUtf8 reads them, each run on
// its own: a sequence an escape cuts short, bytes that are no UTF-8 and a BOM.
TEST(JsonStringText, ReadsTheRunsBetweenEscapesAsUtf8Alone) {
    const QByteArray runs[] = {"\xe2\x82",
                               "\x80",
                               "\xff\xfe",
                               "\xef\xbb\xbf"
                               "bom",
                               "\xf0\x9f\x98\x80",
                               "\xc3"};
    QByteArray raw;
    QString expected;
    for (const QByteArray& run : runs) {
        raw += run + R"(\n)";
        expected += QString::fromUtf8(run) + u'\n';
        EXPECT_EQ(jsonStringText(run), QString::fromUtf8(run)) << run.toHex().toStdString();
    }
    EXPECT_EQ(jsonStringText(raw), expected);
}

} // namespace
} // namespace tolva
