/*
 * Checks the path from a screen image to a capture result. An image is reduced to a 64-bit hash,
 * the hash is compared with the previous one, and the text reader runs only if enough bits differ.
 * The fake screen draws a frame from a chosen hash, so a test decides exactly how far two frames
 * are apart.
 */
#include "brain/screen_capture_service.h"
#include "fake_observed_screen.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace tolva {
namespace {

// A cell must be strictly brighter than the mean, so an image of one color sets no bit. A null
// image also hashes to 0 and cannot be told from a plain one by its hash.
TEST(PerceptualHashTest, SetsTheBitsOfCellsBrighterThanTheMeanRowByRowFromTheTop) {
    struct Case {
        const char* name;
        QImage image;
        quint64 expected;
    };
    QImage gray(320, 200, QImage::Format_RGB32);
    gray.fill(QColor(90, 140, 200));
    QImage black(64, 64, QImage::Format_RGB32);
    black.fill(Qt::black);
    // The set bits are uneven on purpose of the check: a grid read mirrored, upside down or from
    // the last bit would give another number.
    const quint64 pattern = 0x8000'0000'0000'00f1ULL;
    const std::vector<Case> cases{
        {"uniform color", gray, 0},
        {"all black", black, 0},
        {"null image", QImage(), 0},
        {"cells as drawn: top row's first bits and the bottom right corner",
         test::FakeObservedScreen::frameOf(pattern), pattern},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(PerceptualHash::hash(each.image), each.expected) << each.name;
    }
}

TEST(ScreenCaptureServiceTest, ReadsTheTextOnlyWhenFourOrMoreBitsChangedOrThereIsNoPreviousHash) {
    const quint64 hash = 0x00ff'00ff'1234'5678ULL;
    test::FakeObservedScreen screen;
    screen.setFrame(test::FakeObservedScreen::frameOf(hash));
    int reads = 0;
    const ScreenCaptureService service(screen, [&reads](const QImage&, qsizetype maxChars) {
        ++reads;
        EXPECT_EQ(maxChars, 6000);
        return QStringLiteral("read\n");
    });
    struct Case {
        const char* name;
        std::optional<quint64> previous;
        CaptureResult expected;
        // The counter runs on through all cases, so this is a total and the order of the cases
        // matters.
        int readsAfter;
    };
    // XOR with a mask flips exactly the mask's set bits: 0b10101 flips three, one short of the
    // limit of 4. The unchanged result then carries the hash of the current frame, not the
    // previous one.
    const std::vector<Case> cases{
        {"no previous hash", std::nullopt, CaptureChanged{hash, QStringLiteral("read\n")}, 1},
        {"same hash", hash, CaptureUnchanged{hash}, 1},
        {"3 bits differ", hash ^ 0b10101, CaptureUnchanged{hash}, 1},
        {"4 bits differ", hash ^ 0b1111'0000'0000, CaptureChanged{hash, QStringLiteral("read\n")}, 2},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(service.captureFrame(each.previous, 4), each.expected) << each.name;
        EXPECT_EQ(reads, each.readsAfter) << each.name;
    }
}

TEST(ScreenCaptureServiceTest, NoStillIsUnavailableAndATextlessScreenIsChangedWithEmptyText) {
    test::FakeObservedScreen screen;
    const ScreenCaptureService service(screen, [](const QImage&, qsizetype) { return QString(); });
    EXPECT_EQ(service.captureFrame(std::nullopt, 4), CaptureResult(CaptureUnavailable{}));
    screen.setFrame(test::FakeObservedScreen::frameOf(0));
    EXPECT_EQ(service.captureFrame(std::nullopt, 4), CaptureResult(CaptureChanged{0, QString()}));
}

// Each side has its own floor: 1024 by 768 halves to 512 by 384, and both are raised, which
// changes the proportions.
TEST(ObservedScreenTest, HalvesTheDisplayButNeverBelow640By400) {
    EXPECT_EQ(ObservedScreen::halfSize({2560, 1440}), QSize(1280, 720));
    EXPECT_EQ(ObservedScreen::halfSize({1024, 768}), QSize(640, 400));
    EXPECT_EQ(ObservedScreen::halfSize({1281, 801}), QSize(640, 400));
}

} // namespace
} // namespace tolva
