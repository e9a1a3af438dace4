// Save and the key check on the Providers tab, against a loopback provider.
#include "settings_fixture.h"
#include "support/log_capture.h"
#include "ui/settings/key_validation_feedback_view.h"
#include "ui/settings/providers_tab.h"

#include <QLineEdit>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using namespace std::chrono_literals;
using test::RecordedRequest;
using test::ScriptedResponse;
using ::testing::HasSubstr;
using ::testing::Not;
using Result = KeyValidationResult;
using State = KeyValidationState;

// Types keys into the Providers tab, saves them and follows each one to the keychain, the registry
// and the scripted server that plays OpenAI. SetUp() points the provider at that server before the
// window opens, so a key check never leaves the machine. Saving and checking finish later than the
// click, so the tests pump the event loop until the window's state reports a result or the
// keychain has changed. The later tests hold answers back to see that an outdated check, or one
// whose window has closed, does no harm.
class ProvidersTabTest : public ::testing::Test, protected test::SettingsFixture {
protected:
    void SetUp() override {
        registry().updateProviderConfiguration(AIProvider::openAI, std::nullopt,
                                               server.url(QStringLiteral("/v1")).toString());
        open(SettingsTab::providers);
        window->state().setSelectedProvider(AIProvider::openAI);
    }

    ProvidersTab& providers() { return tab<ProvidersTab>(); }

    // The selection makes the typed text replace what the field holds. An empty key would send no
    // key events and leave the old text in place, which is why the deletion test types spaces.
    void type(const QString& key) {
        QLineEdit* field = providers().keyField();
        field->selectAll();
        QTest::keyClicks(field, key);
    }

    State check() const { return window->state().keyValidation(AIProvider::openAI); }
    bool checked() const { return check().kind == State::Kind::result; }
};

