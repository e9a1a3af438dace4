/*
 * Checks how the code font is chosen from the stored setting, the sizes and weights of the named
 * fonts, the colours that stay fixed, and the curve of the spring animations. The font tests go
 * through CodeFontTest::resolved(), which stores a value in a defaults file and lets Typography
 * pick the font from it. Their expectations depend on the fonts installed on the machine, so they
 * look these up first and skip or narrow a check where a family is absent.
 */
#include "defaults_file.h"
#include "support/qt_printers.h"
#include "ui/kit/app_content_size.h"
#include "ui/kit/code_font_choice.h"
#include "ui/kit/color.h"
#include "ui/kit/spring_animation.h"
#include "ui/kit/typography.h"

#include <QFontDatabase>
#include <gtest/gtest.h>

namespace tolva {
namespace {

class CodeFontTest : public testing::Test {
protected:
    QFont resolved(const std::optional<QString>& stored, double size = 12) {
        // Each call has its own defaults file object, declared first so that it outlives the
        // defaults opened from it. Without a value the key is left unset, which is a different
        // case from storing an empty string.
        const test::DefaultsFile file;
        const auto defaults = file.open();
        if (stored) {
            defaults->set(Typography::kCodeFontKey, *stored);
        }
        return Typography::resolveCodeFont(size, *defaults);
    }

