#pragma once

#include "os/text_recognizer.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tolva {

// What the text recognition module gives (an optional module, os/optional_module.h):
// the OCR engine's reading, which links the engine's large library. Any thread,
// each read on the calling thread alone.
class TextRecognitionModule {
public:
    static constexpr const char* kFileName = "libtolva_text_recognition.so";

    virtual ~TextRecognitionModule() = default;
    // The engine's names of the installed languages, sorted.
    virtual QStringList installedLanguages() const = 0;
    // As TextRecognizer::recognizeLines.
    virtual std::optional<QList<RecognizedLine>> recognizeLines(const QImage& image,
                                                                const QString& languages) const = 0;
};

} // namespace tolva
