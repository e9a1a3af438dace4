#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tolva {

// One line of text read from an image, with the recognizer's confidence in it
// (0 to 1).
struct RecognizedLine {
    QString text;
    double confidence = 0;

    bool operator==(const RecognizedLine&) const = default;
};

// Reads the text on an image with the local OCR engine (English unless told
// otherwise), with the layout analysis and resolution its command line uses on
// a PNG of the image. Any thread, each read on the calling thread alone; a
// language set's engine is loaded at its first read and kept for the process.
namespace TextRecognizer {

// The lines in reading order, blank ones left out; none when the engine or its
// English model cannot be loaded.
std::optional<QList<RecognizedLine>> recognizeLines(const QImage& image);
// The same in the engine's languages `languages` ("eng", "eng+deu"); none when
// one of them cannot be loaded.
std::optional<QList<RecognizedLine>> recognizeLines(const QImage& image, const QString& languages);

// The engine's names of the installed languages, sorted.
QStringList installedLanguages();
// Whether the engine itself can be loaded (its module, os/optional_module.h),
// whatever models are installed.
bool engineLoads();

// Each line followed by a line feed, collected until there are `maxChars`
// characters and cut there; empty when nothing could be read.
QString recognizeText(const QImage& image, qsizetype maxChars);

// The joining rule of recognizeText, for lines read elsewhere.
QString joinLines(const QList<RecognizedLine>& lines, qsizetype maxChars);

} // namespace TextRecognizer

} // namespace tolva
