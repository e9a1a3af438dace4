/*
 * Presses and releases a push button and checks that the effect from ScaleButtonStyle::apply
 * changes only how the button is drawn. Time comes from a ManualClock that the tests advance by
 * hand, so an animation gets exactly as far as a test lets it. The drawn size is measured in a
 * grab of the parent, because the button's own geometry must stay the same while its picture
 * shrinks.
 */
#include "ui/kit/scale_button_style.h"

#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace std::chrono_literals;

const QRgb kButtonColour = qRgb(220, 30, 30);

// A red button on a white ground, so that its drawn extent can be measured.
class ScaleButtonStyleTest : public testing::Test {
protected:
    void SetUp() override {
        ground.setFixedSize(140, 80);
        ground.setStyleSheet(QStringLiteral("background: white;"));
        button.setStyleSheet(QStringLiteral("background: rgb(220, 30, 30); border: none;"));
        button.setGeometry(20, 20, 100, 40);
        ground.show();
    }

    // The rectangle the button's colour covers.
    QRect drawnButton() {
        // Only exact matches count, so edge pixels blended with white are left out and a scaled
        // button can measure slightly small. With no match the result is a null rectangle.
        const QImage image = ground.grab().toImage();
        QRect covered;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixel(x, y) == kButtonColour) {
                    covered |= QRect(x, y, 1, 1);
                }
            }
        }
        return covered;
    }

    // Members are destroyed in reverse order: the button leaves its parent before the ground goes,
    // so it is not deleted twice, and the clock outlasts both.
    ManualClock clock;
    QWidget ground;
    QPushButton button{QStringLiteral(""), &ground};
};

TEST_F(ScaleButtonStyleTest, AtRestTheButtonIsDrawnExactlyAsWithoutTheStyle) {
    const QImage plain = ground.grab().toImage();
    const ScaleButtonStyle* style = ScaleButtonStyle::apply(button, clock);
    EXPECT_EQ(style->scale(), 1.0);
    EXPECT_EQ(ground.grab().toImage(), plain);
    EXPECT_EQ(drawnButton(), QRect(20, 20, 100, 40));
}

TEST_F(ScaleButtonStyleTest, PressingShrinksTheDrawingAboutItsCentreAndLeavesTheButtonAlone) {
    const ScaleButtonStyle* style = ScaleButtonStyle::apply(button, clock);
    const QSize hint = button.sizeHint();
    QTest::mousePress(&button, Qt::LeftButton);
    clock.advance(1s);

    EXPECT_DOUBLE_EQ(style->scale(), ScaleButtonStyle::kPressedScale);
    const QRect drawn = drawnButton();
    EXPECT_NEAR(drawn.width(), 92, 1);
    EXPECT_NEAR(drawn.height(), 37, 1);
    // QRect::center() works in whole pixels: (20 + 119) / 2 gives 69 and (20 + 59) / 2 gives 39,
    // hence the tolerance of one.
    EXPECT_NEAR(drawn.center().x(), QRect(20, 20, 100, 40).center().x(), 1);
    EXPECT_NEAR(drawn.center().y(), QRect(20, 20, 100, 40).center().y(), 1);
    EXPECT_EQ(button.geometry(), QRect(20, 20, 100, 40));
    EXPECT_EQ(button.sizeHint(), hint);
    EXPECT_TRUE(button.isEnabled());
}

TEST_F(ScaleButtonStyleTest, ReleasingSpringsBackPastFullSizeAndKeepsTheAction) {
    const ScaleButtonStyle* style = ScaleButtonStyle::apply(button, clock);
    QSignalSpy clicked(&button, &QPushButton::clicked);
    QTest::mousePress(&button, Qt::LeftButton);
    clock.advance(1s);
    QTest::mouseRelease(&button, Qt::LeftButton);

    // The overshoot lasts only some frames, so the peak is kept while stepping; the final scale
    // alone would not show it.
    double largest = 0;
    for (int frame = 0; frame < 40; ++frame) {
        clock.advance(ScaleButtonStyle::kFrameInterval);
        largest = std::max(largest, style->scale());
    }
    EXPECT_GT(largest, 1.0);
    EXPECT_LT(largest, 1.01);
    EXPECT_EQ(style->scale(), 1.0);
    EXPECT_EQ(clicked.count(), 1);
    // A timer still pending here would mean that the animation keeps running after it has settled.
    EXPECT_EQ(clock.pendingTimerCount(), 0);
}

TEST_F(ScaleButtonStyleTest, AButtonWithAnotherEffectKeepsIt) {
    QPushButton button;
    // A widget holds one graphics effect and deletes the old one when another is set, so apply()
    // has to decline with null here.
    auto* dim = new QGraphicsOpacityEffect(&button);
    button.setGraphicsEffect(dim);
    EXPECT_EQ(ScaleButtonStyle::apply(button, clock), nullptr);
    EXPECT_EQ(button.graphicsEffect(), dim);

    // Applying twice keeps the one style rather than replacing it.
    QPushButton plain;
    ScaleButtonStyle* style = ScaleButtonStyle::apply(plain, clock);
    ASSERT_NE(style, nullptr);
    EXPECT_EQ(ScaleButtonStyle::apply(plain, clock), style);
    EXPECT_EQ(plain.graphicsEffect(), style);
}

} // namespace
} // namespace tolva
