#include "brain/confidence_calibration.h"

#include "os/paths.h"

namespace tolva {

ConfidenceCalibration::ConfidenceCalibration(QString historyFilePath) : historyFilePath_(std::move(historyFilePath)) {}

QString ConfidenceCalibration::defaultHistoryFilePath() {
    return Paths::tolvaHome() + QStringLiteral("/confidence-calibration.json");
}

} // namespace tolva
