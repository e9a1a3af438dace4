// Save on the Providers tab against a real keyring (tests/support/with-gnome-keyring
// gives every case a private bus and an unlocked login keyring) and a loopback
// provider, and the key reaching the running chat.
#include "settings_fixture.h"
#include "support/secret_tool.h"
#include "ui/settings/key_validation_feedback_view.h"
#include "ui/settings/providers_tab.h"

#include <QLineEdit>
#include <QProcess>
#include <QSemaphore>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace std::chrono_literals;
using test::RecordedRequest;
using test::ScriptedResponse;

// Backend is declared ahead of the storage built on it, since members are initialised in
// declaration order. As a base listed before the settings fixture, this struct is constructed
// first and destroyed last, so the keychain outlives the fixture's own members, whose registry
// works with it.
struct RealKeychain {
    SecretServiceKeychain backend;
    KeychainStorage keychain{backend};
};

// What another Secret Service client finds for the account.
using test::lookedUp;

class KeyringSaveTest : public ::testing::Test, protected RealKeychain, protected test::SettingsFixture {
protected:
    void SetUp() override {
        if (qEnvironmentVariable("TOLVA_KEYRING_ROOT").isEmpty()) {
            GTEST_FAIL() << "run through tests/support/with-gnome-keyring (ctest does)";
        }
        // The server address carries the /v1 prefix, which is why the tests look for /v1/models
        // and /v1/messages among the recorded requests.
        prepareRegistry(keychain).updateProviderConfiguration(AIProvider::anthropic, std::nullopt,
                                                              server.url(QStringLiteral("/v1")).toString());
        h.defaults.set(QStringLiteral("CurrentAIProvider"), QStringLiteral("anthropic"));
        // One second is well under the five seconds the stalling handler below may hold its
        // answer, so the limit on the check is what ends that case.
        keyCheckTimeout = 1s;
        open(SettingsTab::providers);
    }

    ProvidersTab& providers() { return tab<ProvidersTab>(); }

    // Matches the whole path exactly and keeps the server's order. With no match the list is
    // empty, so callers check that before they take first().
    QList<RecordedRequest> requestsTo(const QString& path) const {
        QList<RecordedRequest> found;
        for (const RecordedRequest& request : server.requests()) {
            if (request.path == path) {
                found.append(request);
            }
        }
        return found;
    }

    // Types the key, saves it, waits for a check result of whatever outcome and returns the
    // feedback line. The wait uses EXPECT because an ASSERT cannot be used in a function that
    // returns a value; after a failed wait the text is still returned.
    QString saveAndCheck(const QString& key) {
        // Typing replaces the selection. Without it a second save in the same test would add its
        // key to whatever the field still holds.
        providers().keyField()->selectAll();
        QTest::keyClicks(providers().keyField(), key);
        providers().saveButton()->click();
        EXPECT_TRUE(pumpUntil([&] {
            return window->state().keyValidation(AIProvider::anthropic).kind ==
                   KeyValidationState::Kind::result;
        }));
        return providers().feedback()->text();
    }
};

TEST_F(KeyringSaveTest, ARejectedKeyIsInTheKeyringAndTheChatUsesItAtOnce) {
    ChatViewModel& chat = viewModel();
    ASSERT_FALSE(chat.aiService()->isConfigured());
    // The reply is queued before the save, because the click is what sets off the check.
    server.enqueue("GET", QStringLiteral("/v1/models"), ScriptedResponse::json(401, R"({"type":"error"})"));

    // The key is typed with a space on both sides, yet the keyring and the request header are both
    // expected to hold the bare "sk-test".
    EXPECT_EQ(
        saveAndCheck(QStringLiteral(" sk-test ")),
        QStringLiteral("Anthropic rejected this key. It was saved \u2014 double-check it and save again."));
    EXPECT_EQ(lookedUp(QStringLiteral("AnthropicAPIKey")), QStringLiteral("sk-test"));
    const QList<RecordedRequest> checks = requestsTo(QStringLiteral("/v1/models"));
    // A fatal check, since first() on an empty list is not allowed.
    ASSERT_EQ(checks.size(), 1);
    EXPECT_EQ(checks.first().header("x-api-key"), QByteArray("sk-test"));

    // Without a restart the chat is configured and its next send goes to the provider.
    EXPECT_TRUE(chat.aiService()->isConfigured());
    chat.setUserInput(QStringLiteral("Hello"));
    chat.sendMessage();
    EXPECT_FALSE(chat.errorMessage().has_value());
    // Waits for the request to reach the server, not for an answer; the header is all that matters
    // here.
    ASSERT_TRUE(pumpUntil([&] { return !requestsTo(QStringLiteral("/v1/messages")).isEmpty(); }));
    EXPECT_EQ(requestsTo(QStringLiteral("/v1/messages")).first().header("x-api-key"), QByteArray("sk-test"));
    // The run is given time to end before the fixture is torn down.
    EXPECT_TRUE(pumpUntil([&] { return chat.isRunTaskFinished(); }));
}

TEST_F(KeyringSaveTest, AnAcceptedKeyIsVerifiedAndAStallEndsAtTheLimit) {
    server.enqueue("GET", QStringLiteral("/v1/models"), ScriptedResponse::json(200, R"({"data":[]})"));
    EXPECT_EQ(saveAndCheck(QStringLiteral("sk-good")), QStringLiteral("Key verified with Anthropic."));
    EXPECT_EQ(lookedUp(QStringLiteral("AnthropicAPIKey")), QStringLiteral("sk-good"));

    // Shared with the server thread, which may still be returning from the wait.
    const auto answer = std::make_shared<QSemaphore>();
    server.setHandler([answer](const RecordedRequest&) {
        // Holds the answer until the test releases it, or for 5000 ms at most, so a failing test
        // cannot block the server thread for good.
        answer->tryAcquire(1, 5000);
        return ScriptedResponse::json(200, "{}");
    });
    const QString line = saveAndCheck(QStringLiteral("sk-slow"));
    // The check has given up after about a second; releasing now spares the handler the rest of
    // its five.
    answer->release();
    EXPECT_EQ(line, QStringLiteral("Key saved, but it couldn't be verified: The request timed out."));
    EXPECT_EQ(lookedUp(QStringLiteral("AnthropicAPIKey")), QStringLiteral("sk-slow"));
}

} // namespace
} // namespace tolva
