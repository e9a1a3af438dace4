/*
 * Runs a real speech service against recorded surroundings: an in-memory keychain, settings files
 * in a temporary folder, an audio output that keeps the sounds it is given, and usually a fake
 * espeak-ng that notes its arguments and standard input. A spoken text is cleaned and redacted
 * first, then goes to the synthesizer or, once the cloud voice is set up, to a loopback HTTP
 * server, with the synthesizer as the fallback. The tests arrange settings and server replies
 * before speaking, because the choice of voice shows only in which side was called. The last test
 * takes the cloud provider alone and checks which addresses it agrees to form.
 */
#include "brain/brain_config.h"
#include "core/keychain_storage.h"
#include "os/keychain_backend.h"
#include "os/program_paths.h"
#include "os/user_defaults.h"
#include "platform/capturing_audio_output.h"
#include "platform/eleven_labs_tts_provider.h"
#include "platform/speech_output_service.h"
#include "support/fake_program.h"
#include "support/log_capture.h"
#include "support/loopback_http_server.h"
#include "support/qt_printers.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tolva {
namespace {

using test::CapturingAudioOutput;
using test::FakeProgram;
using test::LoopbackHttpServer;
using test::ScriptedResponse;
using testing::HasSubstr;
using testing::Not;

// An upper bound and not a delay: the waits end as soon as their event arrives, so only a hang or
// a failure costs the full 30 seconds.
constexpr int kWaitMs = 30'000;
const QString kAccount = QStringLiteral("elevenlabs-api-key");
// Long enough that a log line holding any part of it would be noticed.
const QString kApiKey = QStringLiteral("xi-test-key-5be1f0c7a9d3");
const QString kVoice = QStringLiteral("voice1");

// The count is of pieces, so it equals the number of characters only when the piece is a single
// one, such as "x".
QString repeated(const char* piece, qsizetype times) {
    return QString::fromUtf8(piece).repeated(times);
}

// sox's measure of a mono 16-bit sound.
struct SoundStatistics {
    // These start at zero, a value that the lower bounds in the real synthesizer test reject.
    double seconds = 0;
    double rmsAmplitude = 0;
};

// The samples are written without a header, so sox has to be told rate, encoding, width and
// channel count on the command line. The null output discards the sound, and only the report of
// the stat effect is kept.
SoundStatistics measure(const PcmSound& sound, const QString& folder) {
    const QString path = folder + QStringLiteral("/sound.raw");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(sound.samples);
    file.close();
    QProcess sox;
    sox.start(QStringLiteral("sox"), {QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-r"),
                                      QString::number(sound.format.sampleRate), QStringLiteral("-e"),
                                      QStringLiteral("signed"), QStringLiteral("-b"), QStringLiteral("16"),
                                      QStringLiteral("-c"), QString::number(sound.format.channelCount), path,
                                      QStringLiteral("-n"), QStringLiteral("stat")});
    EXPECT_TRUE(sox.waitForFinished(kWaitMs));
    // The stat effect prints its report on standard error, so standard output would be empty here.
    const QString report = QString::fromUtf8(sox.readAllStandardError());
    // The label is a piece of a regular expression, hence the escaped parentheses at the call. A
    // report line "Length (seconds):  0.9" gives 0.9, and a line that is absent gives an empty
    // capture, which converts to 0.
    auto number = [&report](const char* label) {
        const QRegularExpression line(QString::fromLatin1(label) + QStringLiteral(":\\s+([-0-9.e]+)"));
        return line.match(report).captured(1).toDouble();
    };
    // sox pads its labels with a varying run of spaces, so the second label matches any white
    // space between its words.
    return {number("Length \\(seconds\\)"), number("RMS\\s+amplitude")};
}

// Starts with speech turned on and no cloud voice, so a test that changes nothing speaks through
// espeak-ng.
class SpeechOutputServiceTest : public testing::Test {
protected:
    SpeechOutputServiceTest()
        : config_(folder_.filePath(QStringLiteral("brain.json"))), keychain_(backend_),
          defaults_(folder_.filePath(QStringLiteral("defaults.json"))),
          service_({config_, keychain_, defaults_, audio_}) {
        // The service already exists when this is saved, so the tests depend on it noticing
        // settings that change after its construction.
        BrainConfig config;
        config.ttsEnabled = true;
        configure(config);
    }

