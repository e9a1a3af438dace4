/*
 * Checks which follow-up suggestions the keyword generator offers for a reply, given its text and
 * the agent mode. The rules are tried in a fixed order and their suggestions collected up to two,
 * so an earlier rule can crowd out a later one. The table compares labels, and a separate test
 * looks at a full record with its prompt, icon, category and id.
 */
#include "engine/keyword_follow_up_generator.h"

#include <gtest/gtest.h>

namespace tolva {
namespace {

// Reduces the suggestions to their labels, because each record has a fresh id and whole records
// from two calls would not compare as equal.
QStringList labels(const QString& text, AgentMode mode) {
    QStringList result;
    for (const FollowUpSuggestion& suggestion : KeywordFollowUpGenerator::shared().generate(text, mode)) {
        result.append(suggestion.label);
    }
    return result;
}

TEST(KeywordFollowUpGeneratorTest, TheEarliestMatchingRulesWinUpToTwo) {
    struct Case {
        const char* name;
        QString text;
        AgentMode mode;
        QStringList expected;
    };
    // Matching ignores case and word boundaries: "ISSUE" counts, and "prefixed" matches through
    // the "fix" inside it. The text with "Struct" and "error" fits two rules, but the code rule
    // comes first and its pair fills both places. "We can optimize it" gives one suggestion from
    // the refactor rule, which leaves room for the one that plan mode adds. With
    // AgentMode::fullStack the list is empty whatever the text says.
    const Case cases[] = {
        {"build mode never suggests", QStringLiteral("```swift\nfix the bug```"), AgentMode::fullStack, {}},
        {"code keeps both of its pair",
         QStringLiteral("Here is a Struct and an error"),
         AgentMode::spec,
         {QStringLiteral("Write tests"), QStringLiteral("Explain this code")}},
        {"error",
         QStringLiteral("There is an ISSUE here"),
         AgentMode::spec,
         {QStringLiteral("Show the fix"), QStringLiteral("Why did this happen?")}},
        {"refactor then plan",
         QStringLiteral("We can optimize it"),
         AgentMode::plan,
         {QStringLiteral("Apply changes"), QStringLiteral("Execute the plan")}},
        {"substring, no word boundary",
         QStringLiteral("a prefixed word"),
         AgentMode::spec,
         {QStringLiteral("Show the fix"), QStringLiteral("Why did this happen?")}},
        {"plan mode alone", QStringLiteral("Sure."), AgentMode::plan, {QStringLiteral("Execute the plan")}},
        {"steps in spec mode",
         QStringLiteral("First steps"),
         AgentMode::spec,
         {QStringLiteral("Execute the plan")}},
        {"nothing", QStringLiteral("Hello there"), AgentMode::spec, {}},
        {"changes",
         QStringLiteral("I Wrote the file"),
         AgentMode::spec,
         {QStringLiteral("Run the build"), QStringLiteral("Review changes")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(labels(c.text, c.mode), c.expected);
        for (const FollowUpSuggestion& suggestion :
             KeywordFollowUpGenerator::shared().generate(c.text, c.mode)) {
            // Every icon a suggestion uses has to be in symbols(), so a new rule with a new icon
            // needs an entry there too.
            EXPECT_TRUE(KeywordFollowUpGenerator::symbols().contains(suggestion.icon))
                << suggestion.icon.toStdString() << " is not looked up ahead";
        }
    }
}

TEST(KeywordFollowUpGeneratorTest, EachSuggestionIsAFreshRecordWithItsPrompt) {
    // The word "plan" in the text is enough to bring up the plan suggestion in spec mode; plan
    // mode itself is not needed.
    const QList<FollowUpSuggestion> first =
        KeywordFollowUpGenerator::shared().generate(QStringLiteral("plan"), AgentMode::spec);
    const QList<FollowUpSuggestion> second =
        KeywordFollowUpGenerator::shared().generate(QStringLiteral("plan"), AgentMode::spec);
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(first[0].prompt, QStringLiteral("Execute this plan step by step. Start with step 1."));
    EXPECT_EQ(first[0].icon, QStringLiteral("play.fill"));
    EXPECT_EQ(first[0].category, FollowUpSuggestion::Category::deploy);
    // Equal input still gives different ids, so an id names one suggestion from one call and
    // cannot serve as a key for the rule behind it.
    EXPECT_NE(first[0].id, second[0].id);
}

} // namespace
} // namespace tolva
