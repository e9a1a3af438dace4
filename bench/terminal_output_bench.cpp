// `seq 1000000` through the terminal service, with bash as its shell, against
// the same shell writing the numbers into a file. The terminal run reports the
// longest gap between two turns of the event loop while the output streams
// (goal: under 50 ms) and the lines it kept; compare the two times for the ratio
// (goal: at most 3x). Both runs start bash through one small script that takes
// the terminal's "-l -c command" and leaves out the login profile, whose cost
// depends on the machine and would hide the difference.
#include "bench_application.h"
#include "devservices/terminal_service.h"
#include "os/program_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>

namespace {

using namespace tolva;

const QString kCommand = QStringLiteral("seq 1000000");

// "-l -c command" to bash without the login profile.
QString bash() {
    static QTemporaryDir dir;
    static const QString script = [] {
        const QString path = dir.filePath(QStringLiteral("shell"));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write("#!/bin/sh\nshift 2\nexec " +
                   QFile::encodeName(QStandardPaths::findExecutable(u"bash"_qs)) +
                   " --noprofile --norc -c \"$1\"\n");
        file.setPermissions(file.permissions() | QFile::ExeOwner);
        return path;
    }();
    return script;
}

void runLoginShell(benchmark::State& state, const QString& command) {
    for (auto _ : state) {
        QProcess shell;
        shell.setStandardInputFile(QProcess::nullDevice());
        shell.start(bash(), {QStringLiteral("-l"), QStringLiteral("-c"), command});
        shell.waitForFinished(-1);
        if (shell.exitCode() != 0) {
            state.SkipWithError("the shell failed");
        }
    }
}

void BM_LoginShellStartup(benchmark::State& state) {
    runLoginShell(state, QStringLiteral("true"));
}
BENCHMARK(BM_LoginShellStartup)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BashIntoFile(benchmark::State& state) {
    QTemporaryDir dir;
    runLoginShell(state, kCommand + QStringLiteral(" > '") + dir.filePath(QStringLiteral("out")) + u'\'');
}
BENCHMARK(BM_BashIntoFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TerminalSeq(benchmark::State& state) {
    bench::ensureApplication();
    ProgramPaths::shared().setOverride(QStringLiteral("zsh"), bash());
    qint64 longestGap = 0;
    qsizetype lines = 0;
    for (auto _ : state) {
        TerminalService service;
        service.createSession(QDir::tempPath());
        // A zero-interval timer fires once per turn of the event loop: the time
        // between two firings is the longest anything kept the loop busy.
        QElapsedTimer sinceLastTurn;
        QTimer turns;
        turns.setInterval(0);
        QObject::connect(&turns, &QTimer::timeout,
                         [&] { longestGap = std::max(longestGap, sinceLastTurn.restart()); });
        service.runCommand(kCommand);
        sinceLastTurn.start();
        turns.start();
        while (service.activeSession()->isRunning) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        turns.stop();
        lines = service.activeSession()->outputLines.size();
        if (service.activeSession()->outputLines.last().text != u"1000000") {
            state.SkipWithError("the last line is not the last number");
        }
    }
    ProgramPaths::shared().removeOverride(QStringLiteral("zsh"));
    state.counters["longest_loop_gap_ms"] = double(longestGap);
    state.counters["lines_kept"] = double(lines);
}
BENCHMARK(BM_TerminalSeq)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
