// The keychain against a real gnome-keyring-daemon whose login keyring is locked
// (tests/support/with-gnome-keyring --locked): the stored key reads as locked,
// never as "no key", and asking to unlock goes to the keyring's own prompt,
// which nobody inside the session can answer.
#include "core/keychain_storage.h"
#include "os/keychain_backend.h"
#include "os/user_defaults.h"
#include "providers/ai_model_registry.h"
#include "providers/provider_migration.h"
#include "support/event_wait.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace std::chrono_literals;
using Outcome = KeychainRead::Outcome;

class LockedKeyringTest : public ::testing::Test {
protected:
    void SetUp() override {
        account = qEnvironmentVariable("TOLVA_KEYRING_LOCKED_ACCOUNT");
        if (account.isEmpty()) {
            GTEST_FAIL() << "run through tests/support/with-gnome-keyring --locked (ctest does)";
        }
    }

    QString account;
    SecretServiceKeychain backend{SecretServiceKeychain::Limits{.answerLimit = 5s, .promptLimit = 20s}};
};

TEST_F(LockedKeyringTest, ALockedKeyReadsAsLockedAndUnlockingAsksTheKeyring) {
    EXPECT_EQ(backend.read(KeychainStorage::kService, account),
              (KeychainRead{Outcome::locked, std::nullopt}));
    // The prompt fails here (no display for it): still locked, not absent.
    EXPECT_EQ(backend.unlockAndRead(KeychainStorage::kService, account).outcome, Outcome::locked);
    // Another account in the same collection simply is not there.
    EXPECT_EQ(backend.read(KeychainStorage::kService, QStringLiteral("OpenAIAPIKey")).outcome,
              Outcome::absent);
}

TEST_F(LockedKeyringTest, TheRegistryKnowsTheKeyIsLockedAndSaysSo) {
    ASSERT_EQ(account, QStringLiteral("AnthropicAPIKey"));
    QTemporaryDir home;
    UserDefaults defaults(home.filePath(QStringLiteral("defaults.json")));
    defaults.set(ProviderMigration::kDoneKey, true);
    KeychainStorage keychain(backend);
    AIModelRegistry registry(defaults, keychain);
    ASSERT_TRUE(test::waitUntil([&] { return registry.keysLoaded(); }));
    EXPECT_TRUE(registry.isKeyLocked(AIProvider::anthropic));
    EXPECT_FALSE(registry.isKeyLocked(AIProvider::openAI));
    EXPECT_EQ(keychain.problem(), KeychainStorage::kLockedText);

    EXPECT_FALSE(QCoro::waitFor(registry.unlockKey(AIProvider::anthropic)));
    EXPECT_TRUE(registry.isKeyLocked(AIProvider::anthropic));
    EXPECT_EQ(keychain.problem(), KeychainStorage::kLockedText);
}

} // namespace
} // namespace tolva