TEST_F(ProvidersTabTest, SaveStoresTheTrimmedKeyKeepsTheHeadersEnablesTheEntryAndChecksIt) {
    // What another part of the program stored with the entry.
    ProviderConfiguration stored = *registry().getProviderConfig(AIProvider::openAI);
    stored.customHeaders = {{QStringLiteral("OpenAI-Organization"), QStringLiteral("org-7")}};
    // The entry starts disabled, so the check for true after Save shows that saving switched it
    // on.
    stored.isEnabled = false;
    // This goes straight into the defaults and past the live registry, which keeps its own entry
    // until the registry is prepared again below.
    h.defaults.setData(
        AIModelRegistry::kConfigurationsKey,
        QJsonDocument(QJsonArray{encodeProviderConfiguration(stored)}).toJson(QJsonDocument::Compact));
    // Read as at the next launch.
    window.reset();
    // The window is dropped before the local models and the view model, so nothing from the first
    // launch is left when the registry is prepared again.
    localModels.reset();
    h.viewModel.reset();
    localServerAtLoopback(h.prepareRegistry());
    open(SettingsTab::providers);
    window->state().setSelectedProvider(AIProvider::openAI);
    EXPECT_EQ(providers().configuredMark(), QStringLiteral("Not configured"));
    EXPECT_EQ(providers().keyField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(providers().keyField()->placeholderText(), QStringLiteral("Enter API key\u2026"));
    // isVisibleTo() asks whether the line would show if the window did, so the answer does not
    // depend on the window being on screen.
    EXPECT_FALSE(providers().feedback()->isVisibleTo(window.get()));

    server.enqueue("GET", QStringLiteral("/v1/models"), ScriptedResponse::json(200, R"({"data":[]})"));
    // The capture starts before the key is typed, so the last check covers everything logged while
    // it is typed, saved and checked.
    test::LogCapture log;
    type(QStringLiteral("  sk-secret-7 "));
    providers().saveButton()->click();
    // The check starts once the keychain has taken the key, on its worker.
    ASSERT_TRUE(pumpUntil([&] {
        // A fast answer can arrive between two looks at the text, so a finished check is accepted
        // here as well as the progress line.
        return providers().feedback()->text() == QStringLiteral("Checking key with OpenAI\u2026") ||
               checked();
    }));
    ASSERT_TRUE(pumpUntil([&] { return checked(); }));
    EXPECT_EQ(providers().feedback()->text(), QStringLiteral("Key verified with OpenAI."));

    // The key was typed with spaces on both sides; the request header and the keychain must both
    // hold it trimmed.
    EXPECT_EQ(server.lastRequest()->header("Authorization"), QByteArray("Bearer sk-secret-7"));
    EXPECT_EQ(h.keychain.get(QStringLiteral("OpenAIAPIKey")), QStringLiteral("sk-secret-7"));
    const ProviderConfiguration saved = *registry().getProviderConfig(AIProvider::openAI);
    EXPECT_EQ(saved.customHeaders, stored.customHeaders);
    EXPECT_TRUE(saved.isEnabled);
    EXPECT_EQ(saved.baseURL, server.url(QStringLiteral("/v1")).toString());
    // The stored configurations say so too, without the key.
    AIModelRegistry reread(h.defaults, h.keychain);
    EXPECT_TRUE(reread.getProviderConfig(AIProvider::openAI)->isEnabled);
    // The configurations are stored as readable JSON, so the key must not appear there; it belongs
    // in the keychain.
    EXPECT_THAT(h.defaults.data(AIModelRegistry::kConfigurationsKey)->toStdString(),
                Not(HasSubstr("sk-secret-7")));
    EXPECT_EQ(providers().configuredMark(), QStringLiteral("checkmark.circle.fill"));
    EXPECT_TRUE(providers().providerRow(AIProvider::openAI)->showsVerified());
    EXPECT_THAT(log.text(), Not(HasSubstr("sk-secret-7")));
}

TEST_F(ProvidersTabTest, SavingAnEmptyFieldDeletesTheKeyAndShowsNoLine) {
    registry().setAPIKey(QStringLiteral("sk-old"), AIProvider::openAI);
    // The key was set behind the open tab's back. Leaving and entering the tab again makes the
    // field load it.
    window->selectTab(SettingsTab::account);
    window->selectTab(SettingsTab::providers);
    EXPECT_EQ(providers().keyField()->text(), QStringLiteral("sk-old"));
    // A key from the keyring that no check of this session has verified.
    EXPECT_EQ(providers().configuredMark(), ProvidersTab::kNotVerifiedText);
    EXPECT_FALSE(providers().providerRow(AIProvider::openAI)->showsVerified());

    // Three spaces trim to an empty key, and saving that means deletion.
    type(QStringLiteral("   "));
    providers().saveButton()->click();
    // The keychain is changed after the click returns, so the test waits for the entry to vanish
    // before looking at the marks.
    ASSERT_TRUE(pumpUntil([&] { return h.keychain.get(QStringLiteral("OpenAIAPIKey")) == std::nullopt; }));
    EXPECT_EQ(check(), State::idle());
    EXPECT_FALSE(providers().feedback()->isVisibleTo(window.get()));
    EXPECT_EQ(providers().configuredMark(), QStringLiteral("Not configured"));
    EXPECT_FALSE(providers().providerRow(AIProvider::openAI)->showsConfigured());
    for (const RecordedRequest& request : server.requests()) {
        EXPECT_NE(request.path, QStringLiteral("/v1/models")) << "an empty key is not checked";
    }
}

TEST_F(ProvidersTabTest, ARejectedKeyStaysSavedAndTheLineSurvivesSwitchingButNotUnsavedText) {
    server.enqueue("GET", QStringLiteral("/v1/models"), ScriptedResponse::json(401, "{}"));
    type(QStringLiteral("sk-wrong"));
    providers().saveButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return checked(); }));
    EXPECT_EQ(
        providers().feedback()->text(),
        QStringLiteral("OpenAI rejected this key. It was saved \u2014 double-check it and save again."));
    // Saved, and no check says it works: no green mark.
    EXPECT_EQ(providers().configuredMark(), ProvidersTab::kNotVerifiedText);
    EXPECT_TRUE(providers().providerRow(AIProvider::openAI)->showsConfigured());
    EXPECT_FALSE(providers().providerRow(AIProvider::openAI)->showsVerified());

    // Text that was not saved is kept per provider while the tab stays open: google shows an empty
    // field, and returning to openAI brings the draft back with the earlier verdict.
    type(QStringLiteral("sk-typed-not-saved"));
    window->state().setSelectedProvider(AIProvider::google);
    EXPECT_TRUE(providers().keyField()->text().isEmpty());
    window->state().setSelectedProvider(AIProvider::openAI);
    EXPECT_EQ(providers().keyField()->text(), QStringLiteral("sk-typed-not-saved"));
    EXPECT_EQ(check(), State::finished(Result::invalid()));

    // Leaving the tab is different: the draft is dropped and the field shows the saved key again,
    // while the verdict survives because it lives in the window's state.
    window->selectTab(SettingsTab::behavior);
    window->selectTab(SettingsTab::providers);
    EXPECT_EQ(providers().keyField()->text(), QStringLiteral("sk-wrong"));
    EXPECT_EQ(
        providers().feedback()->text(),
        QStringLiteral("OpenAI rejected this key. It was saved \u2014 double-check it and save again."));
}

