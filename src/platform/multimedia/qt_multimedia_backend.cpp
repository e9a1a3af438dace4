/*
 * Implements sound playback, recording, decoding and camera capture on Qt Multimedia, translating
 * between PcmFormat and QAudioFormat on the way. Playing and recording first check the default
 * device and the format, then return a task that owns the running work; decoding goes through a
 * temporary file and gathers the buffers into one sound. The three audio tasks share DeviceTask,
 * whose destructor cuts the callbacks before stopping the Qt object. The camera is a separate
 * object that keeps its capture session and the parts connected to it as members.
 */
#include "platform/multimedia/multimedia_module.h"

#include <QAudioBuffer>
#include <QAudioDecoder>
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QAudioSource>
#include <QBuffer>
#include <QCamera>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPointer>
#include <QTemporaryFile>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

namespace tolva {

namespace {

QAudioFormat::SampleFormat qtSample(PcmFormat::Sample sample) {
    switch (sample) {
    case PcmFormat::Sample::UInt8:
        return QAudioFormat::UInt8;
    case PcmFormat::Sample::Int16:
        return QAudioFormat::Int16;
    case PcmFormat::Sample::Int32:
        return QAudioFormat::Int32;
    case PcmFormat::Sample::Float:
        return QAudioFormat::Float;
    }
    return QAudioFormat::Unknown;
}

// The reverse of qtSample, but partial: a Qt sample format without a counterpart here gives
// nullopt, and the caller picks the fallback.
std::optional<PcmFormat::Sample> pcmSample(QAudioFormat::SampleFormat sample) {
    switch (sample) {
    case QAudioFormat::UInt8:
        return PcmFormat::Sample::UInt8;
    case QAudioFormat::Int16:
        return PcmFormat::Sample::Int16;
    case QAudioFormat::Int32:
        return PcmFormat::Sample::Int32;
    case QAudioFormat::Float:
        return PcmFormat::Sample::Float;
    default:
        return std::nullopt;
    }
}

QAudioFormat qtFormat(const PcmFormat& format) {
    QAudioFormat qt;
    qt.setSampleFormat(qtSample(format.sample));
    qt.setChannelCount(format.channelCount);
    qt.setSampleRate(format.sampleRate);
    return qt;
}

// A task's callbacks are connected through its context, so that they go with
// it; the Qt object it started is stopped, and deleted from the event loop,
// since the task may end inside one of the object's own signals (its owner
// deletes it at the latest).
template<typename Device> class DeviceTask : public MultimediaTask {
public:
    explicit DeviceTask(Device* device) : device_(device) {}
    ~DeviceTask() override {
        // Must come before stop(): stopping can emit signals such as stateChanged, and with the
        // context gone they no longer reach the owner's callbacks.
        context_.reset();
        if (Device* device = device_.data()) {
            device->stop();
            device->deleteLater();
        }
    }

protected:
    Device* device() const { return device_.data(); }
    QObject* context() const { return context_.get(); }

private:
    // The owner is the device's Qt parent and may be destroyed before the task. The pointer then
    // turns null and the destructor has nothing left to stop.
    QPointer<Device> device_;
    std::unique_ptr<QObject> context_ = std::make_unique<QObject>();
};

class Playback final : public DeviceTask<QAudioSink> {
public:
    Playback(const QAudioDevice& device, const PcmSound& sound, QObject& owner,
             std::function<void()> finished)
        : DeviceTask(new QAudioSink(device, qtFormat(sound.format), &owner)) {
        // Through `this->` because the name `device` alone means the constructor's parameter, the
        // output device.
        QAudioSink* sink = this->device();
        // With the sink, after it.
        auto* buffer = new QBuffer(sink);
        // The data has to be set before opening, since QBuffer ignores setData while it is open.
        buffer->setData(sound.samples);
        buffer->open(QIODevice::ReadOnly);
        // Connected before start(), so that no state change of the starting sink is missed. The
        // context is the receiver, which ends the connection with the task.
        QObject::connect(sink, &QAudioSink::stateChanged, context(),
                         [sink, finished = std::move(finished), ended = false](QAudio::State state) mutable {
                             // Idle: the buffer ran dry, which for a whole sound is its end.
                             if (ended || (state != QAudio::IdleState && state != QAudio::StoppedState)) {
                                 return;
                             }
                             // A stop without an error is no end of the sound to report; only a
                             // stop caused by a failing output goes on to `finished`.
                             if (state == QAudio::StoppedState && sink->error() == QAudio::NoError) {
                                 return;
                             }
                             // Set before the call, because an idle sink can still change to
                             // stopped with an error, and `finished` must run once. Nothing of the
                             // task is touched after the call, as `finished` may destroy it.
                             ended = true;
                             finished();
                         });
        sink->start(buffer);
    }
};

class Recording final : public DeviceTask<QAudioSource> {
public:
    Recording(const QAudioDevice& device, const QAudioFormat& format, QObject& owner)
        : DeviceTask(new QAudioSource(device, format, &owner)) {}

