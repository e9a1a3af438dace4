/*
 * Shows the speech settings and takes the cloud voice's key from a password field to the keyring.
 * The switches save through BrainSettingsBlocks::change(), and configChanged leads to
 * showConfig(), which also decides what is unfolded. The key takes its own path: two coroutines
 * ask the keychain, wait for its answer and report on the status line. The card can be deleted
 * during that wait, so both hold a QPointer to it and stop when it is gone.
 */
#include "ui/settings/brain_voice_card.h"

#include "ui/kit/toggle_switch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace tolva {

namespace {

// Spaces and tabs only: a pasted line break alone keeps the button enabled.
bool blankOfSpacesAndTabs(const QString& text) {
    // Empty text counts as blank too, as all_of() is true for it, so clearing the field turns the
    // button off.
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c == u' ' || c == u'\t'; });
}

} // namespace

BrainVoiceCard::BrainVoiceCard(BrainConfigModel& model, const BrainConfigStore& store,
                               KeychainStorage& keychain, ThemeManager& theme, QWidget* parent)
    : InsetCard(theme, QStringLiteral("Voice"), parent), model_(model), store_(store), keychain_(keychain) {
    setObjectName(QStringLiteral("VoiceCard"));
    tts_ =
        new FlagRow(QStringLiteral("Text-to-speech"),
                    QStringLiteral("Speak assistant replies aloud using the system voice (or ElevenLabs when "
                                   "configured)."),
                    theme, this);
    content().addWidget(tts_);

    ttsDetails_ = new QWidget(this);
    auto* details = new QVBoxLayout(ttsDetails_);
    details->setContentsMargins(0, 0, 0, 0);
    details->setSpacing(8);
    details->addWidget(SettingsStyle::divider(Qt::Horizontal, theme, ttsDetails_));
    elevenLabs_ =
        new FlagRow(QStringLiteral("Prefer ElevenLabs"),
                    QStringLiteral("Use ElevenLabs when an API key is stored in the system keyring. Falls "
                                   "back to the system voice automatically."),
                    theme, ttsDetails_);
    details->addWidget(elevenLabs_);

    keyDetails_ = new QWidget(ttsDetails_);
    auto* keyColumn = new QVBoxLayout(keyDetails_);
    keyColumn->setContentsMargins(0, 0, 0, 0);
    keyColumn->setSpacing(8);
    auto* keyRow = new QHBoxLayout;
    keyRow->setSpacing(6);
    keyField_ = SettingsStyle::textField(QStringLiteral("ElevenLabs API key"), theme, keyDetails_);
    keyField_->setObjectName(QStringLiteral("ElevenLabsKeyField"));
    keyField_->setEchoMode(QLineEdit::Password);
    keyRow->addWidget(keyField_, 1);
    saveKey_ = new QPushButton(QStringLiteral("Save Key"), keyDetails_);
    // The field starts empty without a textChanged, so the button has to be turned off by hand.
    saveKey_->setEnabled(false);
    keyRow->addWidget(saveKey_);
    keyColumn->addLayout(keyRow);
    keyStatus_ = BrainSettingsBlocks::statusLine(theme, keyDetails_);
    keyColumn->addWidget(keyStatus_);
    details->addWidget(keyDetails_);
    content().addWidget(ttsDetails_);

    connect(keyField_, &QLineEdit::textChanged, this,
            [this](const QString& text) { saveKey_->setEnabled(!blankOfSpacesAndTabs(text)); });
    connect(saveKey_, &QPushButton::clicked, this, [this] { saveElevenLabsKey(); });
    connect(&tts_->toggle(), &QAbstractButton::clicked, this, [this](bool on) {
        BrainSettingsBlocks::change(model_, store_, [on](BrainConfig& config) { config.ttsEnabled = on; });
    });
    connect(&elevenLabs_->toggle(), &QAbstractButton::clicked, this, [this](bool on) {
        BrainSettingsBlocks::change(model_, store_, [on](BrainConfig& config) { config.useElevenLabs = on; });
    });
    connect(&model_, &BrainConfigModel::configChanged, this, &BrainVoiceCard::showConfig);
    showConfig();
}

void BrainVoiceCard::showConfig() {
    const BrainConfig& config = model_.config();
    tts_->toggle().setChecked(config.ttsEnabled);
    elevenLabs_->toggle().setChecked(config.useElevenLabs);
    ttsDetails_->setVisible(config.ttsEnabled);
    // No test of ttsEnabled is needed: keyDetails_ is a child of ttsDetails_ and goes off the
    // screen with it.
    keyDetails_->setVisible(config.useElevenLabs);
}

// Reads the settings and not the widgets, so the answer does not depend on the window being shown.
// With speech off and ElevenLabs preferred it is false.
bool BrainVoiceCard::keyRowShown() const {
    return model_.config().ttsEnabled && model_.config().useElevenLabs;
}

QCoro::Task<> BrainVoiceCard::checkStoredKey() {
    const QPointer<BrainVoiceCard> self(this);
    const KeychainRead read = co_await keychain_.read(model_.config().elevenLabsKeychainKey);
    // The card may be gone after the wait; reaching keyStatus_ or keychain_ through it would then
    // use freed memory.
    if (!self) {
        co_return;
    }
    // An empty secret counts as no key. With no key and no keychain problem, the line stays as it
    // was.
    if (read.secret && !read.secret->isEmpty()) {
        BrainSettingsBlocks::showStatus(*keyStatus_, kStoredText);
    } else if (const std::optional<QString>& problem = keychain_.problem()) {
        BrainSettingsBlocks::showStatus(*keyStatus_, *problem);
    }
}

QCoro::Task<> BrainVoiceCard::saveElevenLabsKey() {
    // trimmed() also drops line breaks, so a lone pasted one, which leaves the button enabled,
    // ends here and nothing is written.
    const QString key = keyField_->text().trimmed();
    if (key.isEmpty()) {
        co_return;
    }
    const QPointer<BrainVoiceCard> self(this);
    const bool stored = co_await keychain_.write(model_.config().elevenLabsKeychainKey, key);
    if (!self) {
        co_return;
    }
    if (!stored) {
        // The text stays, so the user can try again once the keyring answers.
        BrainSettingsBlocks::showStatus(*keyStatus_, kFailedText);
        co_return;
    }
    // Clearing emits textChanged, which also turns the Save Key button off.
    keyField_->clear();
    BrainSettingsBlocks::showStatus(*keyStatus_, kSavedText);
}

} // namespace tolva

#include "moc_brain_voice_card.cpp"
