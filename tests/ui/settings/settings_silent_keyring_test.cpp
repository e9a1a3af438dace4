// The Providers tab while the Secret Service owns its bus name but never answers
// (tests/support/with-silent-keyring): Settings opens at once and says so.
#include "settings_fixture.h"
#include "ui/settings/providers_tab.h"

#include <QLabel>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace std::chrono_literals;

struct SilentKeychain {
    SecretServiceKeychain backend{SecretServiceKeychain::Limits{.answerLimit = 3s, .promptLimit = 3s}};
    KeychainStorage keychain{backend};
};

class SilentKeyringSettingsTest : public ::testing::Test,
                                  protected SilentKeychain,
                                  protected test::SettingsFixture {
protected:
    void SetUp() override {
        if (qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").isEmpty()) {
            GTEST_FAIL() << "run through tests/support/with-silent-keyring (ctest does)";
        }
        h.defaults.set(QStringLiteral("CurrentAIProvider"), QStringLiteral("anthropic"));
    }
};

TEST_F(SilentKeyringSettingsTest, OpensAtOnceAndSaysTheKeyringIsNotResponding) {
    prepareRegistry(keychain);
    open(SettingsTab::providers);
    // The keys are still being asked for: nothing waited on them. The keyring's
    // answer, or its time-out, arrives only through the event loop, so this holds
    // however long a busy machine took to open the window; a clock would not.
    EXPECT_FALSE(registry().keysLoaded());
    ProvidersTab& providers = tab<ProvidersTab>();
    ASSERT_TRUE(pumpUntil([&] {
        return !providers.keyringFailureLine()->isHidden() &&
               providers.keyringFailureLine()->text() == KeychainStorage::kNotRespondingText;
    }));
    EXPECT_FALSE(registry().isProviderConfigured(AIProvider::anthropic));
}

} // namespace
} // namespace tolva
