#pragma once

#include "brain/brain_config.h"
#include "platform/multimedia/multimedia_module.h"
#include "platform/speech_output.h"

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <memory>

class QProcess;

namespace tolva {

class AudioOutput;
class BrainConfigStore;
class ElevenLabsTTSProvider;
class KeychainStorage;
class UserDefaults;

// The one read-aloud speaker of the app. A message is cleaned for speech, its
// secrets redacted while the conscience is on, then spoken by the cloud voice
// when the brain configuration asks for it and a key is stored, else (and after
// any cloud failure) by espeak-ng. Every setting is read afresh on each speak().
class SpeechOutputService final : public SpeechOutput {
    Q_OBJECT

public:
    // The most of a message that is read aloud, in characters as the user sees them.
    static constexpr qsizetype kMaximumCharacters = 4000;

    struct Dependencies {
        BrainConfigStore& config;
        KeychainStorage& keychain;
        UserDefaults& defaults;
        AudioOutput& audio;
        // What decodes the cloud voice's sound.
        MultimediaModule::Loader multimedia = MultimediaModule::loaded;
    };

    explicit SpeechOutputService(Dependencies dependencies, QObject* parent = nullptr);
    ~SpeechOutputService() override;

    // Over the shared brain configuration, keychain and user defaults, playing on
    // the desktop's default audio output. Made on first use on the GUI thread and
    // destroyed with the application object.
    static SpeechOutputService& shared();

    // Markdown made speakable: fenced blocks become " (code block) ", markup
    // characters go, white space runs become one space; with `redact`, secrets
    // become markers before the text is cut, so no part of one is ever spoken.
    static QString speakableText(const QString& text, bool redact);

    bool isSpeaking() const override { return speaking_; }
    void speak(const QString& text) override;
    void stop() override;

    ElevenLabsTTSProvider& cloudVoice() { return *cloudVoice_; }

private:
    QCoro::Task<> speakWithCloudKey(QString text, BrainConfig config, quint64 generation);
    void speakNative(const QString& text, const BrainConfig& config);
    void runSynthesizer(const QString& program, const QString& text, const QString& voice,
                        const BrainConfig& config);
    void playAudio(const QByteArray& encoded);
    void cloudFailed(const QString& description);
    void setSpeaking(bool speaking);

    Dependencies dependencies_;
    ElevenLabsTTSProvider* cloudVoice_;
    QPointer<QProcess> synthesizer_;
    std::unique_ptr<MultimediaTask> decoding_;
    // What the cloud request in flight is speaking, for the fallback.
    QString cloudText_;
    BrainConfig cloudConfig_;
    bool speaking_ = false;
    // Counts speak() and stop(), so that a key read for an older one is dropped.
    quint64 speakGeneration_ = 0;
};

} // namespace tolva
