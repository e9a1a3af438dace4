/*
 * Adapts the PocketSphinx C decoder to the SpeechDecoder interface and exports its factory as an
 * optional module. load() hands the caller a decoder it owns, which then takes samples between
 * startUtterance() and endUtterance().
 */
#include "os/optional_module.h"
#include "platform/speech_recognition/speech_decoder_module.h"

#include <QFile>
#include <pocketsphinx.h>

namespace tolva {

namespace {

struct DecoderDeleter {
    void operator()(ps_decoder_t* decoder) const { ps_free(decoder); }
};

class PocketsphinxDecoder final : public SpeechDecoder {
public:
    explicit PocketsphinxDecoder(ps_decoder_t* decoder) : decoder_(decoder) {}

    void startUtterance() override { ps_start_utt(decoder_.get()); }
    void process(const std::int16_t* samples, std::size_t count) override {
        // The first FALSE keeps the search running, the second says that these samples are a piece
        // of the utterance and not all of it.
        ps_process_raw(decoder_.get(), samples, count, FALSE, FALSE);
    }
    bool inSpeech() const override { return ps_get_in_speech(decoder_.get()) != 0; }
    void endUtterance() override { ps_end_utt(decoder_.get()); }
    QString hypothesis() const override {
        // The library owns this text and gives null when it has no hypothesis, which becomes an
        // empty string.
        const char* text = ps_get_hyp(decoder_.get(), nullptr);
        return text ? QString::fromUtf8(text) : QString();
    }

private:
    std::unique_ptr<ps_decoder_t, DecoderDeleter> decoder_;
};

class PocketsphinxDecoders final : public SpeechDecoderModule {
public:
    std::unique_ptr<SpeechDecoder> load(const QString& acousticModel, const QString& languageModel,
                                        const QString& dictionary) const override {
        // Named locals keep the bytes alive while the library reads the pointers.
        const QByteArray hmm = QFile::encodeName(acousticModel);
        const QByteArray lm = QFile::encodeName(languageModel);
        const QByteArray dict = QFile::encodeName(dictionary);
        // The library writes its progress to stderr unless given a log file.
        cmd_ln_t* config =
            cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-lm", lm.constData(), "-dict",
                        dict.constData(), "-logfn", "/dev/null", nullptr);
        if (!config) {
            return nullptr;
        }
        ps_decoder_t* decoder = ps_init(config);
        // The decoder holds its own reference, so ours is released whether or not ps_init()
        // succeeded.
        cmd_ln_free_r(config);
        return decoder ? std::make_unique<PocketsphinxDecoder>(decoder) : nullptr;
    }
};

} // namespace

} // namespace tolva

TOLVA_OPTIONAL_MODULE(tolva::PocketsphinxDecoders)
