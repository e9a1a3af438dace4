#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace tolva {

// One speech decoder of the recognition library, over one model. Used by one
// thread at a time.
class SpeechDecoder {
public:
    virtual ~SpeechDecoder() = default;
    virtual void startUtterance() = 0;
    // 16 kHz mono samples.
    virtual void process(const std::int16_t* samples, std::size_t count) = 0;
    // Whether the samples processed last held speech.
    virtual bool inSpeech() const = 0;
    virtual void endUtterance() = 0;
    // The best hypothesis of the utterance so far, or of the one just ended.
    virtual QString hypothesis() const = 0;
};

// What the speech recognition module gives (an optional module,
// os/optional_module.h): decoders of the recognition library, which links a
// numerical library and the audio ones.
class SpeechDecoderModule {
public:
    static constexpr const char* kFileName = "libtolva_speech_recognition.so";

    virtual ~SpeechDecoderModule() = default;
    // A decoder over the acoustic model folder, the language model and the
    // dictionary at those paths; null when they cannot be loaded.
    virtual std::unique_ptr<SpeechDecoder> load(const QString& acousticModel, const QString& languageModel,
                                                const QString& dictionary) const = 0;
};

} // namespace tolva
