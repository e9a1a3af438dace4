#include "os/text_recognizer.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <dlfcn.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tolva::TextRecognizer {

namespace {

struct EngineDeleter {
    void operator()(tesseract::TessBaseAPI* engine) const {
        engine->End();
        delete engine;
    }
};
using Engine = std::unique_ptr<tesseract::TessBaseAPI, EngineDeleter>;

// The engine parallelises through the OpenMP runtime it links, whose spinning
// threads compete with everything else on a busy machine and make a read
// several times slower. No active parallel level keeps every read on the thread
// that asked for it; the engine is the runtime's only user in this process.
// Looked up, not linked: the runtime comes with the engine's library.
void keepReadsOnTheirThread() {
    static const bool once = [] {
        using SetLevels = void (*)(int);
        if (const auto setLevels = reinterpret_cast<SetLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"))) {
            setLevels(0);
        }
        return true;
    }();
    (void)once;
}

// Loading the model costs far more than reading a screen, so each thread keeps
// its engines, one per language set; an engine is never shared between threads.
// A set that failed to load stays failed (null) for the thread.
tesseract::TessBaseAPI* threadEngine(const QString& languages = QStringLiteral("eng")) {
    thread_local std::map<QString, Engine> engines;
    const auto found = engines.find(languages);
    if (found != engines.end()) {
        return found->second.get();
    }
    keepReadsOnTheirThread();
    Engine made(new tesseract::TessBaseAPI);
    // The engine's own diagnostics would go to stderr on every read.
    made->SetVariable("debug_file", "/dev/null");
    if (made->Init(nullptr, languages.toUtf8().constData()) != 0) {
        made.reset();
    }
    return engines.emplace(languages, std::move(made)).first->second.get();
}

struct TextDeleter {
    void operator()(char* text) const { delete[] text; }
};

} // namespace

std::optional<QList<RecognizedLine>> recognizeLines(const QImage& image) {
    return recognizeLines(image, QStringLiteral("eng"));
}

QStringList installedLanguages() {
    QStringList languages;
    tesseract::TessBaseAPI* engine = threadEngine();
    if (!engine) {
        return languages;
    }
    std::vector<std::string> available;
    engine->GetAvailableLanguagesAsVector(&available);
    for (const std::string& language : available) {
        languages.append(QString::fromStdString(language));
    }
    languages.sort();
    return languages;
}

std::optional<QList<RecognizedLine>> recognizeLines(const QImage& image, const QString& languages) {
    tesseract::TessBaseAPI* engine = threadEngine(languages);
    if (!engine) {
        return std::nullopt;
    }
    QList<RecognizedLine> lines;
    if (image.isNull()) {
        return lines;
    }
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    engine->SetImage(rgb.constBits(), rgb.width(), rgb.height(), 3, int(rgb.bytesPerLine()));
    if (engine->Recognize(nullptr) != 0) {
        engine->Clear();
        return lines;
    }
    const std::unique_ptr<tesseract::ResultIterator> line(engine->GetIterator());
    if (line && !line->Empty(tesseract::RIL_TEXTLINE)) {
        do {
            const std::unique_ptr<char[], TextDeleter> text(line->GetUTF8Text(tesseract::RIL_TEXTLINE));
            const QString trimmed = text ? QString::fromUtf8(text.get()).trimmed() : QString();
            if (!trimmed.isEmpty()) {
                lines.append({trimmed, line->Confidence(tesseract::RIL_TEXTLINE) / 100.0});
            }
        } while (line->Next(tesseract::RIL_TEXTLINE));
    }
    engine->Clear();
    return lines;
}

QString joinLines(const QList<RecognizedLine>& lines, qsizetype maxChars) {
    QString text;
    for (const RecognizedLine& line : lines) {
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
