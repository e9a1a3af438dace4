#pragma once

#include "platform/multimedia/multimedia_module.h"

#include <QByteArray>
#include <QObject>
#include <memory>
#include <optional>

namespace tolva {

// Where read-aloud sends its sound. One sound at a time: play() replaces what is
// playing. `finished` follows the end of a sound that was not stopped, also when
// it could not be played at all.
class AudioOutput : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual void play(const PcmSound& sound) = 0;
    // Silences the current sound; no `finished` follows for it.
    virtual void stop() = 0;

Q_SIGNALS:
    void finished();
};

// The desktop's default audio output, through the multimedia module, which is
// loaded at the first sound. Without an output device, or without the module,
// the sound is dropped (and logged) and finishes at once.
class SystemAudioOutput final : public AudioOutput {
    Q_OBJECT

public:
    explicit SystemAudioOutput(MultimediaModule::Loader module = MultimediaModule::loaded,
                               QObject* parent = nullptr);
    ~SystemAudioOutput() override;

    void play(const PcmSound& sound) override;
    void stop() override;

private:
    MultimediaModule::Loader module_;
    std::unique_ptr<MultimediaTask> playing_;
};

// The sound in a WAV file's bytes, as a speech synthesizer writes it to a pipe:
// a data chunk whose announced size may exceed what follows (the writer could
// not seek back) is taken up to the end. Only integer PCM of 8, 16 or 32 bits
// and 32-bit float are read; anything else gives no value.
std::optional<PcmSound> decodeWav(const QByteArray& bytes);

} // namespace tolva
