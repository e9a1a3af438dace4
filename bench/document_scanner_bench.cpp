// Reading a scanned 1920x1080 page through the document scanner (recognition on
// its worker thread, lines joined and code blocks found) beside the tesseract
// command line on the same PNG and the same languages: English alone, and every
// installed language of the scanner's list. Wall time, the program's start
// included on the command line's side, since that is what running it costs.

#include "bench_application.h"
#include "os/text_recognizer.h"
#include "platform/document_scanner.h"
#include "text_page_bench_helpers.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <array>
#include <benchmark/benchmark.h>

namespace {

// Lines of prose and code of differing lengths: one line repeated would put its
// word gaps one above the other, and the layout analysis would take them for
// columns and read the page in fragments.
QImage page() {
    static const std::array<QString, 6> sentences{
        QStringLiteral("Call `fetchItems()` before the view appears, then reload the table"),
        QStringLiteral("see func load(id:) at line %1 for the cache it fills"),
        QStringLiteral("The release notes list every fix since version %1 of the scanner"),
        QStringLiteral("Run the tests with `ctest -R Scanner` after each change"),
        QStringLiteral("Pages photographed at an angle are read once they are straightened"),
        QStringLiteral("A fenced block keeps its language when it names one, as here %1"),
    };
    return tolva::bench::renderTextPage(
        {.size = {1920, 1080},
         .pixelSize = 28,
         .lines = 24,
         .origin = {80, 70},
         .lineStep = 40,
         .text = [](int line) {
             const QString& sentence = sentences[std::size_t(line) % sentences.size()];
             return sentence.contains(QLatin1String("%1")) ? sentence.arg(line * 17) : sentence;
         }});
}

class NoCameras final : public tolva::CameraDevices {
public:
    bool hasVideoInput() const override { return false; }
    std::expected<std::unique_ptr<tolva::Camera>, QString> openFirst() override {
        return std::unexpected(QString());
    }
};

// `throughScanner`: the scanner's own path, which loads the installed languages of
// its list; otherwise the recognizer in `languages` alone.
void scanBesideCli(benchmark::State& state, const QString& languages, bool throughScanner) {
    tolva::bench::ensureApplication();
    const QString tesseract = QStandardPaths::findExecutable(QStringLiteral("tesseract"));
    if (tesseract.isEmpty()) {
        state.SkipWithError("tesseract is not installed");
        return;
    }
    const QImage image = page();
    QTemporaryDir folder;
    const QString png = folder.filePath(QStringLiteral("page.png"));
    image.save(png);
    NoCameras cameras;
    tolva::ContinuityScannerService service(cameras, {});
    const auto read = [&] {
        if (!throughScanner) {
            benchmark::DoNotOptimize(tolva::TextRecognizer::recognizeLines(image, languages));
        } else {
            benchmark::DoNotOptimize(QCoro::waitFor(service.processDocument(image)).has_value());
        }
    };
    // The first read loads the language set's engine, which the process keeps.
    read();
    double ours = 0;
    double cli = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        read();
        ours += timer.nsecsElapsed() / 1e9;
        cli += tolva::bench::tesseractCliSeconds(tesseract, png, languages, true);
    }
    tolva::bench::reportBesideCli(state, ours, cli);
}

void BM_ScanPageEnglishBesideTesseractCli(benchmark::State& state) {
    scanBesideCli(state, QStringLiteral("eng"), false);
}
BENCHMARK(BM_ScanPageEnglishBesideTesseractCli)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ScanPageInstalledLanguagesBesideTesseractCli(benchmark::State& state) {
    scanBesideCli(
        state, tolva::ContinuityScannerService::engineLanguages(tolva::TextRecognizer::installedLanguages()),
        true);
}
BENCHMARK(BM_ScanPageInstalledLanguagesBesideTesseractCli)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
