/*
 * Plays PCM sound through the multimedia module and turns WAV bytes into such sound. The task kept
 * in playing_ is the sound under way: play() drops the old task before it asks the module for a
 * new one, and stop() just drops it. Where no task can be had, play() logs the reason and still
 * lets `finished` follow, so a caller waiting for it goes on. decodeWav() stands apart from the
 * player and shares no state with it.
 */
#include "platform/audio_output.h"

#include "os/tolva_logger.h"

#include <QTimer>
#include <QtEndian>

namespace tolva {

SystemAudioOutput::SystemAudioOutput(MultimediaModule::Loader module, QObject* parent)
    : AudioOutput(parent), module_(std::move(module)) {}

SystemAudioOutput::~SystemAudioOutput() = default;

void SystemAudioOutput::play(const PcmSound& sound) {
    playing_.reset();
    const MultimediaModule* multimedia = module_();
    if (!multimedia) {
        qCWarning(TolvaLogger::brain).noquote() << "The speech is not played:" << MultimediaModule::missing();
        // Sent from the event loop, not from inside play(): a caller that starts its next sound on
        // `finished` would otherwise be called back before its own call returned. The same holds
        // for the failure below.
        QTimer::singleShot(0, this, &AudioOutput::finished);
        return;
    }
    auto playing = multimedia->play(sound, *this, [this] {
        // Cleared before the signal, since a slot may call play() at once; cleared afterwards, it
        // would drop the new sound's task.
        playing_.reset();
        Q_EMIT finished();
    });
    if (!playing) {
        qCWarning(TolvaLogger::brain).noquote() << playing.error();
        QTimer::singleShot(0, this, &AudioOutput::finished);
        return;
    }
    playing_ = std::move(*playing);
}

void SystemAudioOutput::stop() {
    playing_.reset();
}

namespace {

quint32 le32(const char* at) {
    return qFromLittleEndian<quint32>(at);
}
quint16 le16(const char* at) {
    return qFromLittleEndian<quint16>(at);
}

// The width counts only together with the encoding: 32 bits are Int32 under integer PCM but Float
// under kFloat, and 24-bit integers give no value.
std::optional<PcmFormat::Sample> sampleFormat(quint16 encoding, quint16 bits) {
    constexpr quint16 kIntegerPcm = 1;
    constexpr quint16 kFloat = 3;
    if (encoding == kIntegerPcm) {
        switch (bits) {
        case 8:
            return PcmFormat::Sample::UInt8;
        case 16:
            return PcmFormat::Sample::Int16;
        case 32:
            return PcmFormat::Sample::Int32;
        default:
            return std::nullopt;
        }
    }
    if (encoding == kFloat && bits == 32) {
        return PcmFormat::Sample::Float;
    }
    return std::nullopt;
}

} // namespace

std::optional<PcmSound> decodeWav(const QByteArray& bytes) {
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE") {
        return std::nullopt;
    }
    std::optional<PcmFormat> format;
    qsizetype at = 12;
    // A chunk is an id of 4 bytes, a size of 4 and then its body; fewer than 8 bytes left cannot
    // start another.
    while (at + 8 <= bytes.size()) {
        const QByteArray id = bytes.mid(at, 4);
        const quint32 size = le32(bytes.constData() + at + 4);
        const qsizetype body = at + 8;
        if (id == "fmt ") {
            // A longer format chunk is accepted, but no more than its first 16 bytes are read.
            if (size < 16 || body + 16 > bytes.size()) {
                return std::nullopt;
            }
            const char* fmt = bytes.constData() + body;
            const quint16 channels = le16(fmt + 2);
            const quint32 rate = le32(fmt + 4);
            const auto sample = sampleFormat(le16(fmt), le16(fmt + 14));
            // The upper bound also keeps the rate within an int for the cast below.
            if (!sample || channels == 0 || rate == 0 || rate > 768'000) {
                return std::nullopt;
            }
            format =
                PcmFormat{.sample = *sample, .channelCount = channels, .sampleRate = static_cast<int>(rate)};
        } else if (id == "data") {
            // Samples mean nothing before their format is known, so a data chunk that comes first
            // is refused.
            if (!format) {
                return std::nullopt;
            }
            const qsizetype available = bytes.size() - body;
            PcmSound sound{*format, bytes.mid(body, std::min<qsizetype>(available, size))};
            const int frame = format->bytesPerFrame();
            // Drops a last, partial frame: with frames of 4 bytes, 1003 bytes become 1000.
            sound.samples.truncate(sound.samples.size() - sound.samples.size() % frame);
            return sound;
        }
        // Chunks are padded to an even size.
        at = body + static_cast<qsizetype>(size) + (size & 1U);
    }
    return std::nullopt;
}

} // namespace tolva

#include "moc_audio_output.cpp"