    // Returns why recording could not begin, or nullopt once samples are on their way. It is
    // separate from the constructor so that the caller can drop the task on failure.
    std::optional<QString> start(const QString& deviceName, std::function<void(const QByteArray&)> samples) {
        QAudioSource* source = device();
        QIODevice* input = source->start();
        // Both are tested because a source may hand out a device and still have an error set.
        if (!input || source->error() != QAudio::NoError) {
            return QStringLiteral("%1 could not be opened").arg(deviceName);
        }
        // The device to read from exists only after start(), so this connection cannot be made
        // earlier. It belongs to the audio source, which stops it from outliving the source it
        // reads.
        QObject::connect(input, &QIODevice::readyRead, context(), [input, samples = std::move(samples)] {
            const QByteArray pcm = input->readAll();
            // A wake-up that yields no bytes is not passed on, so the receiver is never called
            // with an empty block.
            if (!pcm.isEmpty()) {
                samples(pcm);
            }
        });
        return std::nullopt;
    }
};

class Decoding final : public DeviceTask<QAudioDecoder> {
public:
    explicit Decoding(QObject& owner) : DeviceTask(new QAudioDecoder(&owner)) {}

    // Returns an error text if the file could not be prepared, in which case `done` is never
    // called. With nullopt the result comes later through `done`.
    std::optional<QString> start(const QByteArray& encoded, const PcmFormat& format,
                                 std::function<void(std::expected<PcmSound, QString>)> done) {
        QAudioDecoder* decoder = device();
        // The decoder finds the stream's type from a file more reliably than from a
        // device; the file goes with the decoder.
        auto* source = new QTemporaryFile(decoder);
        // A partial write counts as failure too. The flush matters because the decoder opens the
        // file by name and would not see bytes still in this object's write buffer.
        if (!source->open() || source->write(encoded) != encoded.size() || !source->flush()) {
            return source->errorString();
        }
        // Shared by the buffer and finish handlers, since this function returns before the first
        // buffer arrives.
        auto sound = std::make_shared<PcmSound>();
        QObject::connect(decoder, &QAudioDecoder::bufferReady, context(), [decoder, sound] {
            const QAudioBuffer buffer = decoder->read();
            if (!buffer.isValid()) {
                return;
            }
            // The first valid buffer fixes the format of the whole sound; later buffers only add
            // their bytes. The format is taken from the buffer rather than from the request, so it
            // describes what the decoder delivered.
            if (!sound->format.isValid()) {
                const QAudioFormat format = buffer.format();
                sound->format = {.sample =
                                     pcmSample(format.sampleFormat()).value_or(PcmFormat::Sample::Int16),
                                 .channelCount = format.channelCount(),
                                 .sampleRate = format.sampleRate()};
            }
            sound->samples.append(buffer.constData<char>(), buffer.byteCount());
        });
        // One answer, whichever signal comes first.
        auto finish =
            std::make_shared<std::function<void(std::expected<PcmSound, QString>)>>(std::move(done));
        const auto answer = [finish](std::expected<PcmSound, QString> result) {
            // The callback is taken out before it is called, so a second signal finds an empty
            // function and does nothing. The handlers share one `finish`, which makes this hold
            // between the finished and error signals.
            if (const auto deliver = std::exchange(*finish, {})) {
                deliver(std::move(result));
            }
        };
        // A stream that ends without any buffer gives a sound with no samples and a format that is
        // not valid, as PcmFormat starts with zero channels and a zero rate.
        QObject::connect(decoder, &QAudioDecoder::finished, context(), [answer, sound] { answer(*sound); });
        QObject::connect(
            decoder, qOverload<QAudioDecoder::Error>(&QAudioDecoder::error), context(),
            [answer, decoder](QAudioDecoder::Error) { answer(std::unexpected(decoder->errorString())); });
        // Asking for a format makes the decoder convert to it; its own choice would
        // be whatever the codec writes, which some decoders give as planar samples
        // that the decoder's pipeline then refuses.
        decoder->setAudioFormat(qtFormat(format));
        decoder->setSource(QUrl::fromLocalFile(source->fileName()));
        // Started last, when the format, the source and all three connections are in place.
        decoder->start();
        return std::nullopt;
    }
};

class MultimediaCamera final : public CameraStream {
public:
    MultimediaCamera(const QCameraDevice& device, Events events)
        : events_(std::move(events)), camera_(device) {
        // The session ties the parts together: the camera feeds both the photo capture and, once a
        // receiver is set, the preview sink.
        session_.setCamera(&camera_);
        session_.setImageCapture(&capture_);
        // The sender is also the context here, so the connection ends when the member is destroyed
        // and the captured `this` is not used later.
        QObject::connect(&capture_, &QImageCapture::imageCaptured, &capture_,
                         [this](int, const QImage& image) { events_.photoCaptured(image); });
        QObject::connect(&capture_, &QImageCapture::errorOccurred, &capture_,
                         [this](int, QImageCapture::Error, const QString& description) {
                             events_.captureFailed(description);
                         });
        QObject::connect(&preview_, &QVideoSink::videoFrameChanged, &preview_,
                         [this](const QVideoFrame& frame) {
                             // Converting a frame to an image is costly, so it happens only when
                             // someone takes the result.
                             if (previewReceiver_) {
                                 previewReceiver_(frame.toImage());
                             }
                         });
    }

