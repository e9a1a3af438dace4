#pragma once

#include "core/raw_enum.h"
#include "os/background_file_writer.h"
#include "os/date.h"
#include "os/unreadable_file.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

namespace tolva {

// How confident the agent should be, ordered from worst to best.
enum class ConfidenceLevel { veryLow, low, moderate, high, veryHigh };

// "Very Low", "Low", "Moderate", "High", "Very High".
QString displayName(ConfidenceLevel level);

// One weighted reason for or against confidence.
struct ConfidenceSignal {
    enum class Source {
        toolSuccess,
        patternMatch,
        testCoverage,
        lspDiagnostics,
        memoryMatch,
        fileStability,
        errorRecovery,
        taskComplexity,
    };

    QUuid id;
    Source source = Source::toolSuccess;
    // 0 to 1; 1 is best.
    double score = 0;
    double weight = 0;
    QString reason;

    bool operator==(const ConfidenceSignal&) const = default;
};

template<> struct RawValues<ConfidenceSignal::Source> {
    static constexpr std::pair<ConfidenceSignal::Source, std::u16string_view> table[] = {
        {ConfidenceSignal::Source::toolSuccess, u"toolSuccess"},
        {ConfidenceSignal::Source::patternMatch, u"patternMatch"},
        {ConfidenceSignal::Source::testCoverage, u"testCoverage"},
        {ConfidenceSignal::Source::lspDiagnostics, u"lspDiagnostics"},
        {ConfidenceSignal::Source::memoryMatch, u"memoryMatch"},
        {ConfidenceSignal::Source::fileStability, u"fileStability"},
        {ConfidenceSignal::Source::errorRecovery, u"errorRecovery"},
        {ConfidenceSignal::Source::taskComplexity, u"taskComplexity"},
    };
};

struct ConfidenceReport {
    // In the order they were produced.
    QList<ConfidenceSignal> signals;
    // 0 to 1, after the calibration correction.
    double overallScore = 0;
    ConfidenceLevel level = ConfidenceLevel::moderate;
    Date timestamp;

    // One line: the level and the two weakest concerns, or a note that there are none.
    QString summary() const;

    bool operator==(const ConfidenceReport&) const = default;
};

// One tool call as the assessment sees it.
struct RecentToolResult {
    QString name;
    bool success = false;

    bool operator==(const RecentToolResult&) const = default;
};

// Judges how confident the agent should be in a task and learns, from the
// outcomes it is told about, how well its judgement matched. The history of
// predictions and outcomes is kept in one file, read once at construction.
// GUI thread only.
class ConfidenceCalibration : public QObject {
    Q_OBJECT

public:
    static constexpr qsizetype kMaxHistorySize = 200;

    struct Prediction {
        ConfidenceLevel predicted = ConfidenceLevel::moderate;
        bool actualSuccess = false;

        bool operator==(const Prediction&) const = default;
    };

    explicit ConfidenceCalibration(QString historyFilePath, QObject* parent = nullptr);

    const QString& historyFilePath() const { return historyFilePath_; }
    const std::optional<ConfidenceReport>& currentReport() const { return currentReport_; }
    // Moderate until the first assessment.
    ConfidenceLevel currentLevel() const { return currentLevel_; }
    // Oldest first.
    const QList<Prediction>& calibrationHistory() const { return calibrationHistory_; }

    // Scores the signals, corrects the score by the history and publishes the
    // report. `diagnosticCounts` holds, by file, how many diagnostics the
    // language server reports for it; `now` stamps the report.
    ConfidenceReport assess(const QList<RecentToolResult>& recentToolResults,
                            const QMap<QString, qsizetype>& diagnosticCounts, const QStringList& targetFiles,
                            const QString& taskDescription, int memoryHits, int loopDetectorPivots, Date now);
    // Joins the history (the newest 200 kept) and saves it, on a worker.
    void recordOutcome(ConfidenceLevel predictedLevel, bool actualSuccess);
    // Returns once every save so far is in the file.
    void waitForSaves();
    // The alert for the next run's prompt while the level is below moderate.
    std::optional<QString> lowConfidencePromptFragment() const;

    // ~/.tolva/confidence-calibration.json.
    static QString defaultHistoryFilePath();
    // 0.1 (unclear) to 0.95 (plainly simple), by the complex and simple words it holds.
    static double taskClarity(const QString& taskDescription);

Q_SIGNALS:
    // The current report and level changed.
    void currentReportChanged();

private:
    double calibrated(double score) const;
    void loadHistory();
    void saveHistory();

    QString historyFilePath_;
    // A history that could not be read stays where it is until it is moved aside.
    UnreadableFile unreadable_;
    std::optional<ConfidenceReport> currentReport_;
    ConfidenceLevel currentLevel_ = ConfidenceLevel::moderate;
    QList<Prediction> calibrationHistory_;
    // Every run's outcome rewrites the file; a write waiting on the disk must
    // not hold the GUI thread. Last, so it goes first and waits for its writes.
    BackgroundFileWriter writer_;
};

} // namespace tolva
