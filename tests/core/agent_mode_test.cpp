/*
 * Pins the stored form of an agent mode and the cycle that steps through the modes. Decoding takes
 * a JSON value and must match the raw text exactly, so a change of case or a number gives no mode,
 * and whatever decodes must encode back to the same value.
 */
#include "core/agent_mode.h"

#include <gtest/gtest.h>

namespace tolva {
namespace {

TEST(AgentMode, DecodesOnlyItsExactRawValues) {
    const struct {
        QJsonValue stored;
        std::optional<AgentMode> expected;
    } cases[] = {
        {QStringLiteral("plan"), AgentMode::plan},
        {QStringLiteral("fullStack"), AgentMode::fullStack},
        {QStringLiteral("spec"), AgentMode::spec},
        {QStringLiteral("fullstack"), std::nullopt},
        {QStringLiteral("Build"), std::nullopt},
        {QStringLiteral("Plan"), std::nullopt},
        {1, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toVariant().toString().toStdString());
        const auto decoded = AgentModes::decode(c.stored);
        ASSERT_EQ(decoded.has_value(), c.expected.has_value());
        if (c.expected) {
            EXPECT_EQ(*decoded, *c.expected);
            EXPECT_EQ(AgentModes::encode(*decoded), c.stored);
        }
    }
}

TEST(AgentMode, NextCyclesThroughAllCasesInOrder) {
    EXPECT_EQ(AgentModes::next(AgentMode::plan), AgentMode::fullStack);
    EXPECT_EQ(AgentModes::next(AgentMode::fullStack), AgentMode::spec);
    EXPECT_EQ(AgentModes::next(AgentMode::spec), AgentMode::plan);
    for (const AgentMode mode : allCases<AgentMode>()) {
        // Three steps come back to the start only while the cycle has exactly three modes, so
        // adding a mode means changing this line.
        EXPECT_EQ(AgentModes::next(AgentModes::next(AgentModes::next(mode))), mode);
    }
    EXPECT_EQ(AgentModes::accessibilityLabel(AgentMode::fullStack), QStringLiteral("Build mode"));
}

} // namespace
} // namespace tolva
