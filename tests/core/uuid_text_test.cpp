/*
 * Checks that uuidText writes a UUID in upper case without braces, including the null and the
 * all-ones value, and that parseUuid turns the text back into the same value.
 */
#include "core/uuid_text.h"

#include <gtest/gtest.h>

namespace tolva {
namespace {

TEST(UuidText, IsTheCanonicalFormInUpperCaseAndParsesBack) {
    EXPECT_EQ(uuidText(QUuid()), QStringLiteral("00000000-0000-0000-0000-000000000000"));
    EXPECT_EQ(uuidText(QUuid(QStringLiteral("{e621e1f8-c36c-495a-93fc-0c247a3e6e5f}"))),
              QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
    EXPECT_EQ(uuidText(QUuid(QStringLiteral("ffffffff-ffff-ffff-ffff-ffffffffffff"))),
              QStringLiteral("FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF"));
    // Random values try more digit patterns than the fixed ones, with Qt's own formatting as the
    // reference.
    for (int i = 0; i < 200; ++i) {
        const QUuid uuid = QUuid::createUuid();
        const QString text = uuidText(uuid);
        EXPECT_EQ(text, uuid.toString(QUuid::WithoutBraces).toUpper());
        EXPECT_EQ(parseUuid(QStringView(text)), uuid);
    }
}

} // namespace
} // namespace tolva
