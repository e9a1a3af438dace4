#pragma once

#include <QString>

namespace tolva {

// Judges how confident the agent should be in a task and learns, from the
// outcomes it is told about, how well its judgement matched. The history of
// predictions and outcomes is kept in one file. GUI thread only.
class ConfidenceCalibration {
public:
    explicit ConfidenceCalibration(QString historyFilePath);
    ConfidenceCalibration(const ConfidenceCalibration&) = delete;
    ConfidenceCalibration& operator=(const ConfidenceCalibration&) = delete;

    const QString& historyFilePath() const { return historyFilePath_; }

    // ~/.tolva/confidence-calibration.json.
    static QString defaultHistoryFilePath();

private:
    QString historyFilePath_;
};

} // namespace tolva
