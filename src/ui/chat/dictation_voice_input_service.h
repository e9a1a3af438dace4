#pragma once

#include "ui/chat/voice_input_service.h"

#include <QLocale>
#include <functional>
#include <memory>

namespace tolva {

class DictationAudioSource;
class DictationRecognizer;

// The composer's dictation: the default microphone into the English recogniser.
// A recording ends when the user stops it or the source runs dry; the text
// stays until the next recording starts.
class DictationVoiceInputService final : public VoiceInputService {
    Q_OBJECT

public:
    inline static const QString kLocaleUnavailable =
        QStringLiteral("Speech recognizer not available for current locale.");
    inline static const QString kAudioFailedPrefix = QStringLiteral("Audio engine failed to start: ");

    struct Dependencies {
        // The sound of one recording; the microphone when empty.
        std::function<std::unique_ptr<DictationAudioSource>()> makeSource;
        QLocale locale = QLocale();
    };

    // The microphone, under the default locale.
    explicit DictationVoiceInputService(QObject* parent = nullptr);
    explicit DictationVoiceInputService(Dependencies dependencies, QObject* parent = nullptr);
    ~DictationVoiceInputService() override;

    bool isAvailable() const override;
    bool isRecording() const override { return recording_; }
    QString transcribedText() const override { return transcribedText_; }
    std::optional<QString> errorMessage() const override { return errorMessage_; }
    void toggleRecording() override;

private:
    void startRecording();
    // Ends the sound at once; the recording ends when the last words are decoded.
    void stopRecording();
    void finishRecording(const QString& text);
    void setTranscribedText(const QString& text);
    void setErrorMessage(std::optional<QString> message);
    void setRecording(bool recording);

    Dependencies dependencies_;
    DictationRecognizer* recognizer_ = nullptr;
    std::unique_ptr<DictationAudioSource> source_;
    bool recording_ = false;
    bool stopping_ = false;
    QString transcribedText_;
    std::optional<QString> errorMessage_;
};

} // namespace tolva
