#pragma once

#include "platform/multimedia/multimedia_module.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class QThread;

namespace tolva {

namespace detail {
class DictationDecoder;
}

// US English speech to text with pocketsphinx's stock model. Decoding runs on a
// worker thread of the recognizer's own; results come back on the thread that
// made it. The speech is cut into utterances at its pauses, and the text is the
// utterances' best hypotheses joined by spaces.
class DictationRecognizer final : public QObject {
    Q_OBJECT

public:
    explicit DictationRecognizer(QObject* parent = nullptr);
    ~DictationRecognizer() override;

    // Whether the acoustic model, the language model and the dictionary are installed.
    static bool isInstalled();
    // What feed() takes: 16 kHz mono signed 16-bit samples.
    static PcmFormat inputFormat();

    // Starts a new transcription, abandoning one that is running.
    void begin();
    void feed(const QByteArray& samples);
    // Decodes what is left; `finished` brings the whole text.
    void end();
    // Abandons the running transcription: nothing more is reported for it.
    void cancel();

Q_SIGNALS:
    // The text so far, the utterance being spoken included.
    void textChanged(const QString& text);
    void finished(const QString& text);
    // The model could not be loaded.
    void failed(const QString& message);

private:
    QThread* thread_;
    detail::DictationDecoder* decoder_ = nullptr;
    quint64 session_ = 0;
};

} // namespace tolva
