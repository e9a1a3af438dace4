#pragma once

#include "platform/audio_output.h"

#include <QList>
#include <QTimer>

namespace tolva::test {

// Keeps every sound it is asked to play, in place of a sound card; each one
// "finishes" on the next turn of the event loop unless it was stopped first.
class CapturingAudioOutput final : public AudioOutput {
public:
    using AudioOutput::AudioOutput;

    void play(const PcmSound& sound) override {
        played.append(sound);
        const int index = int(played.size());
        playing_ = index;
        QTimer::singleShot(0, this, [this, index] {
            if (playing_ == index) {
                playing_ = 0;
                Q_EMIT finished();
            }
        });
    }
    void stop() override { playing_ = 0; }

    QList<PcmSound> played;

private:
    int playing_ = 0;
};

} // namespace tolva::test
