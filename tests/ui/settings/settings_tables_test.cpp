// What the Behavior, Streaming, Advanced and Appearance tabs show of the stored
// settings and what they write back.
#include "settings_fixture.h"
#include "support/qt_printers.h"
#include "ui/kit/segmented_control.h"
#include "ui/kit/toggle_switch.h"
#include "ui/settings/appearance_tab.h"
#include "ui/settings/behavior_tab.h"
#include "ui/settings/streaming_tabs.h"

#include <QFile>
#include <QJsonDocument>
#include <QLabel>
#include <gtest/gtest.h>

namespace tolva {
namespace {

const QString kSteps = QStringLiteral("MaxAgentSteps");

// Tests write to the defaults and read the widgets, or click the widgets and read the defaults.
// They run no event loop in between, so both directions have to take effect within the call
// itself.
class SettingsTablesTest : public ::testing::Test, protected test::SettingsFixture {
protected:
    // The keys in the settings file once every change has landed.
    QStringList storedKeys() {
        // The keys are read from the file on disk, so pending changes must be written out first. A
        // file that cannot be opened counts as holding no keys.
        h.defaults.flush();
        QFile file(h.defaults.filePath());
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        QStringList keys = QJsonDocument::fromJson(file.readAll()).object().keys();
        // Sorted so that the list can be compared with an expected one sorted the same way.
        keys.sort();
        return keys;
    }

