#include "platform/audio_output.h"

#include "os/tolva_logger.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QBuffer>
#include <QMediaDevices>
#include <QTimer>
#include <QtEndian>

namespace tolva {

qint64 PcmSound::frameCount() const {
    const int bytesPerFrame = format.bytesPerFrame();
    return bytesPerFrame > 0 ? samples.size() / bytesPerFrame : 0;
}

SystemAudioOutput::SystemAudioOutput(QObject* parent) : AudioOutput(parent) {}

SystemAudioOutput::~SystemAudioOutput() { release(); }

void SystemAudioOutput::play(const PcmSound& sound) {
    release();
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull() || !device.isFormatSupported(sound.format)) {
        qCWarning(TolvaLogger::brain) << (device.isNull() ? "No audio output device; the speech is not played"
                                                          : "The audio output cannot play this sound's format");
        QTimer::singleShot(0, this, &AudioOutput::finished);
        return;
    }
    buffer_ = new QBuffer(this);
    buffer_->setData(sound.samples);
    buffer_->open(QIODevice::ReadOnly);
    sink_ = new QAudioSink(device, sound.format, this);
    QAudioSink* sink = sink_;
    connect(sink_, &QAudioSink::stateChanged, this, [this, sink](QAudio::State state) {
        // Idle: the buffer ran dry, which for a whole sound is its end.
        if (sink != sink_ || (state != QAudio::IdleState && state != QAudio::StoppedState)) {
            return;
        }
        if (state == QAudio::StoppedState && sink->error() == QAudio::NoError) {
            return;
        }
        release();
        Q_EMIT finished();
    });
    sink_->start(buffer_);
}

void SystemAudioOutput::stop() { release(); }

void SystemAudioOutput::release() {
    if (sink_) {
        QAudioSink* sink = std::exchange(sink_, nullptr);
        sink->disconnect(this);
        sink->stop();
        sink->deleteLater();
    }
    if (buffer_) {
        std::exchange(buffer_, nullptr)->deleteLater();
    }
}

namespace {

quint32 le32(const char* at) { return qFromLittleEndian<quint32>(at); }
quint16 le16(const char* at) { return qFromLittleEndian<quint16>(at); }

std::optional<QAudioFormat::SampleFormat> sampleFormat(quint16 encoding, quint16 bits) {
    constexpr quint16 kIntegerPcm = 1;
    constexpr quint16 kFloat = 3;
    if (encoding == kIntegerPcm) {
        switch (bits) {
        case 8: return QAudioFormat::UInt8;
        case 16: return QAudioFormat::Int16;
        case 32: return QAudioFormat::Int32;
        default: return std::nullopt;
        }
    }
    if (encoding == kFloat && bits == 32) {
        return QAudioFormat::Float;
    }
    return std::nullopt;
}

} // namespace

std::optional<PcmSound> decodeWav(const QByteArray& bytes) {
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE") {
        return std::nullopt;
    }
    std::optional<QAudioFormat> format;
    qsizetype at = 12;
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const quint32 size = le32(bytes.constData() + at + 4);
        const qsizetype body = at + 8;
        if (id == "fmt ") {
            if (size < 16 || body + 16 > bytes.size()) {
                return std::nullopt;
            }
            const char* fmt = bytes.constData() + body;
            const quint16 channels = le16(fmt + 2);
            const quint32 rate = le32(fmt + 4);
            const auto sample = sampleFormat(le16(fmt), le16(fmt + 14));
            if (!sample || channels == 0 || rate == 0 || rate > 768'000) {
                return std::nullopt;
            }
            format.emplace();
            format->setChannelCount(channels);
            format->setSampleRate(static_cast<int>(rate));
            format->setSampleFormat(*sample);
        } else if (id == "data") {
            if (!format) {
                return std::nullopt;
            }
            const qsizetype available = bytes.size() - body;
            PcmSound sound{*format, bytes.mid(body, std::min<qsizetype>(available, size))};
            const int frame = format->bytesPerFrame();
            sound.samples.truncate(sound.samples.size() - sound.samples.size() % frame);
            return sound;
        }
        // Chunks are padded to an even size.
        at = body + static_cast<qsizetype>(size) + (size & 1U);
    }
    return std::nullopt;
}

} // namespace tolva
