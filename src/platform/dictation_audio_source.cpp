/*
 * Supplies dictation with 16 kHz mono 16-bit sound, live from the microphone or read from a WAV
 * file. Both sources end their earlier run when started again, return a message when they cannot
 * start, and otherwise hand out bytes through the `samples` signal. The file source posts each
 * block as its own event loop call tagged with a run number, so a call queued before a restart
 * finds another number and does nothing.
 */
#include "platform/dictation_audio_source.h"

#include "platform/audio_output.h"
#include "platform/dictation_recognizer.h"

#include <QFile>
#include <QTimer>

namespace tolva {

MicrophoneAudioSource::MicrophoneAudioSource(MultimediaModule::Loader module, QObject* parent)
    : DictationAudioSource(parent), module_(std::move(module)) {}

MicrophoneAudioSource::~MicrophoneAudioSource() = default;

std::optional<QString> MicrophoneAudioSource::start() {
    stop();
    const MultimediaModule* multimedia = module_();
    if (!multimedia) {
        return MultimediaModule::missing();
    }
    auto recording = multimedia->record(DictationRecognizer::inputFormat(), *this,
                                        [this](const QByteArray& pcm) { Q_EMIT samples(pcm); });
    if (!recording) {
        return recording.error();
    }
    // The recording lasts while its task is held here; stop() ends it by releasing the task.
    recording_ = std::move(*recording);
    return std::nullopt;
}

void MicrophoneAudioSource::stop() {
    recording_.reset();
}

FileAudioSource::FileAudioSource(QString path, QObject* parent)
    : DictationAudioSource(parent), path_(std::move(path)) {}

std::optional<QString> FileAudioSource::start() {
    stop();
    QFile file(path_);
    if (!file.open(QIODevice::ReadOnly)) {
        return QStringLiteral("%1 cannot be read").arg(path_);
    }
    const std::optional<PcmSound> sound = decodeWav(file.readAll());
    if (!sound || sound->format != DictationRecognizer::inputFormat()) {
        return QStringLiteral("%1 is not 16 kHz mono 16-bit sound").arg(path_);
    }
    samples_ = sound->samples;
    position_ = 0;
    // Posted rather than called, so start() has returned before the first block is signalled.
    QTimer::singleShot(0, this, [this, run = run_] {
        if (run == run_) {
            deliverNext();
        }
    });
    return std::nullopt;
}

void FileAudioSource::stop() {
    ++run_;
}

void FileAudioSource::deliverNext() {
    // Blocks of an odd size, so the recognizer cannot rely on getting its own.
    constexpr qsizetype kBlockBytes = 3000;
    if (position_ >= samples_.size()) {
        Q_EMIT ended();
        return;
    }
    // The last block may be shorter: 7000 bytes go out as 3000, 3000 and 1000, and the call after
    // that finds the end and emits `ended`.
    const QByteArray block = samples_.mid(position_, kBlockBytes);
    position_ += block.size();
    Q_EMIT samples(block);
    QTimer::singleShot(0, this, [this, run = run_] {
        if (run == run_) {
            deliverNext();
        }
    });
}

} // namespace tolva

#include "moc_dictation_audio_source.cpp"