    void start() override { camera_.start(); }
    void stop() override { camera_.stop(); }
    void setPreviewReceiver(std::function<void(const QImage&)> receiver) override {
        previewReceiver_ = std::move(receiver);
        // The member is tested because the parameter has just been moved from. Without a receiver
        // the sink is detached, so the session sends it no frames at all.
        session_.setVideoSink(previewReceiver_ ? &preview_ : nullptr);
    }
    void capturePhoto() override {
        if (!capture_.isReadyForCapture()) {
            // This failure is reported synchronously, before capturePhoto() returns, whereas the
            // result of a capture that was begun arrives through the signals.
            events_.captureFailed(QStringLiteral("The camera is not ready to take a photo"));
            return;
        }
        capture_.capture();
    }

private:
    Events events_;
    std::function<void(const QImage&)> previewReceiver_;
    // Before the session that sends to it, so it goes after it.
    QVideoSink preview_;
    // Members are destroyed in reverse order: the capture and the camera go first, then the
    // session that refers to them.
    QMediaCaptureSession session_;
    QCamera camera_;
    QImageCapture capture_;
};

// "16 kHz mono", as the user would say it.
QString describe(const PcmFormat& format) {
    // Only whole thousands are shortened: 16000 becomes "16 kHz", while 44100 stays "44100 Hz".
    const QString rate = format.sampleRate % 1000 == 0
                             ? QStringLiteral("%1 kHz").arg(format.sampleRate / 1000)
                             : QStringLiteral("%1 Hz").arg(format.sampleRate);
    const QString channels = format.channelCount == 1 ? QStringLiteral("mono")
                             : format.channelCount == 2
                                 ? QStringLiteral("stereo")
                                 : QStringLiteral("%1 channels").arg(format.channelCount);
    return rate + u' ' + channels;
}

class QtMultimediaModule final : public MultimediaModule {
public:
    std::expected<std::unique_ptr<MultimediaTask>, QString>
    play(const PcmSound& sound, QObject& owner, std::function<void()> finished) const override {
        // Asked for on every call, so each new sound goes to the device that is the default at
        // that moment.
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull()) {
            return std::unexpected(QStringLiteral("No audio output device; the speech is not played"));
        }
        if (!device.isFormatSupported(qtFormat(sound.format))) {
            return std::unexpected(QStringLiteral("The audio output cannot play this sound's format"));
        }
        return std::make_unique<Playback>(device, sound, owner, std::move(finished));
    }

    std::expected<std::unique_ptr<MultimediaTask>, QString>
    record(const PcmFormat& format, QObject& owner,
           std::function<void(const QByteArray&)> samples) const override {
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull()) {
            return std::unexpected(QStringLiteral("no audio input device"));
        }
        const QAudioFormat qt = qtFormat(format);
        if (!device.isFormatSupported(qt)) {
            return std::unexpected(
                QStringLiteral("%1 cannot record %2").arg(device.description(), describe(format)));
        }
        auto recording = std::make_unique<Recording>(device, qt, owner);
        // On failure the local task is destroyed on return, which stops the audio source and
        // schedules its deletion.
        if (auto failure = recording->start(device.description(), std::move(samples))) {
            return std::unexpected(*failure);
        }
        return recording;
    }

    std::expected<std::unique_ptr<MultimediaTask>, QString>
    decode(const QByteArray& encoded, const PcmFormat& format, QObject& owner,
           std::function<void(std::expected<PcmSound, QString>)> done) const override {
        auto decoding = std::make_unique<Decoding>(owner);
        // As with recording, a failed start destroys the task; the temporary file is a child of
        // the decoder and goes with it.
        if (auto failure = decoding->start(encoded, format, std::move(done))) {
            return std::unexpected(*failure);
        }
        return decoding;
    }

    bool hasVideoInput() const override { return !QMediaDevices::videoInputs().isEmpty(); }

    std::expected<std::unique_ptr<CameraStream>, QString>
    openFirstCamera(CameraStream::Events events) const override {
        const QList<QCameraDevice> inputs = QMediaDevices::videoInputs();
        if (inputs.isEmpty()) {
            return std::unexpected(QString());
        }
        return std::make_unique<MultimediaCamera>(inputs.first(), std::move(events));
    }
};

} // namespace

TOLVA_OPTIONAL_MODULE(QtMultimediaModule)

} // namespace tolva
