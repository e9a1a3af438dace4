/*
 * Turns presses of one button into dictation: a press starts a fresh audio source that feeds the
 * recogniser, and the next press, or the source ending by itself, asks the recogniser for its
 * final text. recording_ covers the whole span up to that final text, while stopping_ marks its
 * last part, when the sound is off but words may still come. Texts, failures and the recording
 * state go through setters that emit a signal only when the value really changes.
 */
#include "ui/chat/dictation_voice_input_service.h"

#include "os/tolva_logger.h"
#include "platform/dictation_audio_source.h"
#include "platform/dictation_recognizer.h"

namespace tolva {

DictationVoiceInputService::DictationVoiceInputService(QObject* parent)
    : DictationVoiceInputService(Dependencies{}, parent) {}

DictationVoiceInputService::DictationVoiceInputService(Dependencies dependencies, QObject* parent)
    : VoiceInputService(parent), dependencies_(std::move(dependencies)) {
    if (!dependencies_.makeSource) {
        dependencies_.makeSource = [] { return std::make_unique<MicrophoneAudioSource>(); };
    }
}

DictationVoiceInputService::~DictationVoiceInputService() {
    if (source_) {
        source_->stop();
    }
}

bool DictationVoiceInputService::isAvailable() const {
    // The C locale's messages are English too.
    const QLocale::Language language = dependencies_.locale.language();
    return (language == QLocale::English || language == QLocale::C) && DictationRecognizer::isInstalled();
}

void DictationVoiceInputService::toggleRecording() {
    if (recording_) {
        stopRecording();
    } else {
        startRecording();
    }
}

void DictationVoiceInputService::startRecording() {
    // Each attempt reports afresh, so a second press that fails alike says so again.
    setErrorMessage(std::nullopt);
    if (!isAvailable()) {
        setErrorMessage(kLocaleUnavailable);
        return;
    }
    if (!recognizer_) {
        // The model is loaded by the first recording, on the recogniser's thread.
        recognizer_ = new DictationRecognizer(this);
        // Partial text that arrives after a failure has ended the recording is dropped.
        connect(recognizer_, &DictationRecognizer::textChanged, this, [this](const QString& text) {
            if (recording_) {
                setTranscribedText(text);
            }
        });
        connect(recognizer_, &DictationRecognizer::finished, this,
                &DictationVoiceInputService::finishRecording);
        // A failure may come during the sound or while the last words are awaited, so it stops the
        // source and clears both flags itself.
        connect(recognizer_, &DictationRecognizer::failed, this, [this](const QString& message) {
            setErrorMessage(message);
            if (source_) {
                source_->stop();
            }
            recognizer_->cancel();
            stopping_ = false;
            setRecording(false);
        });
    }
    // The new source has to start before any other state changes: if it fails, it is destroyed on
    // return and recording_ stays false.
    std::unique_ptr<DictationAudioSource> source = dependencies_.makeSource();
    if (const std::optional<QString> failure = source->start()) {
        setErrorMessage(kAudioFailedPrefix + *failure);
        return;
    }
    if (source_) {
        source_->stop();
    }
    source_ = std::move(source);
    connect(source_.get(), &DictationAudioSource::samples, recognizer_, &DictationRecognizer::feed);
    connect(source_.get(), &DictationAudioSource::ended, this, &DictationVoiceInputService::stopRecording);
    stopping_ = false;
    recognizer_->begin();
    setRecording(true);
    setErrorMessage(std::nullopt);
    setTranscribedText(QString());
}

// While the final text is awaited recording_ is still true, so a press in that span also lands
// here and does nothing.
void DictationVoiceInputService::stopRecording() {
    if (!recording_ || stopping_) {
        return;
    }
    // Set before stop(), so that an ended signal raised from inside it returns at the guard above
    // instead of calling end() twice.
    stopping_ = true;
    source_->stop();
    // The source is cut off but not deleted, as this method may be running from its ended signal;
    // the next recording or the destructor frees it.
    source_->disconnect(this);
    source_->disconnect(recognizer_);
    recognizer_->end();
}

void DictationVoiceInputService::finishRecording(const QString& text) {
    if (!recording_) {
        return;
    }
    stopping_ = false;
    setTranscribedText(text);
    setRecording(false);
}

void DictationVoiceInputService::setTranscribedText(const QString& text) {
    if (transcribedText_ != text) {
        transcribedText_ = text;
        Q_EMIT transcribedTextChanged(text);
    }
}

void DictationVoiceInputService::setErrorMessage(std::optional<QString> message) {
    if (errorMessage_ != message) {
        errorMessage_ = std::move(message);
        if (errorMessage_) {
            qCWarning(TolvaLogger::general).noquote() << "Dictation:" << *errorMessage_;
        }
        Q_EMIT errorMessageChanged();
    }
}

void DictationVoiceInputService::setRecording(bool recording) {
    if (recording_ != recording) {
        recording_ = recording;
        Q_EMIT isRecordingChanged(recording);
    }
}

} // namespace tolva

#include "moc_dictation_voice_input_service.cpp"
