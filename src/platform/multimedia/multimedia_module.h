#pragma once

#include "os/optional_module.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QString>
#include <QtGlobal>
#include <expected>
#include <functional>
#include <memory>

namespace tolva {

// How the samples of a sound are laid out: interleaved frames of
// `channelCount` samples each.
struct PcmFormat {
    enum class Sample { UInt8, Int16, Int32, Float };

    Sample sample = Sample::Int16;
    int channelCount = 0;
    int sampleRate = 0;

    bool isValid() const { return channelCount > 0 && sampleRate > 0; }
    int bytesPerSample() const {
        switch (sample) {
        case Sample::UInt8:
            return 1;
        case Sample::Int16:
            return 2;
        case Sample::Int32:
        case Sample::Float:
            return 4;
        }
        return 0;
    }
    int bytesPerFrame() const { return bytesPerSample() * channelCount; }

    friend bool operator==(const PcmFormat&, const PcmFormat&) = default;
};

// Decoded audio ready for a speaker: interleaved samples in `format`.
struct PcmSound {
    PcmFormat format;
    QByteArray samples;

    qint64 frameCount() const {
        const int bytesPerFrame = format.bytesPerFrame();
        return bytesPerFrame > 0 ? samples.size() / bytesPerFrame : 0;
    }
};

// Something the module runs for its owner (a sound playing, a recording, a
// decoding): destroying it ends it, and no callback of it runs afterwards. It
// may be destroyed inside one of its own callbacks; the Qt objects it made then
// go from the event loop, or with the owner they were made for.
class MultimediaTask {
public:
    virtual ~MultimediaTask() = default;
};

// One camera, opened. Its callbacks run on the GUI thread.
class CameraStream {
public:
    struct Events {
        // A null image: the photo could not be decoded.
        std::function<void(const QImage&)> photoCaptured;
        std::function<void(const QString& description)> captureFailed;
    };

    virtual ~CameraStream() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    // Each new preview frame goes to `receiver`; none: frames are not converted.
    virtual void setPreviewReceiver(std::function<void(const QImage&)> receiver) = 0;
    // Answered through photoCaptured or captureFailed.
    virtual void capturePhoto() = 0;
};

// What the multimedia module gives (an optional module, os/optional_module.h):
// the desktop's sound devices, its cameras and an audio decoder through the
// multimedia layer, whose library brings the media framework's and the sound
// server's. GUI thread.
class MultimediaModule {
public:
    static constexpr const char* kFileName = "libtolva_multimedia.so";

    // Loaded at the first call; null when it cannot be.
    static const MultimediaModule* loaded() {
        return OptionalModule::interfaceOf<MultimediaModule>(kFileName);
    }
    // What whoever asks for `loaded()` uses, so that a test can stand for a
    // missing module.
    using Loader = std::function<const MultimediaModule*()>;
    // Why a feature is missing without the module, in the user's words.
    static QString missing() { return QStringLiteral("the sound and camera module could not be loaded"); }

    virtual ~MultimediaModule() = default;

    // Plays `sound` on the default output; `finished` follows its end, also when
    // the output fails while playing. Why it cannot start: no output device, or
    // a format the device cannot play.
    virtual std::expected<std::unique_ptr<MultimediaTask>, QString>
    play(const PcmSound& sound, QObject& owner, std::function<void()> finished) const = 0;
    // Records from the default input in `format`, delivering the samples as they
    // come; why not: no input device, a format it cannot record, or it cannot be opened.
    virtual std::expected<std::unique_ptr<MultimediaTask>, QString>
    record(const PcmFormat& format, QObject& owner, std::function<void(const QByteArray&)> samples) const = 0;
    // Decodes an encoded sound (an MP3 file's bytes) into `format`; `done` brings
    // the sound (no samples when it holds none) or the decoder's error.
    virtual std::expected<std::unique_ptr<MultimediaTask>, QString>
    decode(const QByteArray& encoded, const PcmFormat& format, QObject& owner,
           std::function<void(std::expected<PcmSound, QString>)> done) const = 0;

    virtual bool hasVideoInput() const = 0;
    // The first camera; an empty error text when there is none.
    virtual std::expected<std::unique_ptr<CameraStream>, QString>
    openFirstCamera(CameraStream::Events events) const = 0;
};

} // namespace tolva
