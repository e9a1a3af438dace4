// Typing in the system-prompt editor stores "SystemPrompt" at every keystroke.
// Measured: the GUI thread's time per keystroke in the settings store over a
// 200 KB defaults.json, typed at ten keys a second (so the coalesced writes fall
// due while typing goes on), beside one atomic write of that file. The goal is a
// mean of at most a tenth of that write.
#include "os/atomic_file.h"
#include "os/clock.h"
#include "os/user_defaults.h"
#include "view_model_bench_setup.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>

namespace tolva {
namespace {

using Seconds = std::chrono::duration<double>;
using SteadyClock = std::chrono::steady_clock;

constexpr int kKeystrokes = 2000;
constexpr qsizetype kFileBytes = 200 * 1024;
constexpr std::chrono::milliseconds kBetweenKeys{100};

// About 200 KB of settings of the usual shapes: flags, numbers, texts and lists.
QJsonObject largeSettings() {
    QJsonObject values;
    int index = 0;
    while (QJsonDocument(values).toJson(QJsonDocument::Indented).size() < kFileBytes) {
        const QString key = QStringLiteral("Setting%1").arg(index, 4, 10, QChar(u'0'));
        switch (index % 4) {
        case 0:
            values.insert(key, index % 3 == 0);
            break;
        case 1:
            values.insert(key, index * 1.5);
            break;
        case 2:
            values.insert(key, QString(400, QChar(u'a' + index % 26)));
            break;
        default:
            values.insert(key, QJsonArray{QStringLiteral("read_file"), QStringLiteral("write_file"), index});
            break;
        }
        ++index;
    }
    return values;
}

QByteArray largeSettingsFile() {
    static const QByteArray bytes = QJsonDocument(largeSettings()).toJson(QJsonDocument::Indented);
    return bytes;
}

// 2,000 keystrokes into the prompt, each stored whole. The clock between keys is
// virtual, so the write that falls due runs inside the measured keystroke, on
// this thread, as the timer would run it; the file itself is written off it.
void BM_PromptKeystrokesInTheSettingsStore(benchmark::State& state) {
    bench::ensureApplication();
    double totalSeconds = 0;
    double longestSeconds = 0;
    qint64 keystrokes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("defaults.json"));
        (void)AtomicFile::write(path, largeSettingsFile());
        ManualClock clock;
        auto defaults = std::make_unique<UserDefaults>(path, clock);
        QString prompt;
        state.ResumeTiming();

        for (int i = 0; i < kKeystrokes; ++i) {
            prompt.append(QChar(u'a' + i % 26));
            const auto start = SteadyClock::now();
            defaults->set(QStringLiteral("SystemPrompt"), prompt);
            clock.advance(kBetweenKeys);
            const double held = Seconds(SteadyClock::now() - start).count();
            totalSeconds += held;
            longestSeconds = std::max(longestSeconds, held);
            ++keystrokes;
        }

        state.PauseTiming();
        // The write of the last keys, as at quit; not a keystroke's cost.
        defaults.reset();
        state.ResumeTiming();
    }
    state.counters["file_KB"] = largeSettingsFile().size() / 1024.0;
    state.counters["gui_per_key_mean_us"] = keystrokes ? totalSeconds / keystrokes * 1e6 : 0;
    state.counters["gui_per_key_max_us"] = longestSeconds * 1e6;
}
BENCHMARK(BM_PromptKeystrokesInTheSettingsStore)->Unit(benchmark::kMillisecond)->Iterations(3);

// The yardstick: one atomic write of the same file, as a store that writes per
// change would make at every keystroke.
void BM_OneAtomicWriteOfTheSettingsFile(benchmark::State& state) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("defaults.json"));
    const QJsonObject values = largeSettings();
    for (auto _ : state) {
        QSaveFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(QJsonDocument(values).toJson(QJsonDocument::Indented));
        benchmark::DoNotOptimize(file.commit());
    }
    state.counters["file_KB"] = largeSettingsFile().size() / 1024.0;
}
BENCHMARK(BM_OneAtomicWriteOfTheSettingsFile)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace tolva
