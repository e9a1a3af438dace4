#include "tools/exec/captured_output.h"

#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace tolva {
namespace {

CapturedOutput byteByByte(const QByteArray& bytes, qsizetype retained = CapturedOutput::kDefaultRetainedUnits) {
    CapturedOutput output(retained);
    for (const char byte : bytes) {
        output.append(QByteArrayView(&byte, 1));
    }
    output.finish();
    return output;
}

TEST(CapturedOutput, CharactersCutByEveryPossibleReadBoundaryComeOutWhole) {
    const QString text = QStringLiteral("a\u00E9\u20AC\U0001F600\U0001F44D\U0001F3FD\n");
    const CapturedOutput output = byteByByte(text.toUtf8());
    EXPECT_TRUE(output.isComplete());
    EXPECT_EQ(output.head(), text);
}

TEST(CapturedOutput, InvalidOrUnfinishedUtf8CountsAsEmpty) {
    for (const QByteArray& bytes : {QByteArray("ok\xFFok"), QByteArray("ok\xE2\x82"), QByteArray("\x80"),
                                    QByteArray("ok\xC3\x28")}) {
        SCOPED_TRACE(bytes.toHex().toStdString());
        EXPECT_TRUE(byteByByte(bytes).isEmpty());
    }
}

TEST(CapturedOutput, PastTheBoundKeepsHeadAndTailAndCountsTheRest) {
    QByteArray bytes = QByteArray(100, 'h') + QByteArray(300000, 'm');
    for (int i = 0; i < 1000; ++i) {
        bytes += "\xC3\xA9\n"; // é and a line feed
    }
    CapturedOutput output(100);
    for (qsizetype at = 0; at < bytes.size(); at += 4093) {
        output.append(QByteArrayView(bytes).sliced(at, std::min<qsizetype>(4093, bytes.size() - at)));
    }
    output.finish();
    ASSERT_FALSE(output.isComplete());
    EXPECT_EQ(output.head(), QString(100, u'h'));
    EXPECT_TRUE(output.tail().endsWith(QStringLiteral("\u00E9\n").repeated(1000)));
    const qsizetype total = 100 + 300000 + 2000;
    EXPECT_EQ(output.head().size() + output.droppedCharacters() + output.tail().size(), total);
    EXPECT_EQ(output.droppedLineFeeds() + output.tail().count(u'\n'), 1000);
}

} // namespace
} // namespace tolva
