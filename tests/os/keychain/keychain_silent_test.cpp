// The keychain against a Secret Service that owns its bus name and never
// answers (tests/support/with-silent-keyring): each call gives up after its own
// bound, and the asynchronous calls leave the calling thread's events running.
#include "core/keychain_storage.h"
#include "os/keychain_backend.h"
#include "os/user_defaults.h"
#include "providers/ai_model_registry.h"
#include "providers/provider_migration.h"
#include "support/event_wait.h"

#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace std::chrono_literals;
using Outcome = KeychainRead::Outcome;

constexpr auto kLimit = 500ms;

class SilentKeyringTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").isEmpty()) {
            GTEST_FAIL() << "run through tests/support/with-silent-keyring (ctest does)";
        }
    }

    SecretServiceKeychain backend{
        SecretServiceKeychain::Limits{.answerLimit = kLimit, .promptLimit = kLimit}};
};

TEST_F(SilentKeyringTest, EveryCallGivesUpAfterItsBoundAsNotResponding) {
    EXPECT_EQ(backend.read(KeychainStorage::kService, QStringLiteral("AnthropicAPIKey")).outcome,
              Outcome::notResponding);
    EXPECT_EQ(backend.unlockAndRead(KeychainStorage::kService, QStringLiteral("AnthropicAPIKey")).outcome,
              Outcome::notResponding);
    EXPECT_EQ(backend.lookup(KeychainStorage::kService, QStringLiteral("AnthropicAPIKey")), std::nullopt);
    EXPECT_FALSE(
        backend.store(KeychainStorage::kService, QStringLiteral("AnthropicAPIKey"), QStringLiteral("sk")));
    EXPECT_FALSE(backend.clear(KeychainStorage::kService, QStringLiteral("AnthropicAPIKey")));
    // Had a call waited for the bus's own answer limit instead, the five would
    // run past the test's time limit.
}

TEST_F(SilentKeyringTest, TheProviderKeysAreAskedOffTheGuiThreadInOneBoundedWait) {
    QTemporaryDir home;
    UserDefaults defaults(home.filePath(QStringLiteral("defaults.json")));
    defaults.set(ProviderMigration::kDoneKey, true);
    KeychainStorage keychain(backend);
    QStringList problems;
    QObject::connect(&keychain, &KeychainStorage::problemChanged,
                     [&] { problems.append(keychain.problem().value_or(QString())); });

    AIModelRegistry registry(defaults, keychain);
    // Made before the keyring could answer: the keys come later.
    EXPECT_FALSE(registry.keysLoaded());
    bool guiThreadRan = false;
    QTimer::singleShot(0, [&] { guiThreadRan = true; });
    ASSERT_TRUE(test::waitUntil([&] { return registry.keysLoaded(); }));
    // The GUI thread's events ran while the keyring was asked.
    EXPECT_TRUE(guiThreadRan);
    EXPECT_EQ(problems, QStringList{KeychainStorage::kNotRespondingText});
    EXPECT_FALSE(registry.isProviderConfigured(AIProvider::anthropic));
    EXPECT_FALSE(registry.isKeyLocked(AIProvider::anthropic));
}

} // namespace
} // namespace tolva
