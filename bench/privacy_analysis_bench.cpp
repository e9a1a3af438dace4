// The privacy analysis of a project of 5,000 Swift files of 400 lines each,
// beside what a user would run for the same question: grep counting, per file,
// the lines that hold any of the analysis's words in any case
// (grep -rFic -f <words>). Both sides are timed end to end in wall time; the
// counter "files_with_hits" is the number of files either side found words in,
// and the run stops with an error when the two disagree.
#include "devservices/privacy_manifest.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

using namespace tolva;

constexpr int kFiles = 5000;
constexpr int kLines = 400;

// Ordinary code lines; every seventh file also mentions one of the words.
struct SourceCorpus {
    QTemporaryDir dir;
    QString wordsFile;

    SourceCorpus() {
        const QStringList words = PrivacyManifestGenerator::searchedWords();
        const QByteArray plain[] = {
            "    let total = items.reduce(0) { $0 + $1.count }\n",
            "    func render(into buffer: inout Buffer) throws {\n",
            "    // Keeps the order stable across runs of the sorter.\n",
            "    guard let next = queue.popFirst() else { return nil }\n",
        };
        for (int f = 0; f < kFiles; ++f) {
            const QString folder = dir.filePath(QStringLiteral("Sources/M%1").arg(f / 100));
            QDir().mkpath(folder);
            QByteArray text;
            text.reserve(kLines * 56);
            for (int l = 0; l < kLines; ++l) {
                if (f % 7 == 0 && l == (f * 13) % kLines) {
                    text += "    let x = " + words[f % words.size()].toUpper().toUtf8() + "\n";
                } else {
                    text += plain[(f + l) % 4];
                }
            }
            QFile file(folder + QStringLiteral("/F%1.swift").arg(f));
            file.open(QIODevice::WriteOnly);
            file.write(text);
        }
        wordsFile = dir.filePath(QStringLiteral("words.txt"));
        QFile list(wordsFile);
        list.open(QIODevice::WriteOnly);
        list.write(words.join(u'\n').toUtf8() + '\n');
    }

    QString sources() const { return dir.filePath(QStringLiteral("Sources")); }
};

SourceCorpus& sourceCorpus() {
    static SourceCorpus* const shared = new SourceCorpus;
    return *shared;
}

QSet<QString> analysedFiles() {
    const auto analysis = PrivacyManifestGenerator::analyze(sourceCorpus().sources());
    QSet<QString> files;
    if (analysis) {
        for (const PrivacyAnalysisResult& result : analysis->dataCollection + analysis->tracking) {
            files.insert(result.file);
        }
    }
    return files;
}

QSet<QString> grepFiles() {
    QProcess grep;
    grep.start(QStringLiteral("grep"), {QStringLiteral("-rFic"), QStringLiteral("-f"),
                                        sourceCorpus().wordsFile, sourceCorpus().sources()});
    grep.waitForFinished(-1);
    QSet<QString> files;
    for (const QByteArray& line : grep.readAllStandardOutput().split('\n')) {
        const qsizetype colon = line.lastIndexOf(':');
        if (colon > 0 && line.sliced(colon + 1).toInt() > 0) {
            const QString path = QString::fromUtf8(line.first(colon));
            files.insert(path.sliced(path.lastIndexOf(u'/') + 1));
        }
    }
    return files;
}

void checkSame(benchmark::State& state, const QSet<QString>& found) {
    static const QSet<QString> other = grepFiles();
    static const QSet<QString> ours = analysedFiles();
    if (ours != other) {
        state.SkipWithError("the analysis and grep found words in different files");
    }
    state.counters["files_with_hits"] = double(found.size());
}

void BM_PrivacyAnalysis(benchmark::State& state) {
    sourceCorpus();
    QSet<QString> found;
    for (auto _ : state) {
        found = analysedFiles();
        benchmark::DoNotOptimize(found);
    }
    checkSame(state, found);
}
BENCHMARK(BM_PrivacyAnalysis)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_PrivacyGrepBaseline(benchmark::State& state) {
    sourceCorpus();
    QSet<QString> found;
    for (auto _ : state) {
        found = grepFiles();
        benchmark::DoNotOptimize(found);
    }
    checkSame(state, found);
}
BENCHMARK(BM_PrivacyGrepBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace
