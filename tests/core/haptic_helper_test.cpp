/*
 * Checks that each haptic call reaches the performer with its own pattern unless the stored
 * setting is the Boolean false. Each test gives the helper a settings file in a temporary folder
 * and a performer that records the patterns, then compares the record with what should have
 * played.
 */
#include "core/haptic_helper.h"

#include <QJsonValue>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>

namespace tolva {
namespace {

class RecordingPerformer final : public HapticFeedbackPerformer {
public:
    void perform(HapticPattern pattern) override { played.push_back(pattern); }
    std::vector<HapticPattern> played;
};

// The order is that of the calls in the test below: error, success, impact.
const std::vector<HapticPattern> kAllThree = {HapticPattern::generic, HapticPattern::levelChange,
                                              HapticPattern::alignment};

TEST(HapticHelperTest, PlaysUnlessTheSettingIsBooleanFalse) {
    struct Case {
        const char* name;
        std::optional<QJsonValue> stored; // none: never written
        bool plays;
    };
    const Case cases[] = {
        {"never written", std::nullopt, true},
        {"true", QJsonValue(true), true},
        {"false", QJsonValue(false), false},
        {"the text \"no\"", QJsonValue(QStringLiteral("no")), true},
        {"the text \"false\"", QJsonValue(QStringLiteral("false")), true},
        {"the number 0", QJsonValue(0), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        UserDefaults defaults(folder.filePath(QStringLiteral("defaults.json")));
        // Leaving the key unwritten is a case of its own and differs from storing a value, hence
        // the optional.
        if (c.stored) {
            defaults.set(HapticHelper::kEnabledKey, *c.stored);
        }
        RecordingPerformer performer;
        const HapticHelper helper(defaults, performer);

        helper.error();
        helper.success();
        helper.impact();

        // Values such as 0 or the text "false" don't switch haptics off; they aren't converted to
        // a Boolean.
        EXPECT_EQ(performer.played, c.plays ? kAllThree : std::vector<HapticPattern>{});
    }
}

TEST(HapticHelperTest, ReadsTheSettingAtEveryCall) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.json")));
    RecordingPerformer performer;
    const HapticHelper helper(defaults, performer);

    // The helper already exists when the setting changes, so a value cached at construction would
    // play twice here. Removing the key brings back the default, which plays.
    defaults.set(HapticHelper::kEnabledKey, false);
    helper.impact();
    defaults.remove(HapticHelper::kEnabledKey);
    helper.impact();

    EXPECT_EQ(performer.played, std::vector<HapticPattern>{HapticPattern::alignment});
}

} // namespace
} // namespace tolva
