#include "platform/audio_output.h"
#include "platform/camera.h"
#include "platform/dictation_audio_source.h"
#include "platform/multimedia/multimedia_module.h"
#include "support/event_wait.h"
#include "support/qt_printers.h"

#include <QSignalSpy>
#include <QtEndian>
#include <gtest/gtest.h>

namespace tolva {
namespace {

const MultimediaModule::Loader kMissing = []() -> const MultimediaModule* { return nullptr; };

// A WAV file's bytes: `seconds` of a 440 Hz tone, 16-bit, at `rate` Hz in `channels` channels.
QByteArray toneWav(int rate, int channels, double seconds) {
    const auto frames = static_cast<int>(rate * seconds);
    QByteArray samples;
    for (int frame = 0; frame < frames; ++frame) {
        const auto value = static_cast<qint16>(8000 * std::sin(2 * M_PI * 440 * frame / rate));
        for (int channel = 0; channel < channels; ++channel) {
            samples.append(reinterpret_cast<const char*>(&value), 2);
        }
    }
    const auto le32 = [](quint32 value) {
        QByteArray bytes(4, '\0');
        qToLittleEndian(value, bytes.data());
        return bytes;
    };
    const auto le16 = [](quint16 value) {
        QByteArray bytes(2, '\0');
        qToLittleEndian(value, bytes.data());
        return bytes;
    };
    return "RIFF" + le32(36 + samples.size()) + "WAVEfmt " + le32(16) + le16(1) + le16(channels) +
           le32(rate) + le32(rate * channels * 2) + le16(channels * 2) + le16(16) + "data" +
           le32(samples.size()) + samples;
}

// Without its module, each user of the sound devices and cameras answers as a
// desktop without the device would, and says why where it can.
TEST(MultimediaModuleTest, WithoutTheModuleEachUserAnswersAsWithoutItsDevice) {
    SystemAudioOutput speaker(kMissing);
    QSignalSpy finished(&speaker, &AudioOutput::finished);
    speaker.play(*decodeWav(toneWav(16'000, 1, 0.1)));
    EXPECT_TRUE(finished.wait(test::hangBoundMs()));

    MicrophoneAudioSource microphone(kMissing);
    EXPECT_EQ(microphone.start(), MultimediaModule::missing());
    microphone.stop();

    ModuleCameraDevices cameras(kMissing);
    EXPECT_FALSE(cameras.hasVideoInput());
    const auto camera = cameras.openFirst();
    ASSERT_FALSE(camera.has_value());
    EXPECT_EQ(camera.error(), MultimediaModule::missing());
}

// The program's own module, found through the run path and loaded once, turns
// an encoded sound into the format asked for, and says so when it cannot.
TEST(MultimediaModuleTest, TheModuleDecodesIntoTheFormatAskedForOrSaysWhyNot) {
    const MultimediaModule* module = MultimediaModule::loaded();
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(MultimediaModule::loaded(), module);

    const PcmFormat asked{.sample = PcmFormat::Sample::Int16, .channelCount = 1, .sampleRate = 16'000};
    struct Case {
        const char* name;
        QByteArray encoded;
        bool decodes;
    };
    const Case cases[] = {
        {"a stereo tone at another rate", toneWav(22'050, 2, 0.5), true},
        {"bytes that are no sound", QByteArray("not a sound at all, only text").repeated(64), false},
    };
    QObject owner;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::expected<PcmSound, QString>> result;
        auto decoding =
            module->decode(c.encoded, asked, owner,
                           [&result](std::expected<PcmSound, QString> sound) { result = std::move(sound); });
        ASSERT_TRUE(decoding.has_value()) << decoding.error().toStdString();
        ASSERT_TRUE(test::waitUntil([&result] { return result.has_value(); }));
        if (!c.decodes) {
            // Either the decoder's error or nothing decoded: never a sound.
            EXPECT_TRUE(!result->has_value() || (*result)->samples.isEmpty());
            continue;
        }
        ASSERT_TRUE(result->has_value()) << result->error().toStdString();
        EXPECT_EQ((*result)->format, asked);
        EXPECT_NEAR(double((*result)->frameCount()) / asked.sampleRate, 0.5, 0.05);
    }
}

} // namespace
} // namespace tolva