    // A fatal assertion cannot stand directly in a constructor, so this void helper carries it. On
    // failure it leaves only this function, and the caller goes on with the old settings.
    void configure(const BrainConfig& config) { ASSERT_TRUE(config_.save(config)); }

    // Sets everything the cloud path needs: the switch and voice, a stored key, the server's
    // address as host, and leave to use plain HTTP on loopback. It begins from the current
    // settings so that speech stays enabled.
    void useCloudVoice(const LoopbackHttpServer& server, const QString& voice = kVoice) {
        BrainConfig config = config_.current();
        config.useElevenLabs = true;
        config.elevenLabsVoiceId = voice;
        configure(config);
        keychain_.set(kAccount, kApiKey);
        defaults_.set(ElevenLabsTTSProvider::kHostKey, server.url().toString());
        service_.cloudVoice().setAllowsLoopbackHttp(true);
    }

    // Speaks `text` and waits until the speaker is quiet again.
    void speakToTheEnd(const QString& text) {
        // The spy is attached before speaking because the first change can be signalled inside
        // speak() itself.
        QSignalSpy changes(&service_, &SpeechOutput::isSpeakingChanged);
        service_.speak(text);
        // Speech that is already over, or that never began, would send no further signal, and
        // waiting for one would run to the time limit.
        if (service_.isSpeaking()) {
            // A wait sees only signals that arrive while it runs, so the state is read again in
            // case the speech ended without one being seen.
            ASSERT_TRUE(changes.wait(kWaitMs) || !service_.isSpeaking());
            while (service_.isSpeaking()) {
                ASSERT_TRUE(changes.wait(kWaitMs));
            }
        }
    }

    // The body is the shell script the fake runs. The default succeeds at once and writes no
    // audio, so tests using it look at what the program was given and not at what was played.
    static std::unique_ptr<FakeProgram> fakeSynthesizer(const QString& body = QStringLiteral("exit 0")) {
        return std::make_unique<FakeProgram>(QStringLiteral("espeak-ng"), body,
                                             FakeProgram::Options{.recordStandardInput = true});
    }

