#pragma once

#include "platform/speech_output.h"

#include <QStringList>

namespace tolva::test {

// Records what a view asks to be read aloud; speaking until stopped.
class FakeSpeechOutput final : public SpeechOutput {
public:
    bool isSpeaking() const override { return speaking; }
    void speak(const QString& text) override {
        spoken.append(text);
        setSpeaking(true);
    }
    void stop() override {
        ++stops;
        setSpeaking(false);
    }
    void setSpeaking(bool value) {
        speaking = value;
        Q_EMIT isSpeakingChanged(value);
    }

    bool speaking = false;
    QStringList spoken;
    int stops = 0;
};

} // namespace tolva::test
