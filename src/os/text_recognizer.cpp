/*
 * Forwards image reads to an engine held in an optional module and joins the lines it returns into
 * capped text. Each call that needs the engine asks for the module's interface first, so a missing
 * engine comes back as no result, an empty list or false.
 */
#include "os/text_recognizer.h"

#include "os/optional_module.h"
#include "os/text_recognition/text_recognition_module.h"

namespace tolva::TextRecognizer {

namespace {

// The engine is loaded with its module at the first read, not with the program.
const TextRecognitionModule* engine() {
    return OptionalModule::interfaceOf<TextRecognitionModule>(TextRecognitionModule::kFileName);
}

} // namespace

std::optional<QList<RecognizedLine>> recognizeLines(const QImage& image) {
    return recognizeLines(image, QStringLiteral("eng"));
}

std::optional<QList<RecognizedLine>> recognizeLines(const QImage& image, const QString& languages) {
    const TextRecognitionModule* recognizer = engine();
    return recognizer ? recognizer->recognizeLines(image, languages) : std::nullopt;
}

QStringList installedLanguages() {
    const TextRecognitionModule* recognizer = engine();
    return recognizer ? recognizer->installedLanguages() : QStringList();
}

bool engineLoads() {
    return engine() != nullptr;
}

QString joinLines(const QList<RecognizedLine>& lines, qsizetype maxChars) {
    QString text;
    for (const RecognizedLine& line : lines) {
        // The limit is checked before a line is added, so the last one may overshoot: with a limit
        // of 5, "abc" and "de" collect 7 characters, and the final cut leaves "abc", a line feed
        // and "d".
        if (text.size() >= maxChars) {
            break;
        }
        text += line.text;
        text += u'\n';
    }
    return text.left(std::max<qsizetype>(maxChars, 0));
}

QString recognizeText(const QImage& image, qsizetype maxChars) {
    return joinLines(recognizeLines(image).value_or(QList<RecognizedLine>{}), maxChars);
}

} // namespace tolva::TextRecognizer
