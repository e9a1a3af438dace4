// The Brain tab's voice key on a bus where no keyring answers
// (tests/ui/settings/without-secret-service).
#include "settings_fixture.h"
#include "support/log_capture.h"
#include "ui/settings/brain_settings_view.h"
#include "ui/settings/brain_voice_card.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

namespace tolva {
namespace {

// Tries to save a voice key while the secret service is out of reach and checks how the card takes
// the failure: it reports it, leaves the typed key in the field and keeps the key's text out of
// the log. SetUp gives the fixture a keychain on the same backend type a working keyring would
// use, so the refusal comes from the bus and not from a stub.
class BrainVoiceNoKeyringTest : public ::testing::Test, protected test::SettingsFixture {
protected:
    void SetUp() override {
        if (qEnvironmentVariable("TOLVA_NO_SECRET_SERVICE").isEmpty()) {
            GTEST_FAIL() << "run through tests/ui/settings/without-secret-service (ctest does)";
        }
        voiceKeychain = &keychain;
    }

    // Declared before keychain because keychain is constructed from it.
    SecretServiceKeychain backend;
    KeychainStorage keychain{backend};
};

TEST_F(BrainVoiceNoKeyringTest, ARefusedKeyKeepsTheFieldAndSaysItWasNotSaved) {
    BrainConfig config;
    config.ttsEnabled = true;
    config.useElevenLabs = true;
    brainStore.save(config);
    open(SettingsTab::brain);
    BrainVoiceCard& voice = tab<BrainSettingsView>().voiceCard();
    EXPECT_TRUE(voice.keyStatus().isHidden());

    // Starts before the key is typed, so the capture spans the whole save attempt.
    test::LogCapture log;
    voice.keyField().setText(QStringLiteral("el-secret-key"));
    voice.saveKeyButton().click();
    EXPECT_TRUE(pumpUntil([&] { return voice.keyStatus().text() == BrainVoiceCard::kFailedText; }));
    EXPECT_EQ(voice.keyField().text(), QStringLiteral("el-secret-key"));
    EXPECT_EQ(log.text().find("el-secret-key"), std::string::npos);
}

} // namespace
} // namespace tolva
