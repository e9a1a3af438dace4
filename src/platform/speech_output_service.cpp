/*
 * Turns message text into sound along one of two routes that meet at the audio output. speak()
 * cleans the text and ends what was running, then either waits for a key and sends the text to the
 * cloud voice, whose bytes playAudio() decodes, or pipes it through a synthesizer process whose
 * WAV output is read once it ends. Results arrive later, so a generation count drops an outdated
 * key read and a comparison with synthesizer_ drops an outdated process.
 */
#include "platform/speech_output_service.h"

#include "brain/brain_config.h"
#include "brain/eyes_privacy_filter.h"
#include "core/graphemes.h"
#include "core/keychain_storage.h"
#include "os/program_paths.h"
#include "os/tolva_logger.h"
#include "os/user_defaults.h"
#include "platform/audio_output.h"
#include "platform/eleven_labs_tts_provider.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>

namespace tolva {

namespace {

const QString kSynthesizer = QStringLiteral("espeak-ng");

// The order matters: fences are replaced while their backticks still exist, and white space is
// joined last because the earlier steps leave gaps. For example "# Run `ls`" loses its markup to
// become " Run ls", which is trimmed to "Run ls".
QString collapsed(const QString& text) {
    // The dot crosses line ends, and the lazy match stops at the nearest closing fence, so prose
    // between two blocks survives.
    static const QRegularExpression fencedBlock(QStringLiteral("(?s)```.*?```"));
    static const QRegularExpression markup(QStringLiteral("[`*_#>|]"));
    static const QRegularExpression whitespace(QStringLiteral("\\s+"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    QString result = text;
    result.replace(fencedBlock, QStringLiteral(" (code block) "));
    result.replace(markup, QString());
    result.replace(whitespace, QStringLiteral(" "));
    return result.trimmed();
}

} // namespace

SpeechOutputService::SpeechOutputService(Dependencies dependencies, QObject* parent)
    : SpeechOutput(parent), dependencies_(dependencies),
      cloudVoice_(new ElevenLabsTTSProvider(dependencies.defaults, this)) {
    connect(cloudVoice_, &ElevenLabsTTSProvider::synthesized, this, &SpeechOutputService::playAudio);
    connect(cloudVoice_, &ElevenLabsTTSProvider::failed, this,
            [this](const ElevenLabsTTSProvider::TTSError& error) { cloudFailed(error.description()); });
    // A sound handed to the output counts as being spoken until this signal comes or stop() is
    // called.
    connect(&dependencies_.audio, &AudioOutput::finished, this, [this] { setSpeaking(false); });
}

SpeechOutputService::~SpeechOutputService() {
    stop();
    // The audio output may outlive the speaker.
    disconnect(&dependencies_.audio, nullptr, this, nullptr);
    dependencies_.audio.stop();
}

SpeechOutputService& SpeechOutputService::shared() {
    static SpeechOutputService* const instance = [] {
        QCoreApplication* app = QCoreApplication::instance();
        Q_ASSERT_X(app, "SpeechOutputService", "needs the application object");
        auto* audio = new SystemAudioOutput();
        auto* service = new SpeechOutputService(
            {BrainConfigStore::shared(), KeychainStorage::shared(), UserDefaults::standard(), *audio});
        // As a child, the output is deleted after the service's destructor body has run, which
        // still uses it.
        audio->setParent(service);
        // Called directly, since no event loop can be relied on to deliver a queued call this
        // late.
        QObject::connect(
            app, &QObject::destroyed, service, [service] { delete service; }, Qt::DirectConnection);
        return service;
    }();
    return *instance;
}

QString SpeechOutputService::speakableText(const QString& text, bool redact) {
    QString result = collapsed(text);
    if (redact) {
        result = EyesPrivacyFilter().redact(result);
    }
    return Graphemes::prefix(result, kMaximumCharacters);
}

// A call that has nothing to say, or comes while reading aloud is off, returns before stop() and
// leaves the current speech running.
void SpeechOutputService::speak(const QString& text) {
    const BrainConfig config = dependencies_.config.current();
    if (!config.ttsEnabled) {
        return;
    }
    const QString cleaned = speakableText(text, config.conscienceEnabled);
    if (cleaned.isEmpty()) {
        return;
    }
    stop();
    if (config.useElevenLabs) {
        // Speaking from here on: the key is read first, then one voice or the other speaks.
        setSpeaking(true);
        // If the count was 7, stop() made it 8 and this request waits with 9; a later stop() makes
        // it 10, and the key read for 9 is dropped.
        speakWithCloudKey(cleaned, config, ++speakGeneration_);
        return;
    }
    speakNative(cleaned, config);
}

// Text and configuration are taken by value because the caller's locals are gone by the time the
// coroutine resumes.
QCoro::Task<> SpeechOutputService::speakWithCloudKey(QString text, BrainConfig config, quint64 generation) {
    // Kept in the coroutine's own frame, so it can be tested after the service is destroyed, and
    // has to be before any member is touched.
    const QPointer<SpeechOutputService> self(this);
    // The key is read on the keychain's worker; the voice speaks once it is in.
    const KeychainRead read = co_await dependencies_.keychain.read(config.elevenLabsKeychainKey);
    // A newer speak() or a stop() came meanwhile.
    if (!self || generation != speakGeneration_) {
        co_return;
    }
    if (read.secret && !read.secret->isEmpty()) {
        // Stored before the request starts, as the failure signal brings only an error and
        // cloudFailed() needs the text and settings.
        cloudText_ = text;
        cloudConfig_ = config;
        setSpeaking(true);
        cloudVoice_->synthesize(text, *read.secret, config.elevenLabsVoiceId, config.elevenLabsModelId);
        co_return;
    }
    speakNative(text, config);
}

void SpeechOutputService::stop() {
    ++speakGeneration_;
    cloudVoice_->cancel();
    if (QProcess* synthesizer = synthesizer_.data()) {
        // Cleared and disconnected before the kill; otherwise the finished handler would take the
        // killed process for a failed voice and start it again with the default one.
        synthesizer_.clear();
        synthesizer->disconnect(this);
        // Killed, it ends at once; waiting keeps no zombie and no late output.
        synthesizer->kill();
        // Blocks the calling thread for at most one second.
        synthesizer->waitForFinished(1000);
        delete synthesizer;
    }
    decoding_.reset();
    dependencies_.audio.stop();
    setSpeaking(false);
}

// Repeats the request with the text already cleaned and the settings it began with, even if they
// have changed since.
void SpeechOutputService::cloudFailed(const QString& description) {
    qCCritical(TolvaLogger::brain).noquote() << "ElevenLabs TTS failed, using native voice:" << description;
    speakNative(cloudText_, cloudConfig_);
}

void SpeechOutputService::speakNative(const QString& text, const BrainConfig& config) {
    const std::optional<QString> program = ProgramPaths::shared().resolve(kSynthesizer);
    if (!program) {
        qCCritical(TolvaLogger::brain) << "espeak-ng is not installed; nothing is read aloud";
        // The cloud route has already announced speaking, so it has to be taken back here.
        setSpeaking(false);
        return;
    }
    runSynthesizer(*program, text, config.voiceIdentifier, config);
}

// Runs at most twice for one text: a failure with a named voice starts a second run with an empty
// one, and a failure of that run is final.
void SpeechOutputService::runSynthesizer(const QString& program, const QString& text, const QString& voice,
                                         const BrainConfig& config) {
    auto* synthesizer = new QProcess(this);
    synthesizer_ = synthesizer;
    QStringList arguments{QStringLiteral("--stdin"), QStringLiteral("--stdout")};
    if (!voice.isEmpty()) {
        // Joined to its option, so a name cannot pose as another option.
        arguments.prepend(QStringLiteral("-v") + voice);
    }
    connect(synthesizer, &QProcess::finished, this,
            [this, synthesizer, program, text, voice, config](int exitCode, QProcess::ExitStatus status) {
                // Deleted later because the process is still emitting this signal.
                synthesizer->deleteLater();
                if (synthesizer != synthesizer_) {
                    return;
                }
                synthesizer_.clear();
                const QByteArray wav = synthesizer->readAllStandardOutput();
                if (status != QProcess::NormalExit || exitCode != 0) {
                    if (!voice.isEmpty()) {
                        // A voice that is not installed leaves the default one.
                        runSynthesizer(program, text, QString(), config);
                        return;
                    }
                    qCCritical(TolvaLogger::brain) << "espeak-ng failed with exit code" << exitCode;
                    setSpeaking(false);
                    return;
                }
                const std::optional<PcmSound> sound = decodeWav(wav);
                if (!sound) {
                    qCCritical(TolvaLogger::brain) << "espeak-ng wrote no sound that can be played";
                    setSpeaking(false);
                    return;
                }
                dependencies_.audio.play(*sound);
            });
    // Only a failed start is handled here, since finished is not emitted for it; a crash reaches
    // the handler above.
    connect(synthesizer, &QProcess::errorOccurred, this, [this, synthesizer](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart || synthesizer != synthesizer_) {
            return;
        }
        synthesizer_.clear();
        synthesizer->deleteLater();
        qCCritical(TolvaLogger::brain) << "espeak-ng could not be started:" << synthesizer->errorString();
        setSpeaking(false);
    });
    // Set before start(), so that a failure reported from within it has the last word.
    setSpeaking(true);
    synthesizer->start(program, arguments);
    synthesizer->write(text.toUtf8());
    // Closes once the buffered text is written, which gives the synthesizer its end of input.
    synthesizer->closeWriteChannel();
}

void SpeechOutputService::playAudio(const QByteArray& encoded) {
    const MultimediaModule* multimedia = dependencies_.multimedia();
    if (!multimedia) {
        qCCritical(TolvaLogger::brain).noquote()
            << "TTS audio playback failed:" << MultimediaModule::missing();
        setSpeaking(false);
        return;
    }
    // Speech is mono.
    const PcmFormat format{.sample = PcmFormat::Sample::Int16, .channelCount = 1, .sampleRate = 44'100};
    auto decoding =
        multimedia->decode(encoded, format, *this, [this](std::expected<PcmSound, QString> sound) {
            decoding_.reset();
            if (!sound) {
                qCCritical(TolvaLogger::brain).noquote() << "TTS audio playback failed:" << sound.error();
                setSpeaking(false);
                return;
            }
            if (sound->samples.isEmpty()) {
                qCCritical(TolvaLogger::brain).noquote()
                    << "TTS audio playback failed: the audio holds no sound";
                setSpeaking(false);
                return;
            }
            setSpeaking(true);
            dependencies_.audio.play(*sound);
        });
    // A decode that cannot begin is reported here, one that fails later through the callback.
    if (!decoding) {
        qCCritical(TolvaLogger::brain).noquote() << "TTS audio playback failed:" << decoding.error();
        setSpeaking(false);
        return;
    }
    decoding_ = std::move(*decoding);
}

// Repeated values emit nothing, so a second run with the default voice is not announced again. The
// field is set before the signal, so a listener asking isSpeaking() gets the new value.
void SpeechOutputService::setSpeaking(bool speaking) {
    if (speaking_ == speaking) {
        return;
    }
    speaking_ = speaking;
    Q_EMIT isSpeakingChanged(speaking);
}

} // namespace tolva

#include "moc_speech_output_service.cpp"