// A response whose body, and so its end, comes `delay` after its header.
ScriptedResponse late(int status, std::chrono::milliseconds delay) {
    ScriptedResponse response = ScriptedResponse::json(status, "{}");
    // Only the body chunk is held back. The reply is complete once its body ends, so the check
    // cannot finish before the delay is over.
    response.chunks.first().delay = delay;
    return response;
}

TEST_F(ProvidersTabTest, OnlyTheNewestCheckWritesItsLine) {
    // The first check is refused two seconds late; the second is accepted at once.
    server.setHandler([](const RecordedRequest& request) {
        return request.header("Authorization") == "Bearer sk-first" ? late(401, 2s)
                                                                    : ScriptedResponse::json(200, "{}");
    });
    type(QStringLiteral("sk-first"));
    providers().saveButton()->click();
    // The first request must have reached the server before the second key is saved, or the test
    // would not have two checks under way at once.
    ASSERT_TRUE(pumpUntil([&] {
        return std::ranges::any_of(server.requests(), [](const RecordedRequest& request) {
            return request.header("Authorization") == "Bearer sk-first";
        });
    }));
    type(QStringLiteral("sk-second"));
    providers().saveButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return checked(); }));
    EXPECT_EQ(check(), State::finished(Result::valid()));

    // The refusal arrives last and changes nothing.
    QTest::qWait(2500);
    // The 2.5 s wait outlasts the 2 s delay of the refusal, so a stale result would have replaced
    // the valid one by now.
    EXPECT_EQ(check(), State::finished(Result::valid()));
    EXPECT_EQ(providers().feedback()->text(), QStringLiteral("Key verified with OpenAI."));
    EXPECT_EQ(h.keychain.get(QStringLiteral("OpenAIAPIKey")), QStringLiteral("sk-second"));
}

// Unlike the test before, nothing waits between the two saves, so the first key is already
// outdated when its check would start. It must be skipped, not sent and then ignored.
TEST_F(ProvidersTabTest, ASecondSaveBeforeTheKeyringAnswersIsTheOnlyKeyChecked) {
    server.setHandler([](const RecordedRequest& request) {
        return request.header("Authorization") == "Bearer sk-first" ? ScriptedResponse::json(401, "{}")
                                                                    : ScriptedResponse::json(200, "{}");
    });
    type(QStringLiteral("sk-first"));
    providers().saveButton()->click();
    type(QStringLiteral("sk-second"));
    providers().saveButton()->click();
    ASSERT_TRUE(pumpUntil([&] { return checked(); }));
    EXPECT_EQ(check(), State::finished(Result::valid()));
    EXPECT_EQ(h.keychain.get(QStringLiteral("OpenAIAPIKey")), QStringLiteral("sk-second"));
    for (const RecordedRequest& request : server.requests()) {
        EXPECT_NE(request.header("Authorization"), "Bearer sk-first") << "the outdated key was checked";
    }
}

TEST_F(ProvidersTabTest, ClosingTheWindowDuringACheckIsHarmless) {
    server.setHandler([](const RecordedRequest&) { return late(200, 500ms); });
    type(QStringLiteral("sk-late"));
    providers().saveButton()->click();
    // Waiting for the request puts the close in the middle of a check: the server has been asked,
    // and its answer is still 500 ms away.
    ASSERT_TRUE(server.waitForRequests(1));
    window->close();
    window.reset();
    // The check returns into a window that is gone.
    QTest::qWait(1000);
    // The key is stored before its check begins, so closing the window loses the verdict but not
    // the key.
    EXPECT_EQ(h.keychain.get(QStringLiteral("OpenAIAPIKey")), QStringLiteral("sk-late"));
}

} // namespace
} // namespace tolva
