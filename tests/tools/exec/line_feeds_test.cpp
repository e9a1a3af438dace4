#include "tools/exec/line_feeds.h"

#include <QByteArray>
#include <algorithm>
#include <gtest/gtest.h>

namespace tolva {
namespace {

// Line feeds are counted in blocks of sixteen bytes, summed every 255 blocks:
// texts shorter than a block, ending in a part of one, and crossing a sum, with
// line feeds at every place of a block, dense runs of them and bytes one bit
// away from a line feed ('\n' | 0x80, '\n' ^ 1) count as a plain count does.
TEST(LineFeeds, CountAsEveryByteLookedAtAlone) {
    const qsizetype sizes[] = {0, 1, 15, 16, 17, 31, 255 * 16 - 1, 255 * 16, 255 * 16 + 17, 3 * 255 * 16 + 5};
    for (const qsizetype size : sizes) {
        for (qsizetype step = 1; step <= 18; ++step) {
            QByteArray bytes(size, 'x');
            for (qsizetype at = step - 1; at < size; at += step) {
                bytes[at] = at % 3 == 0 ? '\n' : (at % 3 == 1 ? char('\n' | 0x80) : char('\n' ^ 1));
            }
            EXPECT_EQ(countLineFeeds(bytes), std::count(bytes.cbegin(), bytes.cend(), '\n'))
                << size << " bytes, every " << step << "th marked";
        }
        const QByteArray feeds(size, '\n');
        EXPECT_EQ(countLineFeeds(feeds), size);
        // Counted from an address that is not aligned to a block.
        if (size > 1) {
            EXPECT_EQ(countLineFeeds(QByteArrayView(feeds).sliced(1)), size - 1);
        }
    }
}

} // namespace
} // namespace tolva
