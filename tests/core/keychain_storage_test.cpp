/*
 * Runs KeychainStorage over in-memory backends and checks what it keeps for an account. The
 * storage files its items under one service name, and the tests ask the backend directly, by
 * service and account, to see what lies beside them. Most tests own their backend and storage,
 * while the last uses the shared pair and has to remove what it set.
 */
#include "core/keychain_storage.h"

#include <functional>
#include <gtest/gtest.h>

namespace tolva {
namespace {

const QString kAccount = QStringLiteral("AnthropicAPIKey");
const QString kOtherService = QStringLiteral("Other");

// One history of an account: act brings the storage into a state, and expected is what get() must
// give afterwards, with no value meaning that no item is there.
struct Case {
    const char* name;
    std::function<void(KeychainStorage&)> act;
    std::optional<QString> expected;
};

TEST(KeychainStorageTest, EdgeCasesOfOneAccount) {
    const Case cases[] = {
        {"never set", [](KeychainStorage&) {}, std::nullopt},
        {"set twice keeps the second value",
         [](KeychainStorage& s) {
             s.set(kAccount, QStringLiteral("first"));
             s.set(kAccount, QStringLiteral("second"));
         },
         QStringLiteral("second")},
        {"empty text is a value, not none", [](KeychainStorage& s) { s.set(kAccount, QString()); },
         QString()},
        {"non-ASCII text round-trips",
         [](KeychainStorage& s) { s.set(kAccount, QStringLiteral("sk-ä€😀\u0301")); },
         QStringLiteral("sk-ä€😀\u0301")},
        {"removed",
         [](KeychainStorage& s) {
             s.set(kAccount, QStringLiteral("gone"));
             EXPECT_TRUE(s.remove(kAccount));
         },
         std::nullopt},
        {"removing nothing succeeds", [](KeychainStorage& s) { EXPECT_TRUE(s.remove(kAccount)); },
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InMemoryKeychain backend;
        KeychainStorage storage(backend);
        c.act(storage);
        const std::optional<QString> value = storage.get(kAccount);
        // Stops here when only one side has a value, since the comparison below reads both. It is
        // also what tells an empty text from a missing item.
        ASSERT_EQ(value.has_value(), c.expected.has_value());
        if (value) {
            EXPECT_EQ(value->toStdString(), c.expected->toStdString());
        }
    }
}

TEST(KeychainStorageTest, ItemsOfAnotherServiceAreNeitherReadReplacedNorDeleted) {
    InMemoryKeychain backend;
    KeychainStorage storage(backend);
    // Both items have the same account name, so only the service keeps them apart in the set and
    // remove that follow.
    backend.store(kOtherService, kAccount, QStringLiteral("theirs"));

    EXPECT_EQ(storage.get(kAccount), std::nullopt);
    storage.set(kAccount, QStringLiteral("ours"));
    EXPECT_EQ(backend.lookup(kOtherService, kAccount), QStringLiteral("theirs"));
    EXPECT_EQ(backend.lookup(KeychainStorage::kService, kAccount), QStringLiteral("ours"));
    storage.remove(kAccount);
    EXPECT_EQ(backend.lookup(kOtherService, kAccount), QStringLiteral("theirs"));
    EXPECT_EQ(storage.get(kAccount), std::nullopt);
}

TEST(KeychainStorageTest, SharedStoreKeepsItsItemsUnderTolvaInTheSharedBackend) {
    // The test main selects the in-memory backend, so this touches no real keyring.
    const QString account = QStringLiteral("SharedStoreTestAccount");
    ASSERT_TRUE(KeychainStorage::shared().set(account, QStringLiteral("value")));
    EXPECT_EQ(KeychainBackend::shared().lookup(QStringLiteral("Tolva"), account), QStringLiteral("value"));
    // The shared backend outlives this test, so an item left in it would be there for later tests
    // in the same process.
    KeychainStorage::shared().remove(account);
    EXPECT_EQ(KeychainBackend::shared().lookup(QStringLiteral("Tolva"), account), std::nullopt);
}

} // namespace
} // namespace tolva
