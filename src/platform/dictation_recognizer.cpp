/*
 * Turns a stream of 16-bit samples into text on a worker thread, so decoding does not hold up the
 * thread that feeds it. The public methods only post calls to the decoder object living on that
 * thread, and its reports are posted back and emitted as signals. A session number travels with
 * each call and each report; both sides compare it with their own, which discards work and results
 * of a transcription that is no longer current. A transcription runs begin(), feed() any number of
 * times, then end() or cancel().
 */
#include "platform/dictation_recognizer.h"

#include "os/optional_module.h"
#include "platform/speech_recognition/speech_decoder_module.h"

#include <QFileInfo>
#include <QStringList>
#include <QThread>
#include <cstdint>
#include <functional>
#include <memory>

namespace tolva {

namespace {

QString modelPath(const char* relative) {
    return QStringLiteral(TOLVA_POCKETSPHINX_MODEL_DIR "/") + QString::fromLatin1(relative);
}

constexpr const char* kAcousticModel = "en-us/en-us";
constexpr const char* kLanguageModel = "en-us/en-us.lm.bin";
constexpr const char* kDictionary = "en-us/cmudict-en-us.dict";
// The decoder judges speech and silence per block of this many samples.
constexpr qsizetype kBlockSamples = 2048;

} // namespace

namespace detail {

// Lives on the recognizer's worker thread; every call arrives queued there.
// Results go back as calls queued to the recognizer's thread.
class DictationDecoder final : public QObject {
public:
    using Report = std::function<void(quint64 session, const QString& text)>;

    DictationDecoder(QObject* receiver, Report textChanged, Report finished, Report failed)
        : receiver_(receiver), textChanged_(std::move(textChanged)), finished_(std::move(finished)),
          failed_(std::move(failed)) {}

    void begin(quint64 session) {
        session_ = session;
        pending_.clear();
        utterances_.clear();
        inUtterance_ = false;
        // Without a decoder running_ stays false, so the feed() and end() calls that follow do
        // nothing and `failed` is the only report.
        if (!ensureLoaded()) {
            return;
        }
        decoder_->startUtterance();
        running_ = true;
    }

    // Gathers bytes until whole blocks of 2048 samples, 4096 bytes, are there. Given 3000 bytes
    // twice, it holds the first lot, then decodes one block out of 6000 and keeps 1904 bytes for
    // the next call. However many blocks one call decodes, the text is reported at most once.
    void feed(quint64 session, const QByteArray& samples) {
        if (session != session_ || !running_) {
            return;
        }
        pending_.append(samples);
        const qsizetype blockBytes = kBlockSamples * qsizetype(sizeof(std::int16_t));
        bool changed = false;
        qsizetype at = 0;
        for (; at + blockBytes <= pending_.size(); at += blockBytes) {
            changed |= process(pending_.constData() + at, kBlockSamples);
        }
        pending_.remove(0, at);
        if (changed) {
            report(textChanged_, currentText());
        }
    }

    void end(quint64 session) {
        if (session != session_ || !running_) {
            return;
        }
        running_ = false;
        if (!pending_.isEmpty()) {
            // What remains is shorter than a block, because feed() takes out the whole ones. The
            // division drops a single trailing byte that is only half a sample.
            process(pending_.constData(), pending_.size() / qsizetype(sizeof(std::int16_t)));
            pending_.clear();
        }
        decoder_->endUtterance();
        // Speech that lasts up to the end has not met a pause, so process() has not stored it yet.
        if (inUtterance_) {
            keepHypothesis();
        }
        report(finished_, utterances_.join(QLatin1Char(' ')));
    }

    void cancel(quint64 session) {
        if (session == session_ && running_) {
            running_ = false;
            decoder_->endUtterance();
        }
    }

private:
    // Copies session_ when posting, so a begin() handled later cannot relabel the report. With
    // receiver_ as the context, Qt runs the call on that object's thread and drops it if the
    // object is destroyed first.
    void report(const Report& to, const QString& text) const {
        QMetaObject::invokeMethod(receiver_, [to, session = session_, text] { to(session, text); });
    }

    bool ensureLoaded() {
        // A loaded decoder is kept for later transcriptions; after a failure the pointer stays
        // null, so the next begin() tries again.
        if (decoder_) {
            return true;
        }
        // The recognition library is loaded with its module at the first transcription.
        if (const auto* decoders =
                OptionalModule::interfaceOf<SpeechDecoderModule>(SpeechDecoderModule::kFileName)) {
            decoder_ =
                decoders->load(modelPath(kAcousticModel), modelPath(kLanguageModel), modelPath(kDictionary));
        }
        if (!decoder_) {
            report(failed_, QStringLiteral("The English speech model could not be loaded."));
            return false;
        }
        return true;
    }

