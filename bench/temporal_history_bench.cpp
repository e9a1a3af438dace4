// The temporal analysis of a 500-commit history (parsing the log, profiling every
// file and counting the coupled pairs) beside the `git log` run that feeds it,
// for a project of 2,000 paths touched by commits of 1 to 20 files, and one of
// 20,000 paths of which a few commits touch 1,000 at once.
#include "brain/temporal_history.h"
#include "os/date.h"

#include <QByteArray>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <map>
#include <memory>
#include <stdexcept>

namespace tolva {
namespace {

constexpr int kCommits = 500;
const Date kNow = Date::fromReferenceSeconds(800000000);

QByteArray runGit(const QString& folder, const QStringList& arguments, const QByteArray& input = {}) {
    QProcess git;
    git.setWorkingDirectory(folder);
    git.start(QStringLiteral("/usr/bin/git"), arguments);
    if (!input.isEmpty()) {
        git.write(input);
    }
    git.closeWriteChannel();
    if (!git.waitForFinished(300000) || git.exitCode() != 0) {
        throw std::runtime_error("git failed: " + git.readAllStandardError().toStdString());
    }
    return git.readAllStandardOutput();
}

// A repository of `paths` files written in one fast-import run: the first
// `wideCommits` commits touch `paths / wideCommits` files each (so every path
// is touched), the rest 1 to 20 files each, drawn from clusters so that some
// pairs change together often. Commits are an hour apart, ending now.
class History {
public:
    History(int paths, int wideCommits) {
        QRandomGenerator random(paths);
        QByteArray stream;
        for (int commit = 0; commit < kCommits; ++commit) {
            QList<int> files;
            if (commit < wideCommits) {
                const int width = paths / wideCommits;
                for (int i = 0; i < width; ++i) {
                    files << commit * width + i;
                }
            } else {
                const int cluster = random.bounded(paths / 10) * 10;
                for (int n = random.bounded(1, 21); n > 0; --n) {
                    files << cluster + random.bounded(30) % 10;
                }
            }
            const QByteArray when =
                QByteArray::number(qint64(kNow.addingSeconds(-(kCommits - commit) * 3600.0).unixSeconds())) +
                " +0000";
            const QByteArray who = (commit % 3 ? "Ada <ada@example.org> " : "Ben <ben@example.org> ") + when;
            const QByteArray message = "change " + QByteArray::number(commit) + '\n';
            stream += "commit refs/heads/main\nmark :" + QByteArray::number(commit + 1) + "\nauthor " + who +
                      "\ncommitter " + who + "\ndata " + QByteArray::number(message.size()) + '\n' + message;
            if (commit > 0) {
                stream += "from :" + QByteArray::number(commit) + '\n';
            }
            const QByteArray body = "v" + QByteArray::number(commit) + '\n';
            for (const int file : files) {
                stream += "M 100644 inline src/module" + QByteArray::number(file / 100) + "/file" +
                          QByteArray::number(file) + ".swift\ndata " + QByteArray::number(body.size()) +
                          '\n' + body;
            }
            stream += '\n';
        }
        runGit(directory_.path(),
               {QStringLiteral("init"), QStringLiteral("--quiet"), QStringLiteral("--initial-branch=main")});
        runGit(directory_.path(), {QStringLiteral("fast-import"), QStringLiteral("--quiet")}, stream);
        log_ = QString::fromUtf8(gitLog());
    }

    QString path() const { return directory_.path(); }
    const QString& log() const { return log_; }
    QByteArray gitLog() const { return runGit(path(), TemporalHistory::logArguments()); }

    static const History& of(int paths, int wideCommits) {
        static std::map<int, std::unique_ptr<History>> made;
        auto& history = made[paths];
        if (!history) {
            history = std::make_unique<History>(paths, wideCommits);
        }
        return *history;
    }

private:
    QTemporaryDir directory_;
    QString log_;
};

const History& historyFor(const benchmark::State& state) {
    // 2,000 paths: 10 wide commits of 200; 20,000 paths: 20 commits of 1,000.
    return state.range(0) == 2000 ? History::of(2000, 10) : History::of(20000, 20);
}

void BM_TemporalGitLog(benchmark::State& state) {
    const History& history = historyFor(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(history.gitLog());
    }
}
BENCHMARK(BM_TemporalGitLog)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_TemporalAnalysis(benchmark::State& state) {
    const History& history = historyFor(state);
    qsizetype pairs = 0;
    for (auto _ : state) {
        const QList<TemporalHistory::GitCommit> commits = TemporalHistory::parseGitLog(history.log(), kNow);
        const TemporalSnapshot snapshot = TemporalHistory::analyze(commits, history.path(), kNow);
        pairs = snapshot.couplingPairs.size();
        benchmark::DoNotOptimize(snapshot);
    }
    state.counters["pairs"] = double(pairs);
}
BENCHMARK(BM_TemporalAnalysis)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tolva
