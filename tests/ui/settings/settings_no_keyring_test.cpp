// Save on the Providers tab on a private bus where no Secret Service runs and
// none can be started (tests/ui/settings/without-secret-service).
#include "settings_fixture.h"
#include "support/log_capture.h"
#include "ui/settings/key_validation_feedback_view.h"
#include "ui/settings/providers_tab.h"

#include <QLabel>
#include <QLineEdit>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct UnreachableKeychain {
    SecretServiceKeychain backend;
    KeychainStorage keychain{backend};
};

class NoKeyringTest : public ::testing::Test, protected UnreachableKeychain, protected test::SettingsFixture {
protected:
    void SetUp() override {
        if (qEnvironmentVariable("TOLVA_NO_SECRET_SERVICE").isEmpty()) {
            GTEST_FAIL() << "run through tests/ui/settings/without-secret-service (ctest does)";
        }
        prepareRegistry(keychain).updateProviderConfiguration(AIProvider::openAI, std::nullopt,
                                                              server.url(QStringLiteral("/v1")).toString());
        open(SettingsTab::providers);
        window->state().setSelectedProvider(AIProvider::openAI);
    }
};

TEST_F(NoKeyringTest, ARefusedKeyGivesTheFailureLineAndNeverSaysSaved) {
    auto& providers = tab<ProvidersTab>();
    test::LogCapture log;
    QTest::keyClicks(providers.keyField(), QStringLiteral("sk-unstored"));
    providers.saveButton()->click();
    // The keychain answers on its worker, bounded by its own wait.
    ASSERT_TRUE(pumpUntil([&] { return providers.keyringFailureLine()->isVisibleTo(window.get()); }));
    EXPECT_EQ(providers.keyringFailureLine()->text(), ProvidersTab::kNotStoredText);
    EXPECT_FALSE(providers.feedback()->isVisibleTo(window.get()));
    for (const QLabel* label : window->findChildren<QLabel*>()) {
        if (label->isVisibleTo(window.get())) {
            EXPECT_THAT(label->text().toStdString(), Not(HasSubstr("saved"))) << label->text().toStdString();
        }
    }
    // Not checked: every line of a check says the key was saved.
    for (const test::RecordedRequest& request : server.requests()) {
        EXPECT_NE(request.path, QStringLiteral("/v1/models"));
    }
    // Held in memory for this run only, and nowhere in the clear.
    EXPECT_EQ(registry().getProviderConfig(AIProvider::openAI)->apiKey, QStringLiteral("sk-unstored"));
    EXPECT_EQ(keychain.get(QStringLiteral("OpenAIAPIKey")), std::nullopt);
    h.defaults.flush();
    QFile settings(h.defaults.filePath());
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_THAT(settings.readAll().toStdString(), Not(HasSubstr("sk-unstored")));
    EXPECT_THAT(log.text(), Not(HasSubstr("sk-unstored")));
}

} // namespace
} // namespace tolva
