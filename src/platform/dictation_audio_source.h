#pragma once

#include "platform/multimedia/multimedia_module.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace tolva {

// Where dictation's sound comes from: 16 kHz mono signed 16-bit samples.
class DictationAudioSource : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Starts delivering `samples`; on failure the reason, in the user's words.
    virtual std::optional<QString> start() = 0;
    // Delivers nothing more; safe when nothing runs.
    virtual void stop() = 0;

Q_SIGNALS:
    void samples(const QByteArray& pcm);
    // The source has nothing more to give (a file read to its end).
    void ended();
};

// The desktop's default audio input, through the multimedia module, which is
// loaded at the first start.
class MicrophoneAudioSource final : public DictationAudioSource {
    Q_OBJECT

public:
    explicit MicrophoneAudioSource(MultimediaModule::Loader module = MultimediaModule::loaded,
                                   QObject* parent = nullptr);
    ~MicrophoneAudioSource() override;

    std::optional<QString> start() override;
    void stop() override;

private:
    MultimediaModule::Loader module_;
    std::unique_ptr<MultimediaTask> recording_;
};

// A WAV file at 16 kHz mono 16-bit, delivered in blocks from the event loop as
// if it were being recorded, then `ended`.
class FileAudioSource final : public DictationAudioSource {
    Q_OBJECT

public:
    explicit FileAudioSource(QString path, QObject* parent = nullptr);

    std::optional<QString> start() override;
    void stop() override;

private:
    void deliverNext();

    QString path_;
    QByteArray samples_;
    qsizetype position_ = 0;
    quint64 run_ = 0;
};

} // namespace tolva
