#pragma once

// What the recognition benchmarks share: a page of black DejaVu Sans text on
// white, the tesseract command line timed on its PNG, and the counters that set
// our time beside the command line's.

#include <QElapsedTimer>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <functional>

namespace tolva::bench {

struct TextPage {
    QSize size;
    int pixelSize = 22;
    int lines = 0;
    // The baseline of the first line, and the step down to the next.
    QPoint origin;
    int lineStep = 30;
    std::function<QString(int line)> text;
};

inline QImage renderTextPage(const TextPage& page) {
    QImage image(page.size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(page.pixelSize);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (int line = 0; line < page.lines; ++line) {
        painter.drawText(page.origin.x(), page.origin.y() + line * page.lineStep, page.text(line));
    }
    return image;
}

// Wall seconds of `tesseract PNG stdout -l LANGUAGES`, the program's start
// included, since that is what running it costs. `singleThread` holds its
// OpenMP workers to one, as one of our reads uses one thread.
inline double tesseractCliSeconds(const QString& tesseract, const QString& png, const QString& languages,
                                  bool singleThread) {
    QProcess process;
    if (singleThread) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
        process.setProcessEnvironment(environment);
    }
    QElapsedTimer timer;
    timer.start();
    process.start(tesseract, {png, QStringLiteral("stdout"), QStringLiteral("-l"), languages});
    process.waitForFinished(120000);
    return timer.nsecsElapsed() / 1e9;
}

// Our total and the command line's, in seconds over the state's iterations.
inline void reportBesideCli(benchmark::State& state, double ours, double cli) {
    state.counters["ratio_to_cli"] = ours / std::max(cli, 1e-9);
    state.counters["ours_ms"] = 1e3 * ours / double(state.iterations());
    state.counters["cli_ms"] = 1e3 * cli / double(state.iterations());
}

} // namespace tolva::bench
