// The keychain against a Secret Service that owns its bus name and never
// answers (tests/support/with-silent-keyring): each call gives up after its own
// bound, and the asynchronous calls leave the calling thread's events running.
#include "core/keychain_storage.h"
#include "os/keychain_backend.h"
#include "os/user_defaults.h"
#include "providers/ai_model_registry.h"
#include "providers/provider_migration.h"
#include "support/event_wait.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace std::chrono_literals;
using Outcome = KeychainRead::Outcome;

constexpr auto kLimit = 500ms;
// How long the bus itself waits for an answer that does not come.
constexpr auto kBusTimeOut = 25s;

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
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(backend.read(KeychainStorage::kService, QStringLiteral("AnthropicAPIKey")).outcome,
              Outcome::notResponding);
    EXPECT_EQ(backend.unlockAndRead(KeychainStorage::kService, QStringLiteral("AnthropicAPIKey")).outcome,
              Outcome::notResponding);
    EXPECT_EQ(backend.lookup(KeychainStorage::kService, QStringLiteral("AnthropicAPIKey")), std::nullopt);
    EXPECT_FALSE(
        backend.store(KeychainStorage::kService, QStringLiteral("AnthropicAPIKey"), QStringLiteral("sk")));
    EXPECT_FALSE(backend.clear(KeychainStorage::kService, QStringLiteral("AnthropicAPIKey")));
    // The bus would have waited its own 25 s for every one of the five calls;
    // they all gave up before it waited once, however loaded the machine.
    EXPECT_LT(timer.elapsed(), std::chrono::milliseconds(kBusTimeOut).count());
}

TEST_F(SilentKeyringTest, TheProviderKeysAreAskedOffTheGuiThreadInOneBoundedWait) {
    QTemporaryDir home;
    UserDefaults defaults(home.filePath(QStringLiteral("defaults.json")));
    defaults.set(ProviderMigration::kDoneKey, true);
    KeychainStorage keychain(backend);
    QStringList problems;
    QObject::connect(&keychain, &KeychainStorage::problemChanged,
                     [&] { problems.append(keychain.problem().value_or(QString())); });

    QElapsedTimer timer;
    timer.start();
    AIModelRegistry registry(defaults, keychain);
    // Made before the keyring could answer: the keys come later.
    EXPECT_FALSE(registry.keysLoaded());
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(20);
    ASSERT_TRUE(test::waitUntil([&] { return registry.keysLoaded(); }));
    EXPECT_LT(timer.elapsed(), std::chrono::milliseconds(kBusTimeOut).count())
        << "an account waited for the bus";
    // The GUI thread ran meanwhile.
    EXPECT_GT(ticks, 0);
    EXPECT_EQ(problems, QStringList{KeychainStorage::kNotRespondingText});
    EXPECT_FALSE(registry.isProviderConfigured(AIProvider::anthropic));
    EXPECT_FALSE(registry.isKeyLocked(AIProvider::anthropic));
}

} // namespace
} // namespace tolva
