/*
 * Checks the logo from its parts up to its motion. Colours and paths are compared as plain values
 * first; then whole logos are rendered into images and probed at points given in fractions of the
 * face, so the same probes serve different sizes. Logos changed in place are compared with newly
 * made ones to show that no outdated drawing is kept. The pulse tests run on real time and wait
 * through the event loop, while the floating animation runs on a manual clock and can be stepped
 * pixel by pixel.
 */
#include "defaults_file.h"
#include "ui/kit/color.h"
#include "ui/kit/frowny_face_logo.h"
#include "ui/kit/theme_manager.h"

#include <QImage>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>

namespace tolva {
namespace {

const ThemeColor kRed = ThemeColor::fixed(QColor::fromRgbF(1.0F, 0.35F, 0.35F));
const ThemeColor kLightRed = ThemeColor::fixed(QColor::fromRgbF(1.0F, 0.55F, 0.55F));
// Colours unlike the expected mood colours, so an override that leaks into the wrong mood is
// noticed.
const ThemeColor kEyeOverride = ThemeColor::hex(0x112233);
const ThemeColor kFrownOverride = ThemeColor::hex(0x445566);

TEST(LogoColors, FollowTheMoodAndHonourOverridesOnlyInTheCalmMoods) {
    const ThemePalette p{AppTheme::slate, AccentColorOption::purple};
    const ThemeColor accent = p.effectiveAccent();
    const ThemeColor light = p.effectiveAccentLightVariant();
    const ThemeColor green = Color::accentGreen();
    struct Case {
        LogoMood mood;
        bool overridden;
        LogoColors expected;
    };
    // The first two expected colours are where the eye and frown overrides land. The happy, error
    // and success rows pass overrides as well, and expect them to be ignored.
    const Case cases[] = {
        {LogoMood::neutral, false, {accent, accent, accent, light, accent}},
        {LogoMood::neutral, true, {kEyeOverride, kFrownOverride, accent, light, accent}},
        {LogoMood::thinking, true, {kEyeOverride, kFrownOverride, accent, light, accent}},
        {LogoMood::happy, true, {accent, accent, accent, light, accent}},
        {LogoMood::error, true, {kRed, kRed, kRed, kLightRed, kRed}},
        {LogoMood::success, true, {accent, green, green, green.opacity(0.7F), green}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mood));
        const auto eye = c.overridden ? std::optional(kEyeOverride) : std::nullopt;
        const auto frown = c.overridden ? std::optional(kFrownOverride) : std::nullopt;
        EXPECT_EQ(colorsFor(c.mood, p, eye, frown), c.expected);
    }
}

// ---- shapes ----

void expectNear(QPointF actual, QPointF expected) {
    // Curves in a painter path are approximations, so points are compared to within a twentieth of
    // a pixel.
    EXPECT_NEAR(actual.x(), expected.x(), 0.05) << "x of (" << expected.x() << ", " << expected.y() << ")";
    EXPECT_NEAR(actual.y(), expected.y(), 0.05) << "y of (" << expected.x() << ", " << expected.y() << ")";
}

// Fits paths made of moves and straight lines, where each element is an end point; in a curve some
// elements would be control points.
QPointF pointOf(const QPainterPath& path, int index) {
    const QPainterPath::Element e = path.elementAt(index);
    return {e.x, e.y};
}

// A rectangle off the origin and not square, so that width, height and
// midpoint each show up where they belong.
const QRectF kRect(10, 20, 100, 80);
// The arcs end 20 degrees off the horizontal. The radius is 0.22 of the width 100, giving about
// 20.67 across and 7.52 down, so the frown's ends lie near (39.33, 80.08) and (80.67, 80.08).
const double kCos20 = 22 * std::cos(20.0 * M_PI / 180);
const double kSin20 = 22 * std::sin(20.0 * M_PI / 180);

TEST(LogoShapes, FrownIsAnArchDrawnFromItsLeftEnd) {
    // r = 22, centre (60, 60 + 14.4 + 13.2).
    const QPainterPath frown = LogoShapes::frownArc(kRect);
    expectNear(frown.pointAtPercent(0), {60 - kCos20, 87.6 - kSin20});
    // The crown lies one radius above the centre: 87.6 - 22 = 65.6. The 14.4 in that centre is
    // 0.18 of the height 80, and the 13.2 is 0.6 of the radius.
    expectNear(frown.pointAtPercent(0.5), {60, 65.6});
    expectNear(frown.pointAtPercent(1), {60 + kCos20, 87.6 - kSin20});

    // Progress cuts the far end and leaves the start where it was, so half an arch stops at its
    // crown.
    const QPainterPath half = LogoShapes::frownArc(kRect, 0.5);
    expectNear(half.pointAtPercent(0), {60 - kCos20, 87.6 - kSin20});
    expectNear(half.pointAtPercent(1), {60, 65.6});
    EXPECT_TRUE(LogoShapes::frownArc(kRect, 0).isEmpty());
}

TEST(LogoShapes, SmileIsABowlDrawnFromItsRightEnd) {
    // r = 22, centre (60, 60 + 11.2 - 2.2).
    const QPainterPath smile = LogoShapes::smileArc(kRect);
    expectNear(smile.pointAtPercent(0), {60 + kCos20, 69 + kSin20});
    // The lowest point is one radius below the centre: 69 + 22 = 91. Here 11.2 is 0.14 of the
    // height 80, and 2.2 is a tenth of the radius.
    expectNear(smile.pointAtPercent(0.5), {60, 91});
    expectNear(smile.pointAtPercent(1), {60 - kCos20, 69 + kSin20});

    const QPainterPath half = LogoShapes::smileArc(kRect, 0.5);
    expectNear(half.pointAtPercent(1), {60, 91});
    EXPECT_TRUE(LogoShapes::smileArc(kRect, 0).isEmpty());
    // Out-of-range progress neither overdraws nor reverses.
    expectNear(LogoShapes::smileArc(kRect, 1.5).pointAtPercent(1), {60 - kCos20, 69 + kSin20});
}

TEST(LogoShapes, FlatMouthAndCrossSegments) {
    const QPainterPath flat = LogoShapes::flatMouth(kRect);
    ASSERT_EQ(flat.elementCount(), 2);
    expectNear(pointOf(flat, 0), {45, 76});
    expectNear(pointOf(flat, 1), {75, 76});

    // d = 20 from the corners, by the width on both axes.
    const QPainterPath cross = LogoShapes::xEye(kRect);
    ASSERT_EQ(cross.elementCount(), 4);
    // The second stroke must begin with a move; a line there would join the two strokes along the
    // right side, from (90, 80) to (90, 40).
    EXPECT_TRUE(cross.elementAt(2).isMoveTo());
    expectNear(pointOf(cross, 0), {30, 40});
    expectNear(pointOf(cross, 1), {90, 80});
    expectNear(pointOf(cross, 2), {90, 40});
    expectNear(pointOf(cross, 3), {30, 80});
}

// ---- drawing ----

int distance(QColor a, QColor b) {
    // Sums the differences of the three colour channels, from 0 for equal colours to 765 for black
    // against white. Alpha is not counted, so transparency has to be checked separately.
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

class FrownyFaceLogoTest : public testing::Test {
protected:
    // The logo inside a host, so that its grab keeps the transparent margin.
    FrownyFaceLogo* make(int size, LogoOptions options = {}) {
        // The host owns the logo as its child and deletes it at the end of the test, so callers
        // keep a plain pointer. No layout sizes it, hence the resize to its own hint.
        auto* logo = new FrownyFaceLogo(theme, size, std::move(options), &host);
        logo->resize(logo->sizeHint());
        return logo;
    }

    // Makes a new logo for each call, which lets the result stand as the reference for a logo that
    // was changed after it was made.
    QImage render(int size, LogoOptions options = {}) { return paint(*make(size, std::move(options))); }

    // The logo's own pixels over transparency, without any window background.
    static QImage paint(FrownyFaceLogo& logo) {
        QImage image(logo.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        logo.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    }

    // The colour at a point given in fractions of the face from its centre.
    static QColor at(const QImage& image, int size, double dx, double dy) {
        // The image is larger than the face by its margin, so offsets are scaled by the face size
        // and counted from the image's centre. With size 56, dx = -0.17 lands 9.52 pixels left of
        // it. The point must fall inside the image, or the colour returned is invalid.
        const double centre = image.width() / 2.0;
        return image.pixelColor(static_cast<int>(std::floor(centre + dx * size)),
                                static_cast<int>(std::floor(centre + dy * size)));
    }

    QColor accent() const { return theme.palette().effectiveAccent().resolved(host.palette()); }
    QColor card() const { return theme.palette().bgCard().resolved(host.palette()); }
    QColor red() const { return kRed.baseColor(); }

    // Whether a pixel reads as `ink` rather than as the face behind it.
    bool inked(QColor pixel, QColor ink) const { return distance(pixel, ink) < distance(pixel, card()); }

    // The order matters: the store is opened from the file and the theme reads the store. The host
    // comes last, so it is destroyed first and takes its logos with it while the theme they refer
    // to still exists.
    test::DefaultsFile file;
    std::unique_ptr<UserDefaults> defaults = file.open();
    ThemeManager theme{*defaults};
    QWidget host;
};

// Points of the mouth, in fractions of the face from its centre.
constexpr double kR = 0.22;
// Frown: centre 0.18 + 0.6 r below the middle; smile: 0.14 - 0.1 r.
constexpr double kFrownCy = 0.18 + 0.6 * kR;
constexpr double kSmileCy = 0.14 - 0.1 * kR;
// Offset of a point at 45 degrees on either arc, about 0.156 of the face. The arcs start at 20
// degrees, so this point lies clear of both the end and the middle.
const double kDiag = kR * std::sqrt(0.5);

TEST_F(FrownyFaceLogoTest, NeutralFaceHasRoundEyesAndAFrownOnTheCard) {
    const QImage image = render(56);
    // The centre of the face lies between the eyes and the mouth, whose crown is 0.092 of the face
    // lower, so bare card must show there. The small allowance is summed over three channels.
    EXPECT_LT(distance(at(image, 56, 0, 0), card()), 6);
    EXPECT_TRUE(inked(at(image, 56, -0.17, -0.1), accent()));
    EXPECT_TRUE(inked(at(image, 56, 0.17, -0.1), accent()));
    EXPECT_TRUE(inked(at(image, 56, 0, kFrownCy - kR), accent()));
    // The ring, at the top of the face.
    EXPECT_TRUE(inked(at(image, 56, 0, -0.5), accent()));
}

TEST_F(FrownyFaceLogoTest, ErrorWithoutFrownShowsRedCrossesARedRingAndNoMouth) {
    const QImage image = render(56, {.showFrown = false, .mood = LogoMood::error});
    EXPECT_TRUE(inked(at(image, 56, -0.17, -0.1), red()));
    EXPECT_TRUE(inked(at(image, 56, 0.17, -0.1), red()));
    // The crosses leave the middle of each eye's sides open.
    EXPECT_FALSE(inked(at(image, 56, -0.17, -0.1 - 0.07), red()));
    // The frown's crown would cross this point, so bare card here shows that the mouth is gone.
    EXPECT_LT(distance(at(image, 56, 0, kFrownCy - kR), card()), 6);
    EXPECT_TRUE(inked(at(image, 56, 0, -0.5), red()));
    // The shadow under the face is red too: more red than green or blue.
    const QColor below = at(image, 56, 0, 0.56);
    EXPECT_GT(below.alpha(), 0);
    EXPECT_GT(below.red(), below.green());
}

TEST_F(FrownyFaceLogoTest, FrownProgressTrimsTheArcFromItsStart) {
    struct Case {
        LogoMood mood;
        double progress;
        // A point on the arc's first half and one on its second.
        QPointF first;
        QPointF second;
        bool firstDrawn;
        bool secondDrawn;
    };
    // The names give the side of the face, and the order in the cases gives the drawing order: a
    // frown starts at its left end, a smile at its right. Each arc spans 140 degrees and the
    // points lie 25 degrees from its ends, at about 0.18 and 0.82 of the progress, so 0.5
    // separates them clearly.
    const QPointF frownLeft(-kDiag, kFrownCy - kDiag), frownRight(kDiag, kFrownCy - kDiag);
    const QPointF smileRight(kDiag, kSmileCy + kDiag), smileLeft(-kDiag, kSmileCy + kDiag);
    const Case cases[] = {
        {LogoMood::neutral, 0.5, frownLeft, frownRight, true, false},
        {LogoMood::happy, 0.5, smileRight, smileLeft, true, false},
        {LogoMood::happy, 0.0, smileRight, smileLeft, false, false},
        {LogoMood::success, 1.0, smileRight, smileLeft, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.mood) << " at " << c.progress);
        const QImage image = render(56, {.frownProgress = c.progress, .mood = c.mood});
        // Takes the mouth's colour from the mood, since success draws it in green while happy uses
        // the accent.
        const QColor mouth = colorsFor(c.mood, theme.palette(), {}, {}).mouth.resolved(host.palette());
        EXPECT_EQ(inked(at(image, 56, c.first.x(), c.first.y()), mouth), c.firstDrawn);
        EXPECT_EQ(inked(at(image, 56, c.second.x(), c.second.y()), mouth), c.secondDrawn);
    }
}

TEST_F(FrownyFaceLogoTest, ShowFrownMattersOnlyForTheFrowningMoods) {
    for (const LogoMood mood : {LogoMood::thinking, LogoMood::happy, LogoMood::success}) {
        SCOPED_TRACE(static_cast<int>(mood));
        EXPECT_EQ(render(40, {.showFrown = false, .mood = mood}),
                  render(40, {.showFrown = true, .mood = mood}));
    }
    // Shows that the option does have an effect, without which the equal pictures above would
    // prove nothing.
    EXPECT_NE(render(40, {.showFrown = false}), render(40, {.showFrown = true}));
}

// A logo draws its resting face once and keeps it: each change it is drawn
// from shows at its next paint as in a logo made with it.
TEST_F(FrownyFaceLogoTest, ARedrawnLogoFollowsEveryChangeOfWhatItIsDrawnFrom) {
    FrownyFaceLogo* logo = make(40);
    const QImage first = paint(*logo);
    // A second paint with nothing changed must repeat the first pixel for pixel.
    EXPECT_EQ(paint(*logo), first);

    logo->setMood(LogoMood::happy);
    EXPECT_EQ(paint(*logo), render(40, {.mood = LogoMood::happy}));
    logo->setFrownProgress(0.5);
    EXPECT_EQ(paint(*logo), render(40, {.frownProgress = 0.5, .mood = LogoMood::happy}));
    logo->setLayoutDirection(Qt::RightToLeft);
    // Half a smile is lopsided, so a change of direction shows in the pixels; a whole one is
    // symmetrical and could hide it.
    EXPECT_NE(paint(*logo), render(40, {.frownProgress = 0.5, .mood = LogoMood::happy}));
    logo->setLayoutDirection(Qt::LeftToRight);

    const QImage before = paint(*logo);
    theme.setTheme(AppTheme::dark);
    const QImage fresh = render(40, {.frownProgress = 0.5, .mood = LogoMood::happy});
    // Makes sure the theme change is visible at all; otherwise the next comparison would also pass
    // with an outdated face.
    EXPECT_NE(fresh, before);
    EXPECT_EQ(paint(*logo), fresh);
}

TEST_F(FrownyFaceLogoTest, TheDrawingKeepsItsProportionsAtAnySize) {
    for (const int size : {16, 56}) {
        SCOPED_TRACE(size);
        FrownyFaceLogo* logo = make(size);
        const QImage image = paint(*logo);
        EXPECT_EQ(logo->faceRect().size(), QSizeF(size, size));
        EXPECT_LT(distance(at(image, size, 0, 0), card()), 6);
        EXPECT_TRUE(inked(at(image, size, -0.17, -0.1), accent()));
        EXPECT_TRUE(inked(at(image, size, 0.17, -0.1), accent()));
        EXPECT_TRUE(inked(at(image, size, 0, kFrownCy - kR), accent()));
        // The shadow falls downwards, its reach scaled with the face.
        const int below = at(image, size, 0, 0.6).alpha();
        // The face ends at 0.5, so this point lies a tenth of its size outside: 1.6 pixels for 16
        // and 5.6 for 56.
        EXPECT_GT(below, 0);
        EXPECT_GT(below, at(image, size, 0, -0.6).alpha());
        // The pixels outside the shadow's reach stay transparent.
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
    }
}

// ---- size and pulse ----

TEST_F(FrownyFaceLogoTest, OnlyAnActiveLogoReservesRoomForThePulseRing) {
    FrownyFaceLogo* logo = make(16, {.mood = LogoMood::happy});
    const QSize calm = logo->sizeHint();
    EXPECT_LT(calm.width(), 2 * 16);
    logo->setMood(LogoMood::thinking);
    // Thinking alone takes no extra room; the size depends on the logo being active.
    EXPECT_EQ(logo->sizeHint(), calm);

    logo->setActive(true);
    // The ring at its widest: 1.3 x 1.6 of the size, plus its line.
    EXPECT_GE(logo->sizeHint().width(), std::ceil((1.3 * 16 + 2) * 1.6));
    // The room stays while the logo is active, whatever its mood, so a turn to or from thinking
    // doesn't shift the layout around it. For size 16 the bound is 22.8 x 1.6 = 36.48, rounded up
    // to 37.
    logo->setMood(LogoMood::happy);
    EXPECT_GE(logo->sizeHint().width(), std::ceil((1.3 * 16 + 2) * 1.6));
}

TEST_F(FrownyFaceLogoTest, OnlyThinkingWhileActivePulsesAndItStartsWhenTheMoodTurns) {
    FrownyFaceLogo* logo = make(26, {.mood = LogoMood::neutral, .isActive = true});
    host.show();
    EXPECT_FALSE(logo->isPulsing());
    // Lets the event loop run, so that an animation started by mistake has time to move the scale.
    QTest::qWait(50);
    EXPECT_EQ(logo->pulseScale(), 1.0);

    logo->setMood(LogoMood::thinking);
    EXPECT_TRUE(logo->isPulsing());
    QTRY_VERIFY(logo->pulseScale() > 1.0);

    logo->setMood(LogoMood::error);
    EXPECT_FALSE(logo->isPulsing());
    // The pulsing state ends at once, but the scale may take a few frames to return, so it is
    // polled.
    QTRY_COMPARE(logo->pulseScale(), 1.0);
}

TEST_F(FrownyFaceLogoTest, ALogoShownThinkingPulsesAndSettlesWhenDeactivated) {
    FrownyFaceLogo* logo = make(26, {.mood = LogoMood::thinking, .isActive = true});
    host.show();
    QTRY_VERIFY(logo->pulseScale() > 1.0);
    EXPECT_LE(logo->pulseScale(), FrownyFaceLogo::kMaxPulseScale);

    logo->setActive(false);
    EXPECT_FALSE(logo->isPulsing());
    QTRY_COMPARE(logo->pulseScale(), 1.0);
    // Settled means no timer left running.
    QTest::qWait(50);
    EXPECT_EQ(logo->pulseScale(), 1.0);

    logo->setActive(true);
    QTRY_VERIFY(logo->pulseScale() > 1.0);
    host.hide();
    // Hiding resets the scale immediately, unlike deactivation, so there is no polling here.
    EXPECT_EQ(logo->pulseScale(), 1.0);
}

TEST(FloatingAnimation, WakesOnlyWhenTheDrawnOffsetMovesAndThenRests) {
    // Every step is a whole pixel, in order, up over the first leg and down over
    // the second, eased: the middle pixels pass faster than the ends.
    const auto& steps = FloatingAnimation::steps();
    ASSERT_EQ(steps.size(), 8U);
    const std::vector<int> offsets{-1, -2, -3, -4, -3, -2, -1, 0};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].offset, offsets[i]);
        if (i > 0) {
            EXPECT_GT(steps[i].at, steps[i - 1].at);
        }
    }
    // The first pixel takes longer than the gap to the second, yet comes before the middle of the
    // leg: a slow start that speeds up.
    EXPECT_LT(steps[0].at, FloatingAnimation::kLeg / 2);
    EXPECT_LT(steps[1].at - steps[0].at, steps[0].at);
    // The way down mirrors the way up: the last step comes as long before the end of the bob as
    // the first comes after its start.
    EXPECT_EQ(steps.back().at, 2 * FloatingAnimation::kLeg - steps[0].at);

    // Declared before the host, so the animation under that host is gone before the clock that
    // holds its timer.
    ManualClock clock;
    QWidget host;
    auto* content = new QWidget;
    content->setFixedSize(30, 30);
    auto* floating = new FloatingAnimation(content, &host, clock);
    // The extra height is headroom: the content rests at y = kTravel and rises to y = 0.
    EXPECT_EQ(floating->sizeHint(), QSize(30, 30 + FloatingAnimation::kTravel));
    floating->resize(floating->sizeHint());
    EXPECT_FALSE(floating->isFloating());

    int moves = 0;
    std::vector<int> seen;
    // Notes each move of the content as an offset from its resting place, so the list can be
    // compared with the steps. Returning false lets the event go on to the widget.
    struct MoveCounter : QObject {
        int& moves;
        std::vector<int>& seen;
        MoveCounter(int& m, std::vector<int>& s) : moves(m), seen(s) {}
        bool eventFilter(QObject* object, QEvent* event) override {
            if (event->type() == QEvent::Move) {
                ++moves;
                seen.push_back(static_cast<QWidget*>(object)->y() - FloatingAnimation::kTravel);
            }
            return false;
        }
    } counter(moves, seen);
    content->installEventFilter(&counter);

    host.show();
    QCoreApplication::sendPostedEvents();
    // Placing the widgets for the first showing can move the content too, so counting starts after
    // those events are delivered.
    moves = 0;
    seen.clear();
    EXPECT_TRUE(floating->isFloating());
    EXPECT_EQ(clock.pendingTimerCount(), 1) << "one timer, for the next pixel";
    const auto bob = 2 * FloatingAnimation::kLeg;
    for (int bobs = 0; bobs < FloatingAnimation::kBobs; ++bobs) {
        // Advances to the top of the bob. The first bob starts at time zero; later ones start with
        // the clock at the previous bob's last step, so the rest of that bob, bob -
        // steps.back().at, is added.
        clock.advance(steps[3].at - (bobs == 0 ? std::chrono::milliseconds(0) : steps.back().at - bob));
        EXPECT_EQ(floating->offset(), -FloatingAnimation::kTravel);
        EXPECT_EQ(content->y(), 0);
        clock.advance(steps.back().at - steps[3].at);
        EXPECT_EQ(floating->offset(), 0);
    }
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(moves, 8 * FloatingAnimation::kBobs);
    EXPECT_EQ(std::vector<int>(seen.begin(), seen.begin() + 8), offsets);
    EXPECT_FALSE(floating->isFloating()) << "the face rests after its bobs";
    EXPECT_EQ(clock.pendingTimerCount(), 0);
    EXPECT_EQ(content->y(), FloatingAnimation::kTravel);

    // Showing again starts the bobs from the beginning, so the second step's time brings offset
    // -2. Hiding in the middle of a bob then has to cancel the timer and put the content back at
    // rest.
    host.hide();
    host.show();
    EXPECT_TRUE(floating->isFloating()) << "a new showing bobs again";
    clock.advance(steps[1].at);
    EXPECT_EQ(floating->offset(), -2);
    host.hide();
    EXPECT_FALSE(floating->isFloating());
    EXPECT_EQ(clock.pendingTimerCount(), 0);
    EXPECT_EQ(floating->offset(), 0);
    EXPECT_EQ(content->y(), FloatingAnimation::kTravel);
}

} // namespace
} // namespace tolva
