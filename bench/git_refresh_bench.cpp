// The git panel's refresh of a working tree with 10,000 changes (5,000 modified
// files, 5,000 new ones), beside `git status --porcelain=v1` alone in the same
// repository read to its end. The goal: the refresh (status, branches and log,
// parsed and published) takes at most 1.5 times the status command.
#include "bench_application.h"
#include "bench_git.h"
#include "devservices/git_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

using namespace tolva;

// Used for the tracked files and again for the new ones, so the refresh must list twice this
// number.
constexpr int kFiles = 5000;

using bench::runGit;

// Built once for both cases.
const QString& repository() {
    static QTemporaryDir dir;
    static const QString root = [] {
        const QString repo = dir.filePath(QStringLiteral("repo"));
        QDir().mkpath(repo + QStringLiteral("/src"));
        runGit(repo, {QStringLiteral("init"), QStringLiteral("-q")});
        // git refuses to commit without an identity; setting it in the repository makes the
        // fixture independent of the machine's own configuration.
        runGit(repo,
               {QStringLiteral("config"), QStringLiteral("user.email"), QStringLiteral("b@example.com")});
        runGit(repo, {QStringLiteral("config"), QStringLiteral("user.name"), QStringLiteral("Bench")});
        // Opening with WriteOnly truncates, so a second call with the same prefix replaces the
        // contents: file 7 goes from "first 7" to "second 7". The differing length lets git see
        // the change even when both writes share a timestamp.
        const auto writeAll = [&](const QString& prefix, const QByteArray& content) {
            for (int i = 0; i < kFiles; ++i) {
                QFile file(repo + prefix + QString::number(i) + QStringLiteral(".txt"));
                file.open(QIODevice::WriteOnly);
                file.write(content + QByteArray::number(i));
            }
        };
        writeAll(QStringLiteral("/src/tracked_"), "first ");
        runGit(repo, {QStringLiteral("add"), QStringLiteral("-A")});
        runGit(repo, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"),
                      QStringLiteral("files")});
        writeAll(QStringLiteral("/src/tracked_"), "second ");
        // Written after the commit, so these stay untracked. They sit beside tracked files because
        // git status would fold a wholly untracked folder into a single entry.
        writeAll(QStringLiteral("/src/new_"), "new ");
        return repo;
    }();
    return root;
}

void BM_GitServiceRefresh(benchmark::State& state) {
    bench::ensureApplication();
    const QString repo = repository();
    GitService service;
    service.setDirectory(repo);
    // Lets the load begun by setDirectory() finish first, so that the loop times only its own
    // refreshes.
    while (service.isLoading()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    for (auto _ : state) {
        service.refresh();
        while (service.isLoading()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
    // Checked once, on the list the last refresh left: 5,000 modified and 5,000 new files make
    // 10,000.
    if (service.changes().size() != 2 * kFiles) {
        state.SkipWithError("the refresh did not list every change");
    }
}
BENCHMARK(BM_GitServiceRefresh)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GitStatusPorcelain(benchmark::State& state) {
    const QString repo = repository();
    for (auto _ : state) {
        QProcess process;
        process.setWorkingDirectory(repo);
        process.start(QStringLiteral("git"), {QStringLiteral("status"), QStringLiteral("--porcelain=v1")});
        // QProcess buffers the output while it waits, so a long listing cannot fill the pipe and
        // stall git.
        process.waitForFinished(-1);
        benchmark::DoNotOptimize(process.readAllStandardOutput());
    }
}
// Wall time, because git runs in a child process whose work this process's CPU time leaves out.
BENCHMARK(BM_GitStatusPorcelain)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
