#include "os/text_recognizer.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <dlfcn.h>

#include <memory>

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
// its engine; an engine is never shared between threads.
tesseract::TessBaseAPI* threadEngine() {
    thread_local Engine engine;
    thread_local bool failed = false;
    if (!engine && !failed) {
        keepReadsOnTheirThread();
        Engine made(new tesseract::TessBaseAPI);
        // The engine's own diagnostics would go to stderr on every read.
        made->SetVariable("debug_file", "/dev/null");
        if (made->Init(nullptr, "eng") == 0) {
            engine = std::move(made);
        } else {
            failed = true;
        }
    }
    return engine.get();
}

struct TextDeleter {
    void operator()(char* text) const { delete[] text; }
};

} // namespace

std::optional<QList<RecognizedLine>> recognizeLines(const QImage& image) {
    tesseract::TessBaseAPI* engine = threadEngine();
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
