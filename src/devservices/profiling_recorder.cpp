/*
 * Times a swift build and a fixed computation and keeps every result as a labelled measurement. A
 * build runs in a coroutine: profileSwiftBuild() raises the recording flag and starts it, the
 * coroutine waits for the child process, and record() lowers the flag and appends the row. While
 * the recorder lives, each ending of a build has to pass through record(), or no further build
 * could start. The sample computation appends directly and leaves the flag alone.
 */
#include "devservices/profiling_recorder.h"

#include "os/program_paths.h"
#include "tools/exec/child_process.h"

#include <QCoroTask>
#include <QPointer>
#include <cmath>

namespace tolva {

namespace {

using namespace std::chrono_literals;

constexpr Clock::Duration kProfilingGrace = 5s;

} // namespace

QString InlineMeasurement::formattedDuration(double seconds) {
    if (seconds < 0.001) {
        return QStringLiteral("<1ms");
    }
    if (seconds < 1.0) {
        return QString::asprintf("%.0fms", seconds * 1000);
    }
    return QString::asprintf("%.1fs", seconds);
}

InlineMeasurement::Speed InlineMeasurement::speed(double seconds) {
    return seconds < 0.1 ? Speed::fast : seconds < 1.0 ? Speed::slow : Speed::slower;
}

struct ProfilingRecorderTasks {
    static QCoro::Task<> build(QPointer<ProfilingRecorder> self, QString directory,
                               std::shared_ptr<ClockLease> lease) {
        // The lease is a parameter, so the coroutine's frame holds it and this reference stays
        // valid across the wait even when the recorder is gone.
        Clock& clock = *lease;
        const std::optional<QString> swift = ProgramPaths::shared().resolve(QStringLiteral("swift"));
        const Clock::Duration start = clock.monotonicNow();
        if (!swift) {
            self->record(ProfilingRecorder::kSwiftBuild + QStringLiteral(" (swift is not installed)"),
                         clock.monotonicNow() - start);
            co_return;
        }
        ChildCommand command{
            .program = *swift,
            .arguments = {QStringLiteral("build")},
            .workingDirectory = directory,
            .timeout = ProfilingRecorder::kBuildTimeout,
            .gracePeriod = kProfilingGrace,
            // Nobody reads the build's words; they are drained and dropped.
            .retainedUnits = 1024,
            .stdoutLineLimit = 0,
            .invalidUtf8 = InvalidUtf8::becomesReplacement,
        };
        const auto outcome = co_await runChild(std::move(command), clock, CancellationToken());
        // A recorder that went away has no clock to read any more.
        if (!self) {
            co_return;
        }
        const Clock::Duration elapsed = clock.monotonicNow() - start;
        const bool succeeded = outcome && !outcome->signalled && !outcome->timedOut && outcome->status == 0;
        self->record(succeeded ? ProfilingRecorder::kSwiftBuild
                               : ProfilingRecorder::kSwiftBuild + QStringLiteral(" (failed)"),
                     elapsed);
    }
};

ProfilingRecorder::ProfilingRecorder(Clock& clock, QObject* parent)
    : QObject(parent), clock_(clock), lease_(clock) {}

void ProfilingRecorder::profileSwiftBuild(const QString& directory) {
    if (directory.isEmpty() || isRecording_) {
        return;
    }
    // Raised before the coroutine starts, since that runs at once up to its first wait: with swift
    // not installed, record() lowers the flag before the call below returns, and raising it
    // afterwards would leave it up for good.
    isRecording_ = true;
    Q_EMIT isRecordingChanged();
    ProfilingRecorderTasks::build(this, directory, lease_.get());
}

void ProfilingRecorder::record(const QString& label, Clock::Duration elapsed) {
    // Lowered before the signal, so a directly connected slot can already start the next build;
    // the new row follows only after that signal.
    isRecording_ = false;
    Q_EMIT isRecordingChanged();
    append(label, std::chrono::duration<double>(elapsed).count());
}

void ProfilingRecorder::addSampleMeasurement() {
    const auto start = std::chrono::steady_clock::now();
    double sum = 0;
    for (int i = 1; i <= 1'000'000; ++i) {
        sum += std::sqrt(double(i));
    }
    // Kept, so the loop is not optimised away.
    volatile double sink = sum;
    (void)sink;
    // Timed on the real steady clock, not on clock_, so a substituted clock changes only the row's
    // timestamp.
    append(kSample, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

void ProfilingRecorder::append(const QString& label, double seconds) {
    measurements_.append({.id = QUuid::createUuid(),
                          .label = label,
                          .duration = seconds,
                          .memoryDelta = std::nullopt,
                          .timestamp = clock_.now()});
    Q_EMIT measurementsChanged();
}

void ProfilingRecorder::clear() {
    // A build under way is not affected by clearing; its row is appended when it ends.
    if (!measurements_.isEmpty()) {
        measurements_.clear();
        Q_EMIT measurementsChanged();
    }
}

} // namespace tolva

#include "moc_profiling_recorder.cpp"
