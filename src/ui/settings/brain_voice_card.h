#pragma once

#include "brain/brain_config.h"
#include "core/keychain_storage.h"
#include "ui/settings/brain_settings_blocks.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace tolva {

// The brain screen's speech switches and the cloud voice's key, which goes to
// the keyring under the configuration's account and is never shown again nor
// logged. The line under the key says "saved" only after a stored write.
class BrainVoiceCard final : public InsetCard {
    Q_OBJECT

public:
    inline static const QString kStoredText = QStringLiteral("A key is stored in the system keyring.");
    inline static const QString kSavedText = QStringLiteral("Saved to the system keyring.");
    inline static const QString kFailedText = QStringLiteral("Couldn't save to the system keyring.");

    BrainVoiceCard(BrainConfigModel& model, const BrainConfigStore& store, KeychainStorage& keychain,
                   ThemeManager& theme, QWidget* parent = nullptr);

    // Looks in the keyring for a stored key; run each time the screen is shown.
    // Both ask the keychain on its worker and show the answer when it comes.
    QCoro::Task<> checkStoredKey();
    QCoro::Task<> saveElevenLabsKey();

    FlagRow& textToSpeech() const { return *tts_; }
    FlagRow& preferElevenLabs() const { return *elevenLabs_; }
    QLineEdit& keyField() const { return *keyField_; }
    QPushButton& saveKeyButton() const { return *saveKey_; }
    QLabel& keyStatus() const { return *keyStatus_; }
    // Whether the key row is on screen: both switches on.
    bool keyRowShown() const;

private:
    void showConfig();

    BrainConfigModel& model_;
    const BrainConfigStore& store_;
    KeychainStorage& keychain_;
    FlagRow* tts_;
    QWidget* ttsDetails_;
    FlagRow* elevenLabs_;
    QWidget* keyDetails_;
    QLineEdit* keyField_;
    QPushButton* saveKey_;
    QLabel* keyStatus_;
};

} // namespace tolva
