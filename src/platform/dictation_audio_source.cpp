#include "platform/dictation_audio_source.h"

#include "platform/audio_output.h"
#include "platform/dictation_recognizer.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QFile>
#include <QMediaDevices>
#include <QTimer>

namespace tolva {

MicrophoneAudioSource::~MicrophoneAudioSource() { stop(); }

std::optional<QString> MicrophoneAudioSource::start() {
    stop();
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull()) {
        return QStringLiteral("no audio input device");
    }
    const QAudioFormat format = DictationRecognizer::inputFormat();
    if (!device.isFormatSupported(format)) {
        return QStringLiteral("%1 cannot record 16 kHz mono").arg(device.description());
    }
    source_ = new QAudioSource(device, format, this);
    QIODevice* input = source_->start();
    if (!input || source_->error() != QAudio::NoError) {
        stop();
        return QStringLiteral("%1 could not be opened").arg(device.description());
    }
    connect(input, &QIODevice::readyRead, this, [this, input] {
        const QByteArray pcm = input->readAll();
        if (!pcm.isEmpty()) {
            Q_EMIT samples(pcm);
        }
    });
    return std::nullopt;
}

void MicrophoneAudioSource::stop() {
    if (QAudioSource* source = std::exchange(source_, nullptr)) {
        source->disconnect(this);
        source->stop();
        source->deleteLater();
    }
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
    QTimer::singleShot(0, this, [this, run = run_] {
        if (run == run_) {
            deliverNext();
        }
    });
    return std::nullopt;
}

void FileAudioSource::stop() { ++run_; }

void FileAudioSource::deliverNext() {
    // Blocks of an odd size, so the recognizer cannot rely on getting its own.
    constexpr qsizetype kBlockBytes = 3000;
    if (position_ >= samples_.size()) {
        Q_EMIT ended();
        return;
    }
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
