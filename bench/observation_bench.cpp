// Screen observation's two costs per changed frame, each beside the reference a
// user could run instead: reading a 1280x720 frame in-process against the
// tesseract command line on the same PNG (wall time, the program's start
// included, since that is what it costs), and redacting 6,000 characters of
// digits and blanks (the card rule's worst case) against python3's `re` with
// the same eight patterns (timed inside python, its start left out).

#include "brain/eyes_privacy_filter.h"
#include "os/text_recognizer.h"
#include "text_page_bench_helpers.h"

#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

QImage frame() {
    return tolva::bench::renderTextPage(
        {.size = {1280, 720},
         .pixelSize = 22,
         .lines = 22,
         .origin = {40, 40},
         .lineStep = 30,
         .text = [](int line) {
             return QStringLiteral("Line %1: the build of Sources/App/main.swift finished with 3 warnings")
                 .arg(line);
         }});
}

void BM_OcrFrameBesideTesseractCli(benchmark::State& state) {
    const QString tesseract = QStandardPaths::findExecutable(QStringLiteral("tesseract"));
    if (tesseract.isEmpty()) {
        state.SkipWithError("tesseract is not installed");
        return;
    }
    const QImage image = frame();
    QTemporaryDir folder;
    const QString png = folder.filePath(QStringLiteral("frame.png"));
    image.save(png);
    // The engine is made at the first read of a thread and kept.
    benchmark::DoNotOptimize(tolva::TextRecognizer::recognizeText(image, 6000).size());
    double ours = 0;
    double cli = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        benchmark::DoNotOptimize(tolva::TextRecognizer::recognizeText(image, 6000).size());
        ours += timer.nsecsElapsed() / 1e9;
        cli += tolva::bench::tesseractCliSeconds(tesseract, png, QStringLiteral("eng"), false);
    }
    tolva::bench::reportBesideCli(state, ours, cli);
}
BENCHMARK(BM_OcrFrameBesideTesseractCli)->Unit(benchmark::kMillisecond)->Iterations(5);

QString adversarialText() {
    QString text;
    for (int i = 0; text.size() < 6000; ++i) {
        text += QChar(u'0' + i % 10);
        if (i % 3 == 2) {
            text += u' ';
        }
    }
    text.truncate(6000);
    return text;
}

constexpr char kPythonRedact[] = R"(import re, sys, time
rules = [(r"sk-[A-Za-z0-9_-]{16,}", "[REDACTED_KEY]"), (r"AKIA[0-9A-Z]{16}", "[REDACTED_AWS_KEY]"),
         (r"(?i)bearer\s+[A-Za-z0-9._-]{12,}", "Bearer [REDACTED_TOKEN]"),
         (r"gh[pousr]_[A-Za-z0-9]{20,}", "[REDACTED_GH_TOKEN]"), (r"\b[A-Fa-f0-9]{40,}\b", "[REDACTED_HASH]"),
         (r"\b(?:\d[ -]*?){13,16}\b", "[REDACTED_CARD]"),
         (r"-----BEGIN [A-Z ]*PRIVATE KEY-----", "[REDACTED_PRIVATE_KEY]"),
         (r"[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}", "[REDACTED_EMAIL]")]
compiled = [(re.compile(p), r) for p, r in rules]
text = sys.stdin.read()
runs = int(sys.argv[1])
start = time.perf_counter()
for _ in range(runs):
    out = text
    for p, r in compiled:
        out = p.sub(r, out)
print((time.perf_counter() - start) / runs)
)";

void BM_RedactBesidePythonRe(benchmark::State& state) {
    const QString text = adversarialText();
    const tolva::EyesPrivacyFilter filter;
    QElapsedTimer timer;
    timer.start();
    qint64 runs = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(filter.redact(text).size());
        ++runs;
    }
    const double ours = timer.nsecsElapsed() / 1e9 / double(runs);
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromLatin1(kPythonRedact),
                                             QString::number(std::max<qint64>(runs, 20))});
    python.write(text.toUtf8());
    python.closeWriteChannel();
    python.waitForFinished(300000);
    const double reference = python.readAllStandardOutput().trimmed().toDouble();
    state.counters["ratio_to_python"] = reference > 0 ? ours / reference : 0;
    state.counters["ours_us"] = ours * 1e6;
    state.counters["python_us"] = reference * 1e6;
}
BENCHMARK(BM_RedactBesidePythonRe)->Unit(benchmark::kMicrosecond);

} // namespace
