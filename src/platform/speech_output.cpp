/*
 * Hands out one shared speaker that ignores every request, made on first use and living until
 * static destruction.
 */
#include "platform/speech_output.h"

namespace tolva {

namespace {

class SilentSpeechOutput final : public SpeechOutput {
public:
    bool isSpeaking() const override { return false; }
    void speak(const QString&) override {}
    void stop() override {}
};

} // namespace

SpeechOutput& SpeechOutput::none() {
    static SilentSpeechOutput silent;
    return silent;
}

} // namespace tolva

#include "moc_speech_output.cpp"
