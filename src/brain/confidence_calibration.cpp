/*
 * Turns recent tool results, diagnostics, memory hits, loop pivots and the wording of the task
 * into weighted scores, averages them and shifts the average by how earlier predictions turned
 * out. assess() stores the report that lowConfidencePromptFragment() later words as an alert.
 * recordOutcome() leaves that report alone: it extends the history that the next assess() reads
 * through calibrated(), then saves it. The constructor loads the history, and a file that failed
 * to load holds back saving until it has been moved aside.
 */
#include "brain/confidence_calibration.h"

#include "core/json_coding.h"
#include "os/atomic_file.h"
#include "os/paths.h"
#include "os/tolva_logger.h"

#include <algorithm>
#include <array>

namespace tolva {

namespace {

// The five weights add up to 1, but assess() divides by the weights of the signals it produced, so
// a skipped signal does not drag the score down.
constexpr double kToolSuccessWeight = 0.25;
constexpr double kDiagnosticsWeight = 0.2;
constexpr double kMemoryWeight = 0.15;
constexpr double kErrorRecoveryWeight = 0.25;
constexpr double kComplexityWeight = 0.15;
constexpr qsizetype kToolWindow = 10;
// Fewer outcomes than this say nothing about a bias.
constexpr qsizetype kMinHistoryForCorrection = 10;
constexpr qsizetype kCorrectionWindow = 50;
// The largest shift either way, reached when every prediction in the window was wrong in the same
// direction.
constexpr double kCorrectionStrength = 0.1;

// Shared by decodePrediction() and saveHistory(); changing a key makes existing files unreadable
// to the decoder.
const QString kPredictedKey = QStringLiteral("predicted");
const QString kSuccessKey = QStringLiteral("success");

// The fresh id takes part in the signal's equality, so two assessments of the same input give
// reports that compare unequal.
ConfidenceSignal signal(ConfidenceSignal::Source source, double score, double weight, QString reason) {
    return ConfidenceSignal{QUuid::createUuid(), source, score, weight, std::move(reason)};
}

// Each limit belongs to the level above it: 0.5 is moderate and 0.9 is very high.
ConfidenceLevel levelOf(double score) {
    if (score < 0.25) {
        return ConfidenceLevel::veryLow;
    }
    if (score < 0.5) {
        return ConfidenceLevel::low;
    }
    if (score < 0.75) {
        return ConfidenceLevel::moderate;
    }
    if (score < 0.9) {
        return ConfidenceLevel::high;
    }
    return ConfidenceLevel::veryHigh;
}

// The text must already be lower case, since the search is case-sensitive. A word counts once
// however often it occurs, and it also matches inside a longer word.
int countContained(const QString& lowered, const auto& words) {
    return int(std::count_if(std::begin(words), std::end(words),
                             [&](const char16_t* word) { return lowered.contains(QStringView(word)); }));
}

Decoded<ConfidenceCalibration::Prediction> decodePrediction(const QJsonValue& value, const QString& path,
                                                            bool& inRange) {
    JsonDecoder d(value, path);
    const qint64 predicted = d.integer(kPredictedKey);
    const bool success = d.boolean(kSuccessKey);
    // Checked before the cast, so a number outside 0 to 4 never becomes a level. The moderate used
    // in its place is only a filler, which loadHistory() discards when inRange is false. The file
    // stores levels as numbers, so reordering the enum would change the meaning of saved records.
    inRange = predicted >= 0 && predicted <= qint64(ConfidenceLevel::veryHigh);
    return d.finish(ConfidenceCalibration::Prediction{
        inRange ? ConfidenceLevel(predicted) : ConfidenceLevel::moderate, success});
}

} // namespace

QString displayName(ConfidenceLevel level) {
    switch (level) {
    case ConfidenceLevel::veryLow:
        return QStringLiteral("Very Low");
    case ConfidenceLevel::low:
        return QStringLiteral("Low");
    // Leaves the switch for the final return, which also covers a value outside the enum.
    case ConfidenceLevel::moderate:
        break;
    case ConfidenceLevel::high:
        return QStringLiteral("High");
    case ConfidenceLevel::veryHigh:
        return QStringLiteral("Very High");
    }
    return QStringLiteral("Moderate");
}

QString ConfidenceReport::summary() const {
    QList<ConfidenceSignal> concerns;
    std::copy_if(signals.cbegin(), signals.cend(), std::back_inserter(concerns),
                 [](const ConfidenceSignal& s) { return s.score < 0.5; });
    if (concerns.isEmpty()) {
        return QStringLiteral("High confidence — proceeding autonomously.");
    }
    // Works on the copied concerns, so the report keeps its own order. Equal scores stay in the
    // order they were produced. Scores of 0.3, 0.05 and 0.4 give the reasons for 0.05 and then
    // 0.3.
    std::stable_sort(concerns.begin(), concerns.end(),
                     [](const ConfidenceSignal& a, const ConfidenceSignal& b) { return a.score < b.score; });
    QStringList reasons;
    for (qsizetype i = 0; i < std::min<qsizetype>(concerns.size(), 2); ++i) {
        reasons.append(concerns[i].reason);
    }
    return QStringLiteral("Confidence: ") + displayName(level) + QStringLiteral(". Concerns: ") +
           reasons.join(QStringLiteral("; "));
}

ConfidenceCalibration::ConfidenceCalibration(QString historyFilePath, QObject* parent)
    : QObject(parent), historyFilePath_(std::move(historyFilePath)) {
    // A failed load does not stop construction; the object then starts with an empty history.
    loadHistory();
}

QString ConfidenceCalibration::defaultHistoryFilePath() {
    return Paths::tolvaHome() + QStringLiteral("/confidence-calibration.json");
}

double ConfidenceCalibration::taskClarity(const QString& taskDescription) {
    static constexpr std::array complexWords{
        u"refactor", u"migrate",        u"rewrite",  u"redesign", u"architecture",   u"concurrent", u"thread",
        u"async",    u"race condition", u"deadlock", u"security", u"authentication", u"encryption", u"oauth",
        u"complex",  u"complicated",    u"tricky",   u"subtle",   u"edge case",
    };
    static constexpr std::array simpleWords{
        u"add",  u"create", u"simple", u"basic",    u"update",  u"change", u"rename",
        u"move", u"delete", u"remove", u"fix typo", u"comment", u"log",    u"print",
    };
    const QString lowered = taskDescription.toLower();
    const int complex = countContained(lowered, complexWords);
    const int simple = countContained(lowered, simpleWords);
    // Complex words must outnumber simple ones to win. Two complex and one simple give 0.5, while
    // two of each go on to the simple branch and give 0.8.
    if (simple < complex) {
        return std::max(0.7 - 0.1 * complex, 0.1);
    }
    // Reached with no simple word only when there is no complex one either, so a text without
    // hints, or an empty one, is neutral.
    if (simple == 0) {
        return 0.5;
    }
    return std::min(0.6 + 0.1 * simple, 0.95);
}

ConfidenceReport ConfidenceCalibration::assess(const QList<RecentToolResult>& recentToolResults,
                                               const QMap<QString, qsizetype>& diagnosticCounts,
                                               const QStringList& targetFiles, const QString& taskDescription,
                                               int memoryHits, int loopDetectorPivots, Date now) {
    using Source = ConfidenceSignal::Source;
    QList<ConfidenceSignal> signals;

    if (!recentToolResults.isEmpty()) {
        // Takes the tail of the list, so the results must come oldest first for these to be the
        // latest ten.
        const QList<RecentToolResult> window =
            recentToolResults.mid(std::max<qsizetype>(0, recentToolResults.size() - kToolWindow));
        const auto succeeded =
            std::count_if(window.cbegin(), window.cend(), [](const auto& r) { return r.success; });
        const double score = double(succeeded) / double(window.size());
        // Whole numbers, so 7 failures of 10 read 70 and never 69.
        const qint64 failedPercent = (window.size() - succeeded) * 100 / window.size();
        signals.append(signal(Source::toolSuccess, score, kToolSuccessWeight,
                              score < 0.5 ? QString::number(failedPercent) +
                                                QStringLiteral("% of recent tool calls failed")
                                          : QStringLiteral("Recent tool calls succeeding")));
    }

    if (!targetFiles.isEmpty()) {
        qsizetype diagnostics = 0;
        for (const QString& path : targetFiles) {
            // A target file missing from the map counts as having no diagnostics.
            diagnostics += diagnosticCounts.value(path, 0);
        }
        if (diagnostics == 0) {
            signals.append(signal(Source::lspDiagnostics, 1.0, kDiagnosticsWeight,
                                  QStringLiteral("No LSP diagnostics in target files")));
        } else {
            signals.append(signal(
                Source::lspDiagnostics, std::max(1.0 - 0.15 * double(diagnostics), 0.1), kDiagnosticsWeight,
                QString::number(diagnostics) + QStringLiteral(" LSP diagnostic(s) in target files")));
        }
    }

    // Always adds a signal, unlike the checks above: no hit scores 0.3 and becomes a concern, one
    // hit scores 0.5 and does not, and three or more reach 1.
    if (memoryHits < 1) {
        signals.append(signal(Source::memoryMatch, 0.3, kMemoryWeight,
                              QStringLiteral("No similar tasks in project memory")));
    } else {
        signals.append(
            signal(Source::memoryMatch, std::min(0.2 + 0.3 * memoryHits, 1.0), kMemoryWeight,
                   QString::number(memoryHits) + QStringLiteral(" similar task(s) found in project memory")));
    }

    // Without pivots there is no signal at all, rather than a perfect score. One pivot gives 0.65,
    // two give 0.3 and three or more stay at 0.05.
    if (loopDetectorPivots > 0) {
        signals.append(signal(Source::errorRecovery, std::max(1.0 - 0.35 * loopDetectorPivots, 0.05),
                              kErrorRecoveryWeight,
                              QStringLiteral("Loop detector triggered ") +
                                  QString::number(loopDetectorPivots) + QStringLiteral(" pivot(s)")));
    }

    const double clarity = taskClarity(taskDescription);
    signals.append(signal(Source::taskComplexity, clarity, kComplexityWeight,
                          clarity < 0.4 ? QStringLiteral("Task appears complex or ambiguous")
                                        : QStringLiteral("Task appears well-defined")));

    double weighted = 0;
    double weights = 0;
    for (const ConfidenceSignal& s : signals) {
        weighted += s.score * s.weight;
        weights += s.weight;
    }
    // With no tool results, target files, memory hits, pivots or task text, only memory (0.3) and
    // complexity (0.5) remain: (0.045 + 0.075) / 0.3 = 0.4, which is low before correction.
    const double raw = weights > 0 ? weighted / weights : 0.5;
    const double overall = calibrated(raw);

    ConfidenceReport report{std::move(signals), overall, levelOf(overall), now};
    // Report and level are both set before the signal, so a slot sees them agree.
    currentReport_ = report;
    currentLevel_ = report.level;
    Q_EMIT currentReportChanged();
    return report;
}

double ConfidenceCalibration::calibrated(double score) const {
    if (calibrationHistory_.size() < kMinHistoryForCorrection) {
        return score;
    }
    // Between 10 and 50 outcomes the whole history is the window; beyond that only the newest 50
    // count.
    const qsizetype window = std::min(calibrationHistory_.size(), kCorrectionWindow);
    int overconfident = 0;
    int underconfident = 0;
    for (qsizetype i = calibrationHistory_.size() - window; i < calibrationHistory_.size(); ++i) {
        const Prediction& p = calibrationHistory_[i];
        // Only a high level that failed or a low level that succeeded counts as a miss. Moderate
        // predictions never do, but they still enlarge the window and so weaken the shift.
        if (p.predicted >= ConfidenceLevel::high && !p.actualSuccess) {
            ++overconfident;
        } else if (p.predicted <= ConfidenceLevel::low && p.actualSuccess) {
            ++underconfident;
        }
    }
    // With 20 overconfident and 5 underconfident outcomes among 50, the shift is 0.1 * (5 - 20) /
    // 50 = -0.03, enough to turn 0.76 (high) into 0.73 (moderate).
    const double shift =
        kCorrectionStrength * (double(underconfident) - double(overconfident)) / double(window);
    return std::clamp(score + shift, 0.0, 1.0);
}

void ConfidenceCalibration::recordOutcome(ConfidenceLevel predictedLevel, bool actualSuccess) {
    calibrationHistory_.append(Prediction{predictedLevel, actualSuccess});
    // Loading does not cap the list, so a longer file is cut down here at the next outcome.
    if (calibrationHistory_.size() > kMaxHistorySize) {
        calibrationHistory_.remove(0, calibrationHistory_.size() - kMaxHistorySize);
    }
    saveHistory();
}

std::optional<QString> ConfidenceCalibration::lowConfidencePromptFragment() const {
    // Before the first assessment there is no report and so no alert.
    if (!currentReport_ || currentReport_->level >= ConfidenceLevel::moderate) {
        return std::nullopt;
    }
    return QStringLiteral("CONFIDENCE ALERT: Your confidence for this task is ") +
           displayName(currentReport_->level).toLower() + QStringLiteral(" (score: ") +
           QString::number(currentReport_->overallScore * 100, 'f', 0) + QStringLiteral("%). ") +
           currentReport_->summary() +
           QStringLiteral(
               " Before making changes, explain your reasoning and ask the user to confirm your approach. "
               "Do not proceed with file modifications until the user approves.");
}

void ConfidenceCalibration::loadHistory() {
    AtomicFile::removeStaleTemporaries(historyFilePath_, TolvaLogger::general());
    const auto bytes = AtomicFile::read(historyFilePath_);
    // The read has three results: an error, success without content, and bytes. Success without
    // content leaves the history empty and does not mark the file unreadable.
    if (bytes && !*bytes) {
        return;
    }
    // Filled apart from the member, so an error at any step leaves calibrationHistory_ as it was.
    QList<Prediction> loaded;
    auto decoded = [&]() -> Decoded<bool> {
        if (!bytes) {
            return std::unexpected(DecodingError{{}, bytes.error()});
        }
        const auto parsed = parseJson(**bytes);
        if (!parsed) {
            return std::unexpected(parsed.error());
        }
        // Records of a level this version does not know are dropped, the rest kept.
        const auto all = decodeJsonArray<std::optional<Prediction>>(
            *parsed, [](const QJsonValue& value, const QString& path) -> Decoded<std::optional<Prediction>> {
                // Two outcomes are kept apart here: a record that fails to decode rejects the
                // whole file, while a well-formed one with level 7, say, is only left out.
                bool inRange = false;
                auto prediction = decodePrediction(value, path, inRange);
                if (!prediction) {
                    return std::unexpected(prediction.error());
                }
                return inRange ? std::optional(*prediction) : std::nullopt;
            });
        if (!all) {
            return std::unexpected(all.error());
        }
        for (const auto& prediction : *all) {
            if (prediction) {
                loaded.append(*prediction);
            }
        }
        return true;
    }();
    if (!decoded) {
        // Kept aside so the next recorded outcome does not replace the history.
        unreadable_.found(historyFilePath_, decoded.error().description(), TolvaLogger::general());
        return;
    }
    calibrationHistory_ = std::move(loaded);
}

void ConfidenceCalibration::saveHistory() {
    // While the unreadable file cannot be moved aside nothing is written over it. The new outcome
    // still counts in memory, and the next one tries again.
    if (!unreadable_.cleared(historyFilePath_, TolvaLogger::general())) {
        writer_.supersede(historyFilePath_);
        qCCritical(TolvaLogger::general, "ConfidenceCalibration history save failed: %s",
                   "the unreadable history could not be moved aside; it is not overwritten");
        return;
    }
    writer_.write(
        historyFilePath_,
        [history = calibrationHistory_]() -> std::expected<QByteArray, QString> {
            QJsonArray records;
            for (const Prediction& p : history) {
                records.append(
                    QJsonObject{{kPredictedKey, int(p.predicted)}, {kSuccessKey, p.actualSuccess}});
            }
            return JsonEncode::compact(records);
        },
        QString(),
        [](const std::expected<void, QString>& written) {
            // A failed write is only logged; the next outcome writes the full history again.
            if (!written) {
                qCCritical(TolvaLogger::general, "ConfidenceCalibration history save failed: %s",
                           qUtf8Printable(written.error()));
            }
        });
}

// recordOutcome() may return before its write is done, so code that reads the file right
// afterwards has to call this first.
void ConfidenceCalibration::waitForSaves() {
    writer_.waitForWrites();
}

} // namespace tolva

#include "moc_confidence_calibration.cpp"
