/*
 * Checks that the denylist comes back from UserDefaults as a set of names, and as an empty set
 * when the stored value is not an array holding strings alone.
 */
#include "core/tools_settings_storage.h"
#include "support/temporary_home.h"

#include <QJsonArray>
#include <gtest/gtest.h>

namespace tolva {
namespace {

TEST(ToolsSettingsStorage, ReadsOnlyAnArrayOfStrings) {
    test::TemporaryHome home;
    // One element of another type voids the whole array: "read_file" next to the number 1 is not
    // kept. A repeated name collapses in the set, and "no_such_tool" is returned like the other
    // names.
    const struct {
        const char* name;
        QJsonValue stored;
        QSet<QString> expected;
    } cases[] = {
        {"absent", QJsonValue(QJsonValue::Undefined), {}},
        {"string", QStringLiteral("read_file"), {}},
        {"number", 3, {}},
        {"object", QJsonObject{{QStringLiteral("read_file"), true}}, {}},
        {"array with a number", QJsonArray{QStringLiteral("read_file"), 1}, {}},
        {"empty array", QJsonArray{}, {}},
        {"names, one twice",
         QJsonArray{QStringLiteral("read_file"), QStringLiteral("no_such_tool"), QStringLiteral("read_file")},
         {QStringLiteral("read_file"), QStringLiteral("no_such_tool")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UserDefaults defaults(home.file(QStringLiteral("defaults.json")));
        defaults.set(QStringLiteral("UserToolDenylist"), c.stored);
        EXPECT_EQ(ToolsSettingsStorage::loadDenylist(defaults), c.expected);
    }
}

} // namespace
} // namespace tolva
