#pragma once

#include <QObject>
#include <QString>

namespace tolva {

// What a chat row needs of read-aloud: speak a message's raw content, stop, and
// follow whether anything is being spoken. The service cleans the text itself.
class SpeechOutput : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual bool isSpeaking() const = 0;
    virtual void speak(const QString& text) = 0;
    virtual void stop() = 0;

    // Speaks nothing and is never speaking: for views made before a speaker exists.
    static SpeechOutput& none();

Q_SIGNALS:
    void isSpeakingChanged(bool speaking);
};

} // namespace tolva