    // Opens the window on first use and keeps it afterwards. The returned tab belongs to that
    // window, so after window.reset() it has to be fetched again.
    BehaviorTab& showBehavior() {
        if (!window) {
            open();
        }
        window->selectTab(SettingsTab::behavior);
        return tab<BehaviorTab>();
    }
};

TEST_F(SettingsTablesTest, AStepLimitOutOfRangeIsRepairedOnShowAndWhileShown) {
    struct Case {
        std::optional<qint64> stored;
        qint64 shown;
    };
    // The range is 5 to 1000, both ends included. A value found outside it when the tab is first
    // shown falls back to the default: 3 and 1200 both become 200, while 5 and 1000 stay.
    for (const Case& c :
         {Case{std::nullopt, 200}, Case{3, 200}, Case{1200, 200}, Case{5, 5}, Case{1000, 1000}}) {
        // An absent value is traced as -1.
        SCOPED_TRACE(c.stored.value_or(-1));
        // The old window has to go before the value is written. A tab still on show would repair
        // 1200 to 1000 at once, and the new window would never meet the bad value.
        window.reset();
        if (c.stored) {
            h.defaults.set(kSteps, *c.stored);
        } else {
            h.defaults.remove(kSteps);
        }
        BehaviorTab& behavior = showBehavior();
        EXPECT_EQ(behavior.stepValue().text(), QString::number(c.shown));
        // Nothing is written for an absent value.
        EXPECT_EQ(h.defaults.integer(kSteps), c.stored ? std::optional<qint64>(c.shown) : std::nullopt);
    }

    BehaviorTab& behavior = showBehavior();
    // While the tab is shown the repair goes to the nearest bound instead of the default: 1200
    // becomes 1000, 2 and -7 become 5, and 640 is left alone.
    for (const auto& [written, repaired] : {std::pair{1200, 1000}, {2, 5}, {-7, 5}, {640, 640}}) {
        h.defaults.set(kSteps, written);
        // Read straight after the write, so the tab has already replaced the value by the time
        // set() returns.
        EXPECT_EQ(h.defaults.integer(kSteps), repaired) << written;
        EXPECT_EQ(behavior.stepValue().text(), QString::number(repaired)) << written;
    }
}

TEST_F(SettingsTablesTest, TheStepperMovesByFiveInsideItsRange) {
    BehaviorTab& behavior = showBehavior();
    // Nothing is stored yet, so the step starts from the default: 200 + 5 = 205.
    behavior.stepUp().click();
    EXPECT_EQ(h.defaults.integer(kSteps), 205);
    EXPECT_EQ(behavior.stepValue().text(), QStringLiteral("205"));

    // At the upper bound the button is disabled, so a click cannot pass it.
    h.defaults.set(kSteps, 1000);
    EXPECT_FALSE(behavior.stepUp().isEnabled());
    h.defaults.set(kSteps, 10);
    // 10 - 5 = 5 reaches the lower bound, which disables this button in turn.
    behavior.stepDown().click();
    EXPECT_EQ(h.defaults.integer(kSteps), 5);
    EXPECT_FALSE(behavior.stepDown().isEnabled());
}

TEST_F(SettingsTablesTest, TheReturnHintFollowsTheSwitchAtOnce) {
    BehaviorTab& behavior = showBehavior();
    EXPECT_FALSE(behavior.returnToSend().isChecked());
    EXPECT_EQ(behavior.returnHint().text(), BehaviorTab::kControlReturnHint);
    behavior.returnToSend().click();
    EXPECT_EQ(h.defaults.boolean(QStringLiteral("ReturnToSend")), true);
    EXPECT_EQ(behavior.returnHint().text(), BehaviorTab::kReturnHint);
    // Written past the switch, to show that the hint follows the stored value and not just the
    // click.
    h.defaults.set(QStringLiteral("ReturnToSend"), false);
    EXPECT_EQ(behavior.returnHint().text(), BehaviorTab::kControlReturnHint);
}

TEST_F(SettingsTablesTest, OnlyTheDebounceAndTemperatureAreStoredByLookingAndOnlyWhenAbsent) {
    open();
    // Taken after the window is open, so keys that opening it may store are not blamed on the two
    // tabs visited next.
    const QStringList before = storedKeys();

    window->selectTab(SettingsTab::streaming);
    auto& streaming = tab<StreamingTab>();
    EXPECT_EQ(streaming.stylePicker().currentIndex(), 0);
    EXPECT_EQ(streaming.debouncePicker().currentIndex(), 0);
    window->selectTab(SettingsTab::advanced);
    auto& advanced = tab<AdvancedTab>();
    EXPECT_EQ(advanced.temperaturePicker().currentIndex(), 0);
    EXPECT_FALSE(advanced.tokenCountSwitch().isChecked());
    EXPECT_EQ(advanced.autoScrollPicker().currentIndex(), 0);
    EXPECT_FALSE(advanced.ambientAwarenessSwitch().isChecked());

    // The other controls show their defaults without storing them; the file may gain these two
    // keys and no more.
    QStringList expected =
        before + QStringList{StreamingSettings::kDebounceKey, StreamingSettings::kTemperatureKey};
    expected.sort();
    EXPECT_EQ(storedKeys(), expected);
    EXPECT_EQ(h.defaults.value(StreamingSettings::kDebounceKey), QJsonValue(0));
    EXPECT_EQ(h.defaults.value(StreamingSettings::kTemperatureKey), QJsonValue(0.0));
}

TEST_F(SettingsTablesTest, StoredValuesOutsideTheSegmentsAreShownAsTheyReadAndKept) {
    // All four values are stored before the window opens, so the tabs meet them on their first
    // show.
    h.defaults.set(StreamingSettings::kDebounceKey, 33);
    h.defaults.set(StreamingSettings::kTemperatureKey, 0.5);
    h.defaults.set(QStringLiteral("StreamingAnimationStyle"), QStringLiteral("bouncy"));
    h.defaults.set(StreamingSettings::kAutoScrollKey, QStringLiteral("sometimes"));
    open(SettingsTab::streaming);
    auto& streaming = tab<StreamingTab>();
    // 33 selects the fourth segment, whereas the temperature 0.5 and the scroll mode "sometimes"
    // below select none, which a picker reports as -1.
    EXPECT_EQ(streaming.debouncePicker().currentIndex(), 3);
    // Any style it does not know reads as Smooth, and stays stored.
    EXPECT_EQ(streaming.stylePicker().currentIndex(), 0);
    EXPECT_EQ(h.defaults.string(QStringLiteral("StreamingAnimationStyle")), QStringLiteral("bouncy"));
    streaming.stylePicker().segment(1)->click();
    EXPECT_EQ(h.defaults.string(QStringLiteral("StreamingAnimationStyle")), QStringLiteral("typewriter"));

    window->selectTab(SettingsTab::advanced);
    auto& advanced = tab<AdvancedTab>();
    EXPECT_EQ(advanced.temperaturePicker().currentIndex(), -1);
    // Looking at the tab stores a temperature when there is none, but must not replace one that
    // matches no segment.
    EXPECT_EQ(h.defaults.number(StreamingSettings::kTemperatureKey), 0.5);
    EXPECT_EQ(advanced.autoScrollPicker().currentIndex(), -1);
    advanced.autoScrollPicker().segment(1)->click();
    EXPECT_EQ(h.defaults.string(StreamingSettings::kAutoScrollKey), QStringLiteral("last-message"));
    EXPECT_EQ(advanced.autoScrollPicker().currentIndex(), 1);
    // The third segment writes 0.7, and further down a stored 0.3 selects the second, so the value
    // and the index are tied in both directions.
    advanced.temperaturePicker().segment(2)->click();
    EXPECT_EQ(h.defaults.number(StreamingSettings::kTemperatureKey), 0.7);
    // Neither the visit nor the clicks on other pickers have touched the debounce.
    EXPECT_EQ(h.defaults.integer(StreamingSettings::kDebounceKey), 33);

    // Written elsewhere while shown, the picker follows.
    h.defaults.set(StreamingSettings::kTemperatureKey, 0.3);
    EXPECT_EQ(advanced.temperaturePicker().currentIndex(), 1);
    advanced.ambientAwarenessSwitch().click();
    EXPECT_EQ(h.defaults.boolean(StreamingSettings::kAmbientAwarenessKey), true);
}

TEST_F(SettingsTablesTest, AFreshAppearanceShowsTheDefaultsAndUnknownSpacingOrFontSelectsNothing) {
    open(SettingsTab::appearance);
    auto& appearance = tab<AppearanceTab>();
    // Gathers every selected row, so a second one selected by mistake fails the comparison too.
    QStringList selected;
    for (const ThemeRow* row : appearance.themeRows()) {
        if (row->isSelected()) {
            selected.append(rawValue(row->theme()));
        }
    }
    EXPECT_EQ(selected, QStringList{QStringLiteral("slate")});
    EXPECT_EQ(appearance.themeRows().size(), 26);
    EXPECT_TRUE(appearance.accentChips().first()->isSelected());
    EXPECT_EQ(appearance.densityPicker().currentIndex(), 0);
    EXPECT_EQ(appearance.contentSizePicker().currentIndex(), 1);
    EXPECT_EQ(appearance.lineSpacingPicker().currentIndex(), 1);
    EXPECT_EQ(appearance.codeFontPicker().currentIndex(), 0);
    // The picker shows its default at index 1 without storing it, unlike the debounce and the
    // temperature.
    EXPECT_FALSE(h.defaults.contains(QStringLiteral("LineSpacing")));

    h.defaults.set(QStringLiteral("LineSpacing"), QStringLiteral("double"));
    h.defaults.set(QStringLiteral("CodeFont"), QStringLiteral("Courier"));
    // An unknown value clears the selection instead of falling back to the default segment.
    EXPECT_EQ(appearance.lineSpacingPicker().currentIndex(), -1);
    EXPECT_EQ(appearance.codeFontPicker().currentIndex(), -1);
    // A click still works from the empty selection and replaces the unknown value.
    appearance.codeFontPicker().segment(3)->click();
    EXPECT_EQ(h.defaults.string(QStringLiteral("CodeFont")), QStringLiteral("jetbrains-mono"));

    // The theme manager's choices are stored through it.
    appearance.themeRows().at(3)->click();
    // Checked in the manager as well as in the defaults, since the row has to change the live
    // theme and not just the stored name.
    EXPECT_EQ(theme.theme(), AppTheme::ocean);
    EXPECT_EQ(h.defaults.string(ThemeManager::kThemeKey), QStringLiteral("ocean"));
    appearance.densityPicker().segment(1)->click();
    EXPECT_EQ(theme.density(), AppDensity::compact);
    appearance.accentChips().at(5)->click();
    EXPECT_EQ(theme.accentColor(), AccentColorOption::teal);
}

} // namespace
} // namespace tolva