    // The order of these members matters. The folder comes first because the settings paths are
    // built from it, and the service comes last, so it is built after the stores and output handed
    // to it and destroyed before them.
    QTemporaryDir folder_;
    BrainConfigStore config_;
    InMemoryKeychain backend_;
    KeychainStorage keychain_;
    UserDefaults defaults_;
    CapturingAudioOutput audio_;
    SpeechOutputService service_;
};

TEST_F(SpeechOutputServiceTest, SpeaksTheCleanedTextOnTheSynthesizersStandardInput) {
    const auto synthesizer = fakeSynthesizer();
    struct Case {
        const char* name;
        QString message;
        QString spoken;
    };
    // Each of these is one character to a reader but several code units: the family is three emoji
    // and two joiners, 8 units in all, and the thumb with its skin tone is 4.
    const QString family = QStringLiteral("\U0001F469\u200D\U0001F469\u200D\U0001F467");
    const QString thumb = QStringLiteral("\U0001F44D\U0001F3FD");
    // The limit of 4000 counts whole characters, not code units: 3999 x's and the family make 4000
    // characters in 4007 units, and only the "b" is dropped. In the last case the x's and the
    // space take 3986 places, which leaves 14 for "[REDACTED_EMAI", so the redaction has to run
    // before the cut.
    const std::vector<Case> cases{
        {"only a fenced block", "```swift\nlet x = 1\n```", "(code block)"},
        {"text around a fence", "Run\n```\nmake\n```\nthen", "Run (code block) then"},
        {"an unclosed fence is read as text", "```sh\nls -la", "sh ls -la"},
        {"markup characters go", "# Title\n> **bold** _it_ `x` a|b", "Title bold it x ab"},
        {"white space runs become one space", "  one\n\n\ttwo   three \r\n", "one two three"},
        {"4001 characters: an emoji sequence as the 4000th stays whole", repeated("x", 3999) + family + "b",
         repeated("x", 3999) + family},
        {"4001 characters: an emoji sequence as the 4001st goes whole", repeated("x", 4000) + thumb,
         repeated("x", 4000)},
        {"the conscience redacts an e-mail address", "Mail jane.doe@example.com now",
         "Mail [REDACTED_EMAIL] now"},
        // Cut first, "jane.doe@exam" would be spoken: no longer an address to the rule.
        {"a secret across the cut is redacted whole", repeated("x", 3985) + " jane.doe@example.com",
         repeated("x", 3985) + " [REDACTED_EMAI"},
    };
    for (const Case& each : cases) {
        // The fake keeps its record across the whole loop, so each case is measured from the count
        // before it. This catches a message spoken twice as well as one not spoken.
        const qsizetype before = synthesizer->invocations().size();
        speakToTheEnd(each.message);
        const auto runs = synthesizer->invocations();
        ASSERT_EQ(runs.size(), before + 1) << each.name;
        EXPECT_EQ(QString::fromUtf8(runs.last().standardInput.value_or(QByteArray())), each.spoken)
            << each.name;
        // The text must travel on standard input only; as an argument, a message beginning with a
        // dash could be taken for an option.
        EXPECT_EQ(runs.last().arguments, (QStringList{"--stdin", "--stdout"})) << each.name;
    }
}

TEST_F(SpeechOutputServiceTest, WithoutTheConscienceTheTextIsSpokenAsWritten) {
    const auto synthesizer = fakeSynthesizer();
    // The same sentence is redacted in the test above, so this one setting accounts for the
    // difference. It holds no markup, so nothing here tells whether cleaning still runs.
    BrainConfig config = config_.current();
    config.conscienceEnabled = false;
    configure(config);
    speakToTheEnd(QStringLiteral("Mail jane.doe@example.com now"));
    ASSERT_EQ(synthesizer->invocations().size(), 1);
    EXPECT_EQ(synthesizer->invocations().first().standardInput, QByteArray("Mail jane.doe@example.com now"));
}

TEST_F(SpeechOutputServiceTest, SpeechOffOrATextThatCleansToNothingLeavesTheCurrentSpeech) {
    // The long sleep keeps the first speech running while the later calls arrive. Nobody waits it
    // out, since stop() ends the speech.
    const auto synthesizer = fakeSynthesizer(QStringLiteral("sleep 30"));
    QSignalSpy changes(&service_, &SpeechOutput::isSpeakingChanged);
    service_.speak(QStringLiteral("a long message"));
    ASSERT_TRUE(service_.isSpeaking());
    // Only markup characters and spaces, so nothing is left to say after cleaning, and the running
    // speech must not be cut off for it.
    service_.speak(QStringLiteral("** __ ##"));
    EXPECT_TRUE(service_.isSpeaking());
    BrainConfig config = config_.current();
    config.ttsEnabled = false;
    configure(config);
    service_.speak(QStringLiteral("something else"));
    EXPECT_TRUE(service_.isSpeaking());
    // One signal so far, for the start: neither ignored call may announce an end or a second
    // beginning.
    EXPECT_EQ(changes.size(), 1);
    service_.stop();
    // Read without running the event loop, so stop() has to change the state before it returns.
    EXPECT_FALSE(service_.isSpeaking());
    EXPECT_EQ(changes.size(), 2);
}

TEST_F(SpeechOutputServiceTest, AVoiceThatIsNotInstalledLeavesTheDefaultVoice) {
    // As espeak-ng answers a voice it does not know.
    const auto synthesizer = fakeSynthesizer(QStringLiteral("case \"$1\" in -v*) exit 1;; esac\nexit 0"));
    BrainConfig config = config_.current();
    // The name begins with dashes on purpose. Joined to -v in a single argument it stays a voice
    // name, whereas as a separate argument it could be read as an option.
    config.voiceIdentifier = QStringLiteral("--no-such-voice");
    configure(config);
    speakToTheEnd(QStringLiteral("hello"));
    const auto runs = synthesizer->invocations();
    // The first run fails on the -v argument, and the second leaves the voice out and must receive
    // the text again, since the first process had its own standard input.
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(runs[0].arguments, (QStringList{"-v--no-such-voice", "--stdin", "--stdout"}));
    EXPECT_EQ(runs[1].arguments, (QStringList{"--stdin", "--stdout"}));
    EXPECT_EQ(runs[1].standardInput, QByteArray("hello"));
}

TEST_F(SpeechOutputServiceTest, AMissingSynthesizerIsLoggedAndEndsTheSpeech) {
    test::LogCapture log;
    // The override sits in an object that other tests also use, so it is removed before the
    // checks. A failed assertion inside speakToTheEnd() returns only from that helper, so the
    // removal is still reached.
    ProgramPaths::shared().setOverride(QStringLiteral("espeak-ng"),
                                       folder_.filePath(QStringLiteral("absent")));
    speakToTheEnd(QStringLiteral("hello"));
    ProgramPaths::shared().removeOverride(QStringLiteral("espeak-ng"));
    EXPECT_FALSE(service_.isSpeaking());
    EXPECT_THAT(log.text("com.tolva.app.brain"), HasSubstr("espeak-ng"));
    EXPECT_TRUE(audio_.played.isEmpty());
}

TEST_F(SpeechOutputServiceTest, RealSynthesizerSpeaksIntoTheAudioOutput) {
    // No fake is installed here, so this test needs the real program on the machine and stops
    // early with a clear message without it.
    ASSERT_TRUE(ProgramPaths::shared().resolve(QStringLiteral("espeak-ng"))) << "espeak-ng is not installed";
    QSignalSpy changes(&service_, &SpeechOutput::isSpeakingChanged);
    speakToTheEnd(QStringLiteral("hello world"));
    ASSERT_EQ(changes.size(), 2);
    EXPECT_EQ(changes[0][0].toBool(), true);
    EXPECT_EQ(changes[1][0].toBool(), false);
    // Fatal, because taking the first element of an empty list is not allowed.
    ASSERT_EQ(audio_.played.size(), 1);
    const PcmSound& sound = audio_.played.first();
    // measure() describes the bytes to sox as signed 16-bit, so its figures mean something only if
    // this holds.
    EXPECT_EQ(sound.format.sample, PcmFormat::Sample::Int16);
    const SoundStatistics statistics = measure(sound, folder_.path());
    // The length rules out a sound cut short, and the amplitude rules out one of the right length
    // that is silent.
    EXPECT_GT(statistics.seconds, 0.5);
    EXPECT_GT(statistics.rmsAmplitude, 0.01);
}

TEST_F(SpeechOutputServiceTest, CloudFailuresFallBackToTheSystemVoiceWithTheSameText) {
    const auto synthesizer = fakeSynthesizer();
    LoopbackHttpServer server;
    useCloudVoice(server);
    test::LogCapture log;
    struct Case {
        const char* name;
        ScriptedResponse response;
        const char* logged;
    };
    // One failure is an HTTP error and the other a success without content, which would otherwise
    // pass as a finished but silent speech.
    const std::vector<Case> cases{
        {"unauthorized", ScriptedResponse::json(401, R"({"detail":"invalid key"})"), "badResponse(401)"},
        {"empty audio", ScriptedResponse::text(200, {}, "audio/mpeg"), "emptyAudio"},
    };
    for (const Case& each : cases) {
        server.enqueue(QStringLiteral("POST"), QStringLiteral("/v1/text-to-speech/voice1"), each.response);
        const qsizetype before = synthesizer->invocations().size();
        speakToTheEnd(QStringLiteral("Read **this** to me@example.com"));
        ASSERT_EQ(synthesizer->invocations().size(), before + 1) << each.name;
        // The fallback speaks the same cleaned and redacted text that the request carried, not the
        // raw message.
        EXPECT_EQ(synthesizer->invocations().last().standardInput,
                  QByteArray("Read this to [REDACTED_EMAIL]"))
            << each.name;
        // The reason differs from case to case, so a line logged by an earlier case cannot satisfy
        // a later one.
        EXPECT_THAT(log.text("com.tolva.app.brain"),
                    HasSubstr(std::string("ElevenLabs TTS failed, using native voice: ") + each.logged))
            << each.name;
    }
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    const test::RecordedRequest& request = requests.first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("xi-api-key"), kApiKey.toUtf8());
    EXPECT_EQ(request.header("Accept"), "audio/mpeg");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    EXPECT_EQ(body.value("text").toString(), "Read this to [REDACTED_EMAIL]");
    EXPECT_EQ(body.value("model_id").toString(), "eleven_turbo_v2_5");
    EXPECT_EQ(body.value("voice_settings").toObject().value("stability").toDouble(), 0.5);
    EXPECT_EQ(body.value("voice_settings").toObject().value("similarity_boost").toDouble(), 0.75);
    // The whole log is searched, not one category, because the key must not turn up anywhere in
    // it.
    EXPECT_THAT(log.text(), Not(HasSubstr(kApiKey.toStdString())));
}

