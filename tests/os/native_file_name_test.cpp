#include "os/native_file_name.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace tolva {
namespace {

TEST(NativeFileName, BytesThatAreNotUtf8AreWrittenOutOneByOne) {
    const struct {
        QByteArray bytes;
        QString shown;
        bool text;
    } cases[] = {
        {"plain.txt", QStringLiteral("plain.txt"), true},
        {"\xc3\xa9 x.txt", QStringLiteral("\u00e9 x.txt"), true},
        {"\xff\xfe", QStringLiteral("\\xff\\xfe"), false},
        // A character cut short, an overlong "/", a surrogate: each byte written out,
        // the valid characters around them kept.
        {"a\xc3", QStringLiteral("a\\xc3"), false},
        {"\xc0\xaf", QStringLiteral("\\xc0\\xaf"), false},
        {"\xed\xa0\x80\xc3\xa9", QStringLiteral("\\xed\\xa0\\x80\u00e9"), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NativeFileName::shown(c.bytes), c.shown) << c.bytes.toHex().toStdString();
        EXPECT_EQ(NativeFileName::isText(c.bytes), c.text) << c.bytes.toHex().toStdString();
    }
}

} // namespace
} // namespace tolva
