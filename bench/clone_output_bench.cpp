// git's progress text streamed into the clone sheet's output area: the time the
// view spends on 5 MB of "\r" progress in 4 KB pieces (decoding, adding and
// showing once a frame), beside decoding the same bytes alone. Reported: the
// ratio of the two, the longest single piece or frame, and one frame's painting.

#include "gui_bench_support.h"
#include "os/user_defaults.h"
#include "ui/kit/theme_manager.h"
#include "ui/onboarding/clone_output_view.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>

namespace {

constexpr qsizetype kTotal = 5 * 1024 * 1024;
constexpr qsizetype kPiece = 4096;
constexpr int kPaints = 100;

QByteArray progressText() {
    QByteArray text;
    text.reserve(kTotal + 128);
    for (int i = 0; text.size() < kTotal; ++i) {
        text += "Receiving objects:  " + QByteArray::number(i % 100) + "% (" + QByteArray::number(i) +
                "/1000000), 1.2 MiB | 3.4 MiB/s\r";
        if (i % 1000 == 999) {
            text += '\n';
        }
    }
    text.truncate(kTotal);
    return text;
}

void BM_CloneOutputAppend(benchmark::State& state) {
    if (!tolva::bench::makeGuiApplication()) {
        state.SkipWithError("no GUI application");
        return;
    }
    const QByteArray bytes = progressText();
    QTemporaryDir home;
    tolva::UserDefaults defaults{home.filePath(QStringLiteral("defaults.json"))};
    tolva::ThemeManager theme{defaults};
    double guiSeconds = 0;
    double decodeSeconds = 0;
    double longestAppend = 0;
    double paintSeconds = 0;
    for (auto _ : state) {
        tolva::CloneOutputView view(theme);
        view.resize(396, 90);
        view.show();
        QStringDecoder decoder(QStringDecoder::Utf8);
        // The view's own work: each piece decoded and added, and the text shown
        // once a frame (four pieces, about 1 MB/s); the event loop that carries
        // the pieces in is the same for any view and is left out.
        double pieceSeconds = 0;
        int piece = 0;
        for (qsizetype at = 0; at < bytes.size(); at += kPiece, ++piece) {
            QElapsedTimer one;
            one.start();
            const QString text =
                decoder.decode(QByteArrayView(bytes).sliced(at, std::min(kPiece, bytes.size() - at)));
            view.append(text);
            if (piece % 4 == 3) {
                view.showPendingText();
            }
            const double seconds = one.nsecsElapsed() / 1e9;
            pieceSeconds += seconds;
            longestAppend = std::max(longestAppend, seconds * 1e3);
        }
        QElapsedTimer last;
        last.start();
        view.showPendingText();
        pieceSeconds += last.nsecsElapsed() / 1e9;
        longestAppend = std::max(longestAppend, last.nsecsElapsed() / 1e6);
        QCoreApplication::processEvents();
        guiSeconds += pieceSeconds;
        // Painting is once a frame whatever the rate of text: measured apart.
        QElapsedTimer paint;
        paint.start();
        for (int frame = 0; frame < kPaints; ++frame) {
            view.viewport()->repaint();
        }
        paintSeconds += paint.nsecsElapsed() / 1e9;

        QStringDecoder alone(QStringDecoder::Utf8);
        QElapsedTimer decode;
        decode.start();
        qsizetype chars = 0;
        for (qsizetype at = 0; at < bytes.size(); at += kPiece) {
            const QString text =
                alone.decode(QByteArrayView(bytes).sliced(at, std::min(kPiece, bytes.size() - at)));
            chars += text.size();
        }
        benchmark::DoNotOptimize(chars);
        decodeSeconds += decode.nsecsElapsed() / 1e9;
    }
    state.counters["ratio_to_decoding"] = guiSeconds / std::max(decodeSeconds, 1e-9);
    state.counters["longest_append_ms"] = longestAppend;
    state.counters["paint_us"] = paintSeconds * 1e6 / (kPaints * double(state.iterations()));
}
BENCHMARK(BM_CloneOutputAppend)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
