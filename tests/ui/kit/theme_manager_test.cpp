/*
 * Checks the theme, accent, density and text size choices from their stored texts up to the
 * colours that widgets draw with. The first tests pin the enums' raw values, names and scales,
 * which the stored settings depend on. The fixture's tests then run a ThemeManager over a defaults
 * store in a test file: what it loads, what it falls back to, what it writes and which signals it
 * sends. The last one follows a theme change into a small widget tree whose window holds a palette
 * of the opposite appearance.
 */
#include "defaults_file.h"
#include "support/qt_printers.h"
#include "ui/kit/color.h"
#include "ui/kit/streaming_animation_style.h"
#include "ui/kit/theme_manager.h"

#include <QFileInfo>
#include <QJsonValue>
#include <QSignalSpy>
#include <QWidget>
#include <gtest/gtest.h>
#include <optional>

namespace tolva {
namespace {

// The rows stand in the order of allCases<AppTheme>(), since row i is compared with theme i.
// Adding, removing or moving a theme therefore needs the same change in this table.
TEST(AppThemeTest, EveryThemeHasItsNameIconAndScheme) {
    constexpr auto light = ColorScheme::light;
    constexpr auto dark = ColorScheme::dark;
    struct Row {
        const char* raw;
        const char* displayName;
        const char* icon; // nullptr: the implementer's choice
        // Empty means that the theme fixes no appearance of its own, which here holds for "system"
        // alone.
        std::optional<ColorScheme> scheme;
    };
    const Row rows[] = {
        {"system", "System", "circle.lefthalf.filled", std::nullopt},
        {"light", "Light", "sun.max.fill", light},
        {"dark", "Dark", "moon.fill", dark},
        {"midnight", "Midnight", "moon.stars.fill", dark},
        {"ocean", "Ocean", nullptr, light},
        {"forest", "Forest", "leaf.fill", light},
        {"rose", "Rose", "heart.fill", light},
        {"cream", "Cream", "sun.horizon.fill", light},
        {"sepia", "Sepia", "photo.fill", dark},
        {"slate", "Slate", "square.fill", dark},
        {"aurora", "Aurora", "sparkles", dark},
        {"lavender", "Lavender", "wand.and.stars", light},
        {"mint", "Mint", "leaf.arrow.triangle.circlepath", light},
        {"berry", "Berry", "checkmark.seal.fill", dark},
        {"dusk", "Dusk", "moon.haze.fill", dark},
        {"coffee", "Coffee", "mug.fill", dark},
        {"dracula", "Dracula", "lightspectrum.horizontal", dark},
        {"sunset", "Sunset", "sun.horizon.fill", light},
        {"sand", "Sand", "hourglass", light},
        {"peach", "Peach", "heart.fill", light},
        {"ember", "Ember", "flame.fill", dark},
        {"snow", "Snow", "bubble.left.fill", light},
        {"linen", "Linen", "sparkle", light},
        {"graphite", "Graphite", nullptr, dark},
        {"amethyst", "Amethyst", "bolt.fill", dark},
        {"ink", "Ink", "globe", dark},
    };
    const auto themes = allCases<AppTheme>();
    // This has to be an ASSERT: the loop below indexes rows by the number of themes, so a longer
    // list would read past the table's end.
    ASSERT_EQ(themes.size(), std::size(rows));
    for (std::size_t i = 0; i < themes.size(); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.raw);
        EXPECT_EQ(rawValue(themes[i]), QString::fromLatin1(row.raw));
        EXPECT_EQ(displayName(themes[i]), QString::fromLatin1(row.displayName));
        if (row.icon != nullptr) {
            EXPECT_EQ(icon(themes[i]), QString::fromLatin1(row.icon));
        } else {
            EXPECT_FALSE(icon(themes[i]).isEmpty());
        }
        EXPECT_EQ(colorScheme(themes[i]), row.scheme);
    }
}

// Matching is case-sensitive for current and legacy names alike: "mono" reads as slate, but
// "Slate" gives nullopt. Unknown and empty texts also give nullopt instead of a default, so
// choosing the fallback is left to the caller.
TEST(AppThemeTest, StoredTextsMatchExactlyAndLegacyNamesReadAsTheirSuccessors) {
    const std::pair<const char*, std::optional<AppTheme>> cases[] = {
        {"ocean", AppTheme::ocean},
        {"mono", AppTheme::slate},
        {"chatGPT", AppTheme::snow},
        {"anthropicTheme", AppTheme::linen},
        {"geminiTheme", AppTheme::graphite},
        {"kiro", AppTheme::amethyst},
        {"perplexity", AppTheme::ink},
        {"Slate", std::nullopt},
        {"", std::nullopt},
        {"chatgpt", std::nullopt},
        {"solarized", std::nullopt},
    };
    for (const auto& [stored, expected] : cases) {
        SCOPED_TRACE(stored);
        EXPECT_EQ(themeFromStored(QString::fromLatin1(stored)), expected);
    }
}

TEST(AppearanceEnumsTest, RawValuesScalesAndColours) {
    EXPECT_EQ(fromRaw<AppDensity>(u"compact"), AppDensity::compact);
    EXPECT_EQ(fromRaw<AppDensity>(u"Compact"), std::nullopt);
    EXPECT_DOUBLE_EQ(spacingScale(AppDensity::comfortable), 1.0);
    // The compact scale is checked through a real length: 14 * 0.92 = 12.88.
    EXPECT_DOUBLE_EQ(14 * spacingScale(AppDensity::compact), 12.88);
    EXPECT_DOUBLE_EQ(textScale(AppContentSize::small), 0.92);
    EXPECT_DOUBLE_EQ(textScale(AppContentSize::medium), 1.0);
    EXPECT_DOUBLE_EQ(textScale(AppContentSize::large), 1.12);
    EXPECT_EQ(allCases<StreamingAnimationStyle>().size(), 3U);
    EXPECT_EQ(rawValue(kDefaultStreamingAnimationStyle), QStringLiteral("smooth"));

    const std::pair<AccentColorOption, const char*> accents[] = {
        {AccentColorOption::purple, "#8F56FF"}, {AccentColorOption::blue, "#3E88F9"},
        {AccentColorOption::green, "#38C77D"},  {AccentColorOption::orange, "#FF9533"},
        {AccentColorOption::pink, "#EF5389"},   {AccentColorOption::teal, "#38B5B5"},
        {AccentColorOption::amber, "#FFBF00"},
    };
    // A new accent fails here until it has a row. The order of the rows does not matter, since
    // each one names its accent.
    ASSERT_EQ(allCases<AccentColorOption>().size(), std::size(accents));
    for (const auto& [accent, hex] : accents) {
        SCOPED_TRACE(rawValue(accent).toStdString());
        // QColor::name() gives "#rrggbb" in lower case and leaves the alpha out, hence the
        // toUpper() and the separate alpha check below.
        EXPECT_EQ(color(accent).name().toUpper(), QString::fromLatin1(hex));
        EXPECT_EQ(color(accent).alpha(), 255);
    }
}

class ThemeManagerTest : public testing::Test {
protected:
    // The file must be declared before the store, whose initializer opens it; it is also destroyed
    // after the store.
    test::DefaultsFile file;
    std::unique_ptr<UserDefaults> defaults = file.open();
};

TEST_F(ThemeManagerTest, NothingStoredGivesTheDefaultsAndLoadingWritesNothing) {
    const ThemeManager manager(*defaults);
    EXPECT_EQ(manager.theme(), AppTheme::slate);
    EXPECT_EQ(manager.accentColor(), AccentColorOption::purple);
    EXPECT_EQ(manager.density(), AppDensity::comfortable);
    EXPECT_EQ(manager.contentSize(), AppContentSize::medium);
    EXPECT_EQ(manager.colorScheme(), ColorScheme::dark);
    // Neither opening the store nor building a manager over it may create the file, so a user who
    // never chose anything has no defaults fixed on disk.
    EXPECT_FALSE(QFileInfo::exists(file.path()));
}

TEST_F(ThemeManagerTest, StoredValuesAreMatchedExactlyAndAnythingElseFallsBack) {
    struct Case {
        const char* name;
        QString key;
        QJsonValue stored;
        // These initial values are the fallbacks. A case that stops after its stored value expects
        // the defaults throughout, and one that names a later field has to spell out those before
        // it.
        AppTheme theme = AppTheme::slate;
        AccentColorOption accent = AccentColorOption::purple;
        AppDensity density = AppDensity::comfortable;
        AppContentSize contentSize = AppContentSize::medium;
    };
    const Case cases[] = {
        {"legacy theme", ThemeManager::kThemeKey, QStringLiteral("chatGPT"), AppTheme::snow},
        {"legacy mono", ThemeManager::kThemeKey, QStringLiteral("mono"), AppTheme::slate},
        {"theme in other case", ThemeManager::kThemeKey, QStringLiteral("Ocean")},
        {"empty theme", ThemeManager::kThemeKey, QStringLiteral("")},
        {"theme not text", ThemeManager::kThemeKey, QJsonValue(3)},
        {"stored theme", ThemeManager::kThemeKey, QStringLiteral("dracula"), AppTheme::dracula},
        {"accent", ThemeManager::kAccentColorKey, QStringLiteral("teal"), AppTheme::slate,
         AccentColorOption::teal},
        {"unknown accent", ThemeManager::kAccentColorKey, QStringLiteral("red")},
        {"compact", ThemeManager::kDensityKey, QStringLiteral("compact"), AppTheme::slate,
         AccentColorOption::purple, AppDensity::compact},
        {"Compact", ThemeManager::kDensityKey, QStringLiteral("Compact")},
        {"large", ThemeManager::kContentSizeKey, QStringLiteral("large"), AppTheme::slate,
         AccentColorOption::purple, AppDensity::comfortable, AppContentSize::large},
        {"unknown size", ThemeManager::kContentSizeKey, QStringLiteral("huge")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own file, so a key stored by one case cannot reach the next. The
        // three keys that a case leaves unset must still load as their defaults.
        const test::DefaultsFile own;
        const auto stored = own.open();
        // The value has to be stored before the manager is built, as the expectations are about
        // what its constructor loads.
        stored->set(c.key, c.stored);

        const ThemeManager manager(*stored);

        EXPECT_EQ(manager.theme(), c.theme);
        EXPECT_EQ(manager.accentColor(), c.accent);
        EXPECT_EQ(manager.density(), c.density);
        EXPECT_EQ(manager.contentSize(), c.contentSize);
        // What was stored stays as it was until the user picks a value.
        EXPECT_EQ(stored->value(c.key), c.stored);
    }
}

TEST_F(ThemeManagerTest, ChoicesSurviveARestart) {
    {
        ThemeManager manager(*defaults);
        manager.setTheme(AppTheme::ocean);
        manager.setAccentColor(AccentColorOption::amber);
        manager.setDensity(AppDensity::compact);
        manager.setContentSize(AppContentSize::small);
    }
    // What quitting does: the store writes its changes late.
    defaults->flush();
    // A second store on the same file stands for the next start: it has to get the choices from
    // disk, not from the first store's memory, so the flush above must come first.
    const auto reopened = file.open();
    const ThemeManager next(*reopened);
    EXPECT_EQ(next.theme(), AppTheme::ocean);
    EXPECT_EQ(next.accentColor(), AccentColorOption::amber);
    EXPECT_EQ(next.density(), AppDensity::compact);
    EXPECT_EQ(next.contentSize(), AppContentSize::small);
    // The theme is kept as its raw text, so renaming a raw value would lose the choices already
    // stored unless the old text is still read as a legacy name.
    EXPECT_EQ(reopened->string(ThemeManager::kThemeKey), QStringLiteral("ocean"));
}

TEST_F(ThemeManagerTest, AssigningStoresAtOnceAndAnnouncesEvenTheCurrentValue) {
    // The legacy text loads as snow, so the assignment below picks the theme that is already
    // current. It must still replace the old text with "snow" and send both signals once; an early
    // return for an equal value would break this.
    defaults->set(ThemeManager::kThemeKey, QStringLiteral("chatGPT"));
    ThemeManager manager(*defaults);
    ASSERT_EQ(manager.theme(), AppTheme::snow);
    QSignalSpy themeSpy(&manager, &ThemeManager::themeChanged);
    QSignalSpy changedSpy(&manager, &ThemeManager::changed);

    manager.setTheme(AppTheme::snow);

    EXPECT_EQ(defaults->string(ThemeManager::kThemeKey), QStringLiteral("snow"));
    ASSERT_EQ(themeSpy.count(), 1);
    EXPECT_EQ(themeSpy.at(0).at(0).value<AppTheme>(), AppTheme::snow);
    EXPECT_EQ(changedSpy.count(), 1);
}

TEST_F(ThemeManagerTest, SchemeAndPaletteFollowTheChoices) {
    ThemeManager manager(*defaults);
    manager.setTheme(AppTheme::ocean);
    manager.setAccentColor(AccentColorOption::orange);
    EXPECT_EQ(manager.colorScheme(), ColorScheme::light);
    EXPECT_EQ(manager.palette(), (ThemePalette{AppTheme::ocean, AccentColorOption::orange}));

    manager.setTheme(AppTheme::system);
    // Going from ocean, which is light, to system must clear the scheme; keeping the previous
    // theme's one would force an appearance that system leaves open.
    EXPECT_EQ(manager.colorScheme(), std::nullopt);
}

// A window handed a palette of the other appearance (a desktop style may do
// that) cannot mix it into views that follow the theme.
TEST_F(ThemeManagerTest, ViewsThatFollowTheThemeDrawInItsAppearanceWhateverTheirWindowHolds) {
    // The theme is declared before the window, so the widgets that follow it are destroyed first.
    ThemeManager theme(*defaults);
    theme.setTheme(AppTheme::slate);
    QWidget window;
    auto* root = new QWidget(&window);
    // The root gets a palette of its own here, and the view created below inherits from the root
    // rather than straight from the window.
    followThemeAppearance(*root, theme);
    auto* view = new QWidget(root);
    // The theme is dark and this palette is light. Qt passes a window's palette down to children
    // for the roles they have not set themselves, so the view stays dark only if the root holds
    // its own colours.
    window.setPalette(appearancePalette(ColorScheme::light, QPalette()));

    const QColor darkText = appearancePalette(ColorScheme::dark, QPalette()).color(QPalette::WindowText);
    // A colour can be resolved through the manager or through a widget's palette. Both ways must
    // agree, or views using different ones would mix appearances.
    EXPECT_EQ(theme.resolve(Color::textPrimary()), darkText);
    EXPECT_EQ(Color::textPrimary().resolved(view->palette()), darkText);

    int applied = 0;
    // The callback runs once during this call and again inside setTheme(). No events are processed
    // before the checks, so the callback and the view's new palette must both arrive
    // synchronously.
    followTheme(theme, view, [&] { ++applied; });
    theme.setTheme(AppTheme::snow);
    const QColor lightText = appearancePalette(ColorScheme::light, QPalette()).color(QPalette::WindowText);
    EXPECT_EQ(Color::textPrimary().resolved(view->palette()), lightText);
    EXPECT_EQ(theme.resolve(Color::textPrimary()), lightText);
    EXPECT_EQ(applied, 2) << "once at once, once for the change";
    // A fixed theme's own tokens never depend on the appearance.
    EXPECT_EQ(theme.resolve(theme.palette().bgDark()), theme.palette().bgDark().baseColor());
}

} // namespace
} // namespace tolva
