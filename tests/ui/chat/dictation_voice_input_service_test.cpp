/*
 * Runs the dictation service on recorded speech instead of a microphone and compares its text with
 * what the recogniser's own command line tool prints for the same file. The fixture makes the
 * speech with espeak-ng and sox, so those programs and pocketsphinx_continuous must be installed.
 * Each start of a recording asks the injected factory for a new audio source, which lets one test
 * line up a failing start and then a working one. Recognition goes on after the start returns, so
 * tests wait for the service to be idle before they read the final text.
 */
#include "platform/dictation_audio_source.h"
#include "support/qt_printers.h"
#include "ui/chat/dictation_voice_input_service.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace tolva {
namespace {

// Upper limit for one wait, whether for a child program or for one change of the recording state.
constexpr int kWaitMs = 60'000;

// True only when the program started, ended normally and returned 0. On failure the output buffer
// is left as it was.
bool run(const QString& program, const QStringList& arguments, QByteArray* output = nullptr,
         const QByteArray& input = {}) {
    QProcess process;
    process.start(program, arguments);
    process.write(input);
    // Gives the child end of input, so one that reads standard input does not wait for more.
    process.closeWriteChannel();
    if (!process.waitForFinished(kWaitMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        return false;
    }
    if (output) {
        *output = process.readAllStandardOutput();
    }
    return true;
}

class DictationVoiceInputServiceTest : public testing::Test {
protected:
    // "hello world" as espeak-ng says it, at the recogniser's 16 kHz mono.
    QString spokenHelloWorld() {
        const QString spoken = folder_.filePath(QStringLiteral("spoken.wav"));
        const QString resampled = folder_.filePath(QStringLiteral("hello.wav"));
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
        // function that returns one.
        EXPECT_TRUE(
            run(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), spoken, QStringLiteral("hello world")}));
        EXPECT_TRUE(run(QStringLiteral("sox"),
                        {spoken, QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"),
                         QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), resampled}));
        return resampled;
    }

    // Each start takes the next path and the last one is used again for every further start. The
    // list must hold at least one path.
    static DictationVoiceInputService::Dependencies
    fromFiles(QStringList paths, QLocale locale = QLocale(QLocale::English, QLocale::UnitedStates)) {
        // Shared, so that copies of the factory function advance through one list and the lambda
        // can change it without being mutable.
        auto remaining = std::make_shared<QStringList>(std::move(paths));
        return {.makeSource = [remaining]() -> std::unique_ptr<DictationAudioSource> {
                    // With {absent, speech} the first call removes and opens absent; one path is
                    // then left, so later calls open speech and keep it.
                    return std::make_unique<FileAudioSource>(remaining->size() > 1 ? remaining->takeFirst()
                                                                                   : remaining->first());
                },
                .locale = locale};
    }

    // The spy exists before the state is read, so no change is missed, and the loop reads the
    // state again after each signal. A timeout fails the test but returns only from this helper.
    static void waitUntilIdle(DictationVoiceInputService& service) {
        QSignalSpy recording(&service, &VoiceInputService::isRecordingChanged);
        while (service.isRecording()) {
            ASSERT_TRUE(recording.wait(kWaitMs));
        }
    }

    QTemporaryDir folder_;
};

TEST_F(DictationVoiceInputServiceTest, TranscribesSpeechAsTheRecognizersOwnToolDoes) {
    const QString speech = spokenHelloWorld();
    QByteArray printed;
    ASSERT_TRUE(
        run(QStringLiteral("pocketsphinx_continuous"), {QStringLiteral("-infile"), speech}, &printed));
    // The tool's lines are joined with spaces, so "hello" and "world" on two lines would be
    // compared as "hello world".
    const QString expected =
        QString::fromUtf8(printed).split(QLatin1Char('\n'), Qt::SkipEmptyParts).join(' ');
    // Without this, two empty transcripts would count as agreement.
    ASSERT_FALSE(expected.trimmed().isEmpty());

    DictationVoiceInputService service(fromFiles({speech}));
    ASSERT_TRUE(service.isAvailable());
    QSignalSpy texts(&service, &VoiceInputService::transcribedTextChanged);
    service.toggleRecording();
    EXPECT_TRUE(service.isRecording());
    waitUntilIdle(service);
    EXPECT_EQ(service.transcribedText(), expected.trimmed());
    EXPECT_FALSE(service.errorMessage());
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_EQ(texts.last()[0].toString(), service.transcribedText());
}

TEST_F(DictationVoiceInputServiceTest, ARecordingStartsAfreshAndTheUsersStopSetsNoMessage) {
    const QString speech = spokenHelloWorld();
    // The first start gets a file that does not exist and fails at once; the second and third
    // starts both get the speech.
    DictationVoiceInputService service(fromFiles({folder_.filePath(QStringLiteral("absent.wav")), speech}));
    service.toggleRecording();
    EXPECT_FALSE(service.isRecording());
    ASSERT_TRUE(service.errorMessage());
    EXPECT_TRUE(service.errorMessage()->startsWith(DictationVoiceInputService::kAudioFailedPrefix));

    service.toggleRecording();
    EXPECT_TRUE(service.isRecording());
    EXPECT_FALSE(service.errorMessage());
    waitUntilIdle(service);
    const QString first = service.transcribedText();
    ASSERT_FALSE(first.isEmpty());

    // The text stays until the next start, which clears it; stopping at once is
    // the user's choice and no problem.
    QSignalSpy texts(&service, &VoiceInputService::transcribedTextChanged);
    service.toggleRecording();
    ASSERT_FALSE(texts.isEmpty());
    // The first signal after the start carries the cleared text, before any new words.
    EXPECT_EQ(texts.first()[0].toString(), QString());
    service.toggleRecording();
    waitUntilIdle(service);
    EXPECT_FALSE(service.errorMessage());
}

TEST_F(DictationVoiceInputServiceTest, ALanguageOtherThanEnglishHasNoRecognizer) {
    DictationVoiceInputService service(
        fromFiles({spokenHelloWorld()}, QLocale(QLocale::German, QLocale::Germany)));
    EXPECT_FALSE(service.isAvailable());
    // The second round shows that a refused start leaves nothing behind: the toggle is again taken
    // as a start, not as a stop.
    for (int attempt = 0; attempt < 2; ++attempt) {
        service.toggleRecording();
        EXPECT_FALSE(service.isRecording());
        EXPECT_EQ(service.errorMessage(), DictationVoiceInputService::kLocaleUnavailable);
    }
}

TEST_F(DictationVoiceInputServiceTest, WithoutAnInputDeviceTheAudioEngineFailsToStart) {
    if (!QMediaDevices::audioInputs().isEmpty()) {
        GTEST_SKIP() << "this machine has an audio input";
    }
    // No factory is given, so the service has to look for a real input device. British English
    // passes the language check, which leaves the audio as the reason for the failure.
    DictationVoiceInputService service(
        {.makeSource = {}, .locale = QLocale(QLocale::English, QLocale::UnitedKingdom)});
    service.toggleRecording();
    EXPECT_FALSE(service.isRecording());
    EXPECT_EQ(service.errorMessage(),
              DictationVoiceInputService::kAudioFailedPrefix + "no audio input device");
}

} // namespace
} // namespace tolva