TEST_F(SpeechOutputServiceTest, WithoutAStoredKeyTheSystemVoiceSpeaksAndNothingIsSent) {
    const auto synthesizer = fakeSynthesizer();
    LoopbackHttpServer server;
    useCloudVoice(server);
    // Covers both an absent entry and one that holds an empty text; either must count as having no
    // key.
    for (const std::optional<QString>& stored : {std::optional<QString>(), std::optional(QString())}) {
        // useCloudVoice() stored a key, and without this removal the first round would send a
        // request with it.
        keychain_.remove(kAccount);
        if (stored) {
            keychain_.set(kAccount, *stored);
        }
        speakToTheEnd(QStringLiteral("hello"));
    }
    EXPECT_EQ(synthesizer->invocations().size(), 2);
    EXPECT_TRUE(server.requests().isEmpty());
}

// Makes a mono sine tone from sox's null input, so no sound file has to be kept with the tests. It
// needs a sox that can write MP3.
QByteArray makeMp3(const QString& folder, double seconds) {
    const QString path = folder + QStringLiteral("/tone.mp3");
    QProcess sox;
    sox.start(QStringLiteral("sox"),
              {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("22050"), QStringLiteral("-c"),
               QStringLiteral("1"), path, QStringLiteral("synth"), QString::number(seconds),
               QStringLiteral("sine"), QStringLiteral("440")});
    EXPECT_TRUE(sox.waitForFinished(kWaitMs));
    // Finishing is not succeeding: a sox without MP3 support also finishes, and its own message is
    // shown here.
    EXPECT_EQ(sox.exitCode(), 0) << sox.readAllStandardError().toStdString();
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

TEST_F(SpeechOutputServiceTest, CloudAudioPlaysThroughTheAudioOutputForItsLength) {
    const auto synthesizer = fakeSynthesizer();
    LoopbackHttpServer server;
    useCloudVoice(server);
    server.enqueue(QStringLiteral("POST"), QStringLiteral("/v1/text-to-speech/voice1"),
                   ScriptedResponse::text(200, makeMp3(folder_.path(), 1.5), "audio/mpeg"));
    QSignalSpy changes(&service_, &SpeechOutput::isSpeakingChanged);
    speakToTheEnd(QStringLiteral("hello"));
    ASSERT_EQ(audio_.played.size(), 1);
    const PcmSound& sound = audio_.played.first();
    // Dividing frames by the sound's own rate gives its length whatever rate the decoder chose. An
    // MP3 frame at 22050 Hz holds 576 samples, about 26 ms, so the tolerance of 0.1 s covers a few
    // of them.
    const double seconds = double(sound.frameCount()) / sound.format.sampleRate;
    // The encoder pads a frame or so at either end.
    EXPECT_NEAR(seconds, 1.5, 0.1);
    // A successful cloud reply must not be spoken a second time by the local voice.
    EXPECT_TRUE(synthesizer->invocations().isEmpty());
    EXPECT_FALSE(service_.isSpeaking());
    EXPECT_EQ(changes.size(), 2);
}

TEST_F(SpeechOutputServiceTest, StopDuringTheRequestAbortsItAndNothingPlaysLater) {
    const auto synthesizer = fakeSynthesizer();
    LoopbackHttpServer server;
    useCloudVoice(server);
    server.enqueue(QStringLiteral("POST"), QStringLiteral("/v1/text-to-speech/voice1"),
                   ScriptedResponse::text(200, makeMp3(folder_.path(), 0.5), "audio/mpeg").stallAfter(0));
    service_.speak(QStringLiteral("hello"));
    EXPECT_TRUE(service_.isSpeaking());
    // Waits until the request has reached the server, so that stop() meets a request under way and
    // not one still to be sent.
    ASSERT_TRUE(server.waitForRequests(1, kWaitMs));
    service_.stop();
    EXPECT_FALSE(service_.isSpeaking());
    // The closed connection proves that the request itself was aborted, not just that its result
    // was ignored.
    ASSERT_TRUE(server.waitForClientClose(0, kWaitMs));
    // The held reply is let go only after the abort, and one pass of the event loop gives anything
    // late the chance to show itself.
    server.releaseStalls();
    QCoreApplication::processEvents();
    EXPECT_TRUE(audio_.played.isEmpty());
    // A stop is not a failure, so it must not start the fallback voice.
    EXPECT_TRUE(synthesizer->invocations().isEmpty());
    EXPECT_FALSE(service_.isSpeaking());
}

TEST_F(SpeechOutputServiceTest, ARedirectToAnotherOriginGetsNoKeyAndFallsBack) {
    const auto synthesizer = fakeSynthesizer();
    LoopbackHttpServer server;
    LoopbackHttpServer elsewhere;
    useCloudVoice(server);
    // Status 307 keeps method and body, so a client that followed it would repeat the whole POST.
    // The two servers differ in port, which makes them different origins.
    server.enqueue(QStringLiteral("POST"), QStringLiteral("/v1/text-to-speech/voice1"),
                   ScriptedResponse::text(307, {}).withHeader(
                       "Location", elsewhere.url(QStringLiteral("/v1/text-to-speech/voice1")).toEncoded()));
    // The second server would answer with playable audio, so following the redirect would show up
    // as a played sound as well as a request.
    elsewhere.setDefaultResponse(ScriptedResponse::text(200, makeMp3(folder_.path(), 0.5), "audio/mpeg"));
    test::LogCapture log;
    speakToTheEnd(QStringLiteral("hello"));
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(elsewhere.requests().isEmpty());
    EXPECT_EQ(synthesizer->invocations().size(), 1);
    EXPECT_TRUE(audio_.played.isEmpty());
    EXPECT_THAT(log.text("com.tolva.app.brain"), HasSubstr("ElevenLabs TTS failed, using native voice"));
    EXPECT_THAT(log.text(), Not(HasSubstr(kApiKey.toStdString())));
}

TEST_F(SpeechOutputServiceTest, TheVoiceIsOnePathSegmentOfTheConfiguredOrigin) {
    const auto synthesizer = fakeSynthesizer();
    LoopbackHttpServer server;
    // Holds the characters that would change the address if left alone: slashes make new segments,
    // "?" starts a query and "#" a fragment.
    useCloudVoice(server, QStringLiteral("a/../b?c#d%2F"));
    server.setDefaultResponse(ScriptedResponse::json(404, "{}"));
    speakToTheEnd(QStringLiteral("hello"));
    ASSERT_EQ(server.requests().size(), 1);
    // A "%" already in the name is encoded too, so "%2F" becomes "%252F" and decodes back to the
    // very text that was configured.
    EXPECT_EQ(server.requests().first().target, "/v1/text-to-speech/a%2F..%2Fb%3Fc%23d%252F");
}

TEST(ElevenLabsEndpointTest, OnlyHttpsOrAnAllowedLoopbackHttpOriginFormsAnAddress) {
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.json")));
    ElevenLabsTTSProvider provider(defaults);
    struct Case {
        QString host;
        QString voice;
        bool allowLoopback;
        QString expected; // empty: no address
    };
    // A configured host gives only scheme, name and port; its path and query are dropped. The
    // loopback permission does not extend to plain HTTP on other hosts. The voice ".." is refused
    // because percent-encoding leaves dots alone, so it would still mean the parent folder.
    const std::vector<Case> cases{
        {{}, "v1", false, "https://api.elevenlabs.io/v1/text-to-speech/v1"},
        {"https://tts.example:8443/ignored/path?q=1", "v1", false,
         "https://tts.example:8443/v1/text-to-speech/v1"},
        {"http://tts.example", "v1", false, {}},
        {"http://tts.example", "v1", true, {}},
        {"http://127.0.0.1:9", "v1", false, {}},
        {"http://127.0.0.1:9", "v1", true, "http://127.0.0.1:9/v1/text-to-speech/v1"},
        {"ftp://tts.example", "v1", true, {}},
        {"https://tts.example", "", false, {}},
        {"https://tts.example", "..", false, {}},
    };
    for (const Case& each : cases) {
        // An empty host in the table means no setting at all, which is how the built-in address
        // gets tested.
        if (each.host.isEmpty()) {
            defaults.remove(ElevenLabsTTSProvider::kHostKey);
        } else {
            defaults.set(ElevenLabsTTSProvider::kHostKey, each.host);
        }
        provider.setAllowsLoopbackHttp(each.allowLoopback);
        const auto url = provider.endpoint(each.voice);
        if (each.expected.isEmpty()) {
            // Fatal, because the error may be read only when there is no address; the other branch
            // guards its value in the same way.
            ASSERT_FALSE(url) << each.host.toStdString();
            EXPECT_EQ(url.error().status, -1);
        } else {
            ASSERT_TRUE(url) << each.host.toStdString();
            EXPECT_EQ(url->toString(QUrl::FullyEncoded), each.expected);
        }
    }
}

} // namespace
} // namespace tolva
