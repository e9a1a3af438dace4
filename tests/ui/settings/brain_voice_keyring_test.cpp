// The Brain tab's voice key against a real keyring (tests/support/with-gnome-keyring).
#include "settings_fixture.h"
#include "support/secret_tool.h"
#include "ui/settings/brain_settings_view.h"
#include "ui/settings/brain_voice_card.h"

#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using test::lookedUp;

// Saves a voice key through the Brain tab's card and then reads the keyring with lookedUp, so the
// card's own status line is not the only evidence. SetUp puts a keychain built on the secret
// service into the fixture before a window opens. openVoice then saves the config first and opens
// the tab second, so that the card comes up for the given account.
class BrainVoiceKeyringTest : public ::testing::Test, protected test::SettingsFixture {
protected:
    void SetUp() override {
        // GTEST_FAIL returns from SetUp and GoogleTest then skips the test body, so no key is
        // typed or saved when the variable is unset or empty.
        if (qEnvironmentVariable("TOLVA_KEYRING_ROOT").isEmpty()) {
            GTEST_FAIL() << "run through tests/support/with-gnome-keyring (ctest does)";
        }
        voiceKeychain = &keychain;
    }

    BrainVoiceCard& openVoice(const QString& account) {
        BrainConfig config;
        config.ttsEnabled = true;
        config.useElevenLabs = true;
        config.elevenLabsKeychainKey = account;
        brainStore.save(config);
        open(SettingsTab::brain);
        return tab<BrainSettingsView>().voiceCard();
    }

    // Must stay above keychain: members are built in declaration order, and keychain is
    // constructed from this one.
    SecretServiceKeychain backend;
    KeychainStorage keychain{backend};
};

TEST_F(BrainVoiceKeyringTest, SaveKeyStoresTheTrimmedKeyUnderTheConfiguredAccount) {
    struct Case {
        const char* name;
        QString account;
    };
    // The second account shows that the key is filed under the name in the config and not under a
    // fixed one.
    for (const Case& c : {Case{"default account", QStringLiteral("elevenlabs-api-key")},
                          Case{"another account", QStringLiteral("voice-elsewhere")}}) {
        BrainVoiceCard& voice = openVoice(c.account);
        EXPECT_TRUE(voice.keyStatus().isHidden()) << c.name;
        voice.keyField().setText(QStringLiteral(" el-key \n"));
        voice.saveKeyButton().click();
        // Waits for any text, not just the success line, so a failed save ends the wait and shows
        // up in the checks below.
        ASSERT_TRUE(pumpUntil([&] { return !voice.keyStatus().text().isEmpty(); })) << c.name;
        EXPECT_EQ(lookedUp(c.account), QStringLiteral("el-key")) << c.name;
        EXPECT_EQ(voice.keyStatus().text(), BrainVoiceCard::kSavedText) << c.name;
        EXPECT_EQ(voice.keyField().text(), QString()) << c.name;
        // A new screen says a key is there, never what it is.
        BrainVoiceCard& again = openVoice(c.account);
        EXPECT_TRUE(pumpUntil([&] { return again.keyStatus().text() == BrainVoiceCard::kStoredText; }))
            << c.name;
        EXPECT_EQ(again.keyField().text(), QString()) << c.name;
    }
}

} // namespace
} // namespace tolva
