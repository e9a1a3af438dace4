#pragma once

#include <QObject>
#include <QString>
#include <optional>

namespace tolva {

// Dictation for the composer. The service publishes whether it is recording
// and the transcription so far; the composer follows both.
class VoiceInputService : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual bool isAvailable() const = 0;
    virtual bool isRecording() const = 0;
    // Cleared when a recording starts; the whole text recognised so far.
    virtual QString transcribedText() const = 0;
    // Stops a running dictation or starts one.
    virtual void toggleRecording() = 0;
    // The last problem in the user's words; cleared when a recording starts.
    virtual std::optional<QString> errorMessage() const { return std::nullopt; }

Q_SIGNALS:
    void isRecordingChanged(bool recording);
    void transcribedTextChanged(const QString& text);
    void errorMessageChanged();
};

// What the composer gets on a desktop without a speech recogniser: it never
// records, and says it is unavailable.
class UnavailableVoiceInputService final : public VoiceInputService {
    Q_OBJECT

public:
    using VoiceInputService::VoiceInputService;

    bool isAvailable() const override { return false; }
    bool isRecording() const override { return false; }
    QString transcribedText() const override { return {}; }
    void toggleRecording() override {}
};

} // namespace tolva
