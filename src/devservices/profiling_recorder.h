#pragma once

#include "os/clock.h"
#include "os/clock_lease.h"
#include "os/date.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <optional>

namespace tolva {

struct InlineMeasurement {
    QUuid id;
    QString label;
    // Seconds.
    double duration = 0;
    std::optional<qint64> memoryDelta;
    Date timestamp;

    // "<1ms", "250ms", "12.3s".
    static QString formattedDuration(double seconds);
    // Below 0.1 s fast, below 1 s slow, else slower: the badge's colour.
    enum class Speed { fast, slow, slower };
    static Speed speed(double seconds);
};

// The profiling panel's measurements: timed "swift build" runs in a folder and a
// sample computation, timed on the monotonic clock. One build at a time; a
// build's child is never stopped by this object going away, its result is
// dropped. GUI thread only.
class ProfilingRecorder : public QObject {
    Q_OBJECT
public:
    inline static const QString kSwiftBuild = QStringLiteral("swift build");
    inline static const QString kSample = QStringLiteral("Sample computation (1M sqrt iterations)");
    static constexpr Clock::Duration kBuildTimeout = std::chrono::seconds(1800);

    explicit ProfilingRecorder(Clock& clock = Clock::system(), QObject* parent = nullptr);

    const QList<InlineMeasurement>& measurements() const { return measurements_; }
    bool isRecording() const { return isRecording_; }

    // Times "swift build" in `directory`; an empty folder, or a build under way,
    // changes nothing.
    void profileSwiftBuild(const QString& directory);
    void addSampleMeasurement();
    void clear();

Q_SIGNALS:
    void measurementsChanged();
    void isRecordingChanged();

private:
    friend struct ProfilingRecorderTasks;
    void record(const QString& label, Clock::Duration elapsed);
    void append(const QString& label, double seconds);

    Clock& clock_;
    // A build's child outlives the recorder: it gets the clock on lease.
    ClockLeaseHolder lease_;
    QList<InlineMeasurement> measurements_;
    bool isRecording_ = false;
};

} // namespace tolva
