#include "ui/kit/elided_text.h"

#include <QFont>
#include <gtest/gtest.h>

namespace tolva {
namespace {

const QString kNote =
    QStringLiteral("qwen2.5-coder:7b is no longer on the local server; using llama3.2 instead.");

// At every width the text is whole, or a run of its whole words with an
// ellipsis that fits, or the ellipsis alone.
TEST(ElidedAtWord, NeverCutsInsideAWordAtAnyWidth) {
    QFont font;
    font.setPixelSize(12);
    const QFontMetrics metrics(font);
    const int full = metrics.horizontalAdvance(kNote);
    for (int width = 0; width <= full + 2; ++width) {
        const QString shown = elidedAtWord(kNote, metrics, width);
        if (shown == kNote) {
            EXPECT_GE(width, full);
            continue;
        }
        ASSERT_TRUE(shown.endsWith(u'\u2026')) << width;
        const QString kept = shown.chopped(1);
        EXPECT_TRUE(kNote.startsWith(kept)) << width;
        EXPECT_TRUE(kept.isEmpty() ||
                    (kept.back().isLetterOrNumber() && !kNote.at(kept.size()).isLetterOrNumber()))
            << shown.toStdString();
        EXPECT_TRUE(kept.isEmpty() || metrics.horizontalAdvance(shown) <= width) << width;
    }
    const QString cut = elidedAtWord(
        kNote, metrics, metrics.horizontalAdvance(QStringLiteral("qwen2.5-coder:7b is no longe")));
    EXPECT_EQ(cut, QStringLiteral("qwen2.5-coder:7b is no\u2026"));
}

} // namespace
} // namespace tolva