    // True when the text changed: a word was heard or an utterance ended.
    bool process(const char* bytes, qsizetype sampleCount) {
        SpeechDecoder& decoder = *decoder_;
        decoder.process(reinterpret_cast<const std::int16_t*>(bytes), std::size_t(sampleCount));
        const bool inSpeech = decoder.inSpeech();
        if (inSpeech && !inUtterance_) {
            inUtterance_ = true;
        }
        if (!inSpeech && inUtterance_) {
            // A pause closes the utterance. Its hypothesis has to be stored before the next
            // utterance starts, since from then on the decoder works on new speech.
            decoder.endUtterance();
            keepHypothesis();
            decoder.startUtterance();
            inUtterance_ = false;
            return true;
        }
        // Every block inside speech counts as a change, even if the words came out the same; the
        // hypotheses are not compared.
        return inUtterance_;
    }

    void keepHypothesis() {
        const QString text = decoder_->hypothesis().trimmed();
        if (!text.isEmpty()) {
            utterances_.append(text);
        }
    }

    QString currentText() {
        // Works on a copy, because the hypothesis of unfinished speech can still be revised; only
        // keepHypothesis() adds to the stored list.
        QStringList parts = utterances_;
        if (inUtterance_) {
            const QString text = decoder_->hypothesis().trimmed();
            if (!text.isEmpty()) {
                parts.append(text);
            }
        }
        return parts.join(QLatin1Char(' '));
    }

    QObject* receiver_;
    Report textChanged_;
    Report finished_;
    Report failed_;
    std::unique_ptr<SpeechDecoder> decoder_;
    quint64 session_ = 0;
    bool running_ = false;
    bool inUtterance_ = false;
    QByteArray pending_;
    QStringList utterances_;
};

} // namespace detail

DictationRecognizer::DictationRecognizer(QObject* parent) : QObject(parent), thread_(new QThread(this)) {
    // Each report is dropped when it belongs to a transcription begun or
    // cancelled since.
    auto current = [this](void (DictationRecognizer::*signal)(const QString&)) {
        return [this, signal](quint64 session, const QString& text) {
            if (session == session_) {
                Q_EMIT(this->*signal)(text);
            }
        };
    };
    // Created without a parent, because Qt does not move an object with a parent to another
    // thread. The thread's finished signal deletes it instead.
    decoder_ = new detail::DictationDecoder(this, current(&DictationRecognizer::textChanged),
                                            current(&DictationRecognizer::finished),
                                            current(&DictationRecognizer::failed));
    thread_->setObjectName(QStringLiteral("DictationRecognizer"));
    decoder_->moveToThread(thread_);
    connect(thread_, &QThread::finished, decoder_, &QObject::deleteLater);
    thread_->start();
}

DictationRecognizer::~DictationRecognizer() {
    thread_->quit();
    // Waits for a decoding call in progress, so the worker no longer posts to this object once it
    // is being torn down.
    thread_->wait();
}

bool DictationRecognizer::isInstalled() {
    return QFileInfo(modelPath(kAcousticModel)).isDir() && QFileInfo::exists(modelPath(kLanguageModel)) &&
           QFileInfo::exists(modelPath(kDictionary));
}

PcmFormat DictationRecognizer::inputFormat() {
    return {.sample = PcmFormat::Sample::Int16, .channelCount = 1, .sampleRate = 16'000};
}

void DictationRecognizer::begin() {
    const quint64 session = ++session_;
    QMetaObject::invokeMethod(decoder_, [decoder = decoder_, session] { decoder->begin(session); });
}

void DictationRecognizer::feed(const QByteArray& samples) {
    const quint64 session = session_;
    QMetaObject::invokeMethod(decoder_,
                              [decoder = decoder_, session, samples] { decoder->feed(session, samples); });
}

void DictationRecognizer::end() {
    const quint64 session = session_;
    QMetaObject::invokeMethod(decoder_, [decoder = decoder_, session] { decoder->end(session); });
}

void DictationRecognizer::cancel() {
    // The decoder gets the number it is running while session_ moves on, so reports already queued
    // are dropped too. With session_ at 3, cancel(3) is posted and session_ becomes 4; feed() and
    // end() then send 4, which the decoder ignores, until begin() makes it 5.
    const quint64 session = session_++;
    QMetaObject::invokeMethod(decoder_, [decoder = decoder_, session] { decoder->cancel(session); });
}

} // namespace tolva

#include "moc_dictation_recognizer.cpp"