    const QFont systemMono = Typography::systemMonospacedFont(12);
};

TEST_F(CodeFontTest, TheSystemMonospacedFontUnlessAnInstalledFontIsNamed) {
    // value(0) gives an empty string when no font is installed, and the assertion then stops the
    // test before the "installed" case loses its meaning.
    const QString installed = QFontDatabase::families().value(0);
    ASSERT_FALSE(installed.isEmpty());
    struct Case {
        const char* name;
        std::optional<QString> stored;
        QStringList families;
    };
    const Case cases[] = {
        {"nothing stored", std::nullopt, systemMono.families()},
        {"empty", QString(), systemMono.families()},
        {"System Mono", Typography::kSystemMonoName, systemMono.families()},
        {"not installed", QStringLiteral("No Such Font Family 9"), systemMono.families()},
        {"installed", installed, {installed}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QFont font = resolved(c.stored);
        // A QFont can have an empty families() list and still name a family, so the single name is
        // compared in that case.
        EXPECT_EQ(font.families().isEmpty() ? QStringList{font.family()} : font.families(), c.families);
        EXPECT_EQ(font.pixelSize(), 12);
    }
}

TEST_F(CodeFontTest, AnIdentifierFromTheSettingsNamesItsFamily) {
    // The skip leaves the whole test, so the checks of the choices further down do not run either.
    if (!QFontDatabase::hasFamily(QStringLiteral("DejaVu Sans Mono"))) {
        GTEST_SKIP() << "DejaVu Sans Mono is not installed";
    }
    EXPECT_EQ(resolved(QStringLiteral("menlo")).family(), QStringLiteral("DejaVu Sans Mono"));
    // An identifier whose families are all missing falls back like an unknown name.
    if (!QFontDatabase::hasFamily(QStringLiteral("SF Mono")) &&
        !QFontDatabase::hasFamily(QStringLiteral("SFMono-Regular"))) {
        EXPECT_EQ(resolved(QStringLiteral("sf-mono")).families(), systemMono.families());
    }
    // Asserted, not just expected, because the next lines index up to 3.
    ASSERT_EQ(codeFontChoices().size(), 4U);
    EXPECT_EQ(codeFontChoices()[0].identifier, u"sf-mono");
    EXPECT_EQ(codeFontChoices()[3].displayName, u"JetBrains Mono");
}

TEST_F(CodeFontTest, SizesScaledByTheContentSizeRoundToWholePixels) {
    EXPECT_EQ(resolved(std::nullopt, 12 * textScale(AppContentSize::small)).pixelSize(), 11);
    EXPECT_EQ(resolved(std::nullopt, 12 * textScale(AppContentSize::medium)).pixelSize(), 12);
    EXPECT_EQ(resolved(std::nullopt, 12 * textScale(AppContentSize::large)).pixelSize(), 13);
    // Takes the path of a named, installed font, where the lines above use the system one. With
    // rounding to the nearest pixel, both large results hold only for a scale between about 1.115
    // and 1.125: at 1.12, 12 becomes 13.44 and then 13, while 13 becomes 14.56 and then 15.
    EXPECT_EQ(resolved(QFontDatabase::families().value(0), 13 * textScale(AppContentSize::large)).pixelSize(),
              15);
}

TEST(TypographyTest, NamedFontsAreMadeOnceWithTheirSizesAndWeights) {
    // Compares addresses: two calls must return the same object. The rows below rely on this too,
    // as they keep references and not copies.
    EXPECT_EQ(&Typography::heading1(), &Typography::heading1());
    struct Row {
        const char* name;
        const QFont& font;
        int pixelSize;
        QFont::Weight weight;
    };
    const Row rows[] = {
        {"heading1", Typography::heading1(), pixelSize(TextStyle::title2), QFont::Bold},
        {"heading3", Typography::heading3(), pixelSize(TextStyle::headline), QFont::DemiBold},
        {"bodyLarge", Typography::bodyLarge(), pixelSize(TextStyle::body), QFont::Normal},
        {"captionSmallMedium", Typography::captionSmallMedium(), pixelSize(TextStyle::caption2),
         QFont::Medium},
        {"micro", Typography::micro(), 10, QFont::Normal},
        {"microSemibold", Typography::microSemibold(), 10, QFont::DemiBold},
        {"splashTitle", Typography::splashTitle(), 30, QFont::Bold},
        {"sparkleIcon", Typography::sparkleIcon(), 9, QFont::Bold},
        {"emptyStateIcon", Typography::emptyStateIcon(), 48, QFont::Medium},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.font.pixelSize(), row.pixelSize);
        EXPECT_EQ(row.font.weight(), row.weight);
    }
    EXPECT_EQ(Typography::codeMicro().families(), Typography::systemMonospacedFont(10).families());
    EXPECT_EQ(Typography::codeMicro().styleHint(), QFont::Monospace);
}

// The accents have one literal value, checked against a default palette, while the two text
// colours must stay adaptive.
TEST(FixedColorsTest, AccentGreenAndOrangeIgnoreTheTheme) {
    EXPECT_EQ(Color::accentGreen().resolved(QPalette()).name().toUpper(), QStringLiteral("#38DF9A"));
    EXPECT_EQ(Color::accentOrange().resolved(QPalette()).name().toUpper(), QStringLiteral("#FF9933"));
    EXPECT_TRUE(Color::textPrimary().isAdaptive());
    EXPECT_TRUE(Color::textSecondary().isAdaptive());
}

TEST(SpringAnimationTest, SpringsStartAtRestAndSettleOnTheTarget) {
    for (const SpringAnimation& spring : {Anim::spring, Anim::springSnap}) {
        SCOPED_TRACE(spring.response);
        EXPECT_EQ(spring.progress(0), 0);
        EXPECT_EQ(spring.progress(-1), 0);
        // progress() takes seconds, so the duration is converted to fractional seconds first.
        const double settled = std::chrono::duration<double>(spring.settlingDuration()).count();
        EXPECT_NEAR(spring.progress(settled), 1.0, 0.005);
        EXPECT_NEAR(spring.progress(10), 1.0, 1e-9);
        // Both are underdamped, so they overshoot a little before settling.
        double peak = 0;
        // Samples the curve every millisecond up to the settling time. A peak above 1 shows the
        // overshoot, and the limit of 1.1 keeps it under a tenth of the distance.
        for (double t = 0; t < settled; t += 0.001) {
            peak = std::max(peak, spring.progress(t));
        }
        EXPECT_GT(peak, 1.0);
        EXPECT_LT(peak, 1.1);
    }
    EXPECT_LT(Anim::springSnap.settlingDuration(), Anim::spring.settlingDuration());
}

} // namespace
} // namespace tolva
