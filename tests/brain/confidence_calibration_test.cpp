#include "brain/confidence_calibration.h"
#include "support/qt_printers.h"
#include "support/temporary_home.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace tolva {
namespace {

QList<RecentToolResult> results(int succeeded, int failed) {
    QList<RecentToolResult> list;
    for (int i = 0; i < succeeded; ++i) {
        list.append({QStringLiteral("read_file"), true});
    }
    for (int i = 0; i < failed; ++i) {
        list.append({QStringLiteral("run_tests"), false});
    }
    return list;
}

const ConfidenceSignal* signalOf(const ConfidenceReport& report, ConfidenceSignal::Source source) {
    for (const ConfidenceSignal& s : report.signals) {
        if (s.source == source) {
            return &s;
        }
    }
    return nullptr;
}

class Calibration : public ::testing::Test {
protected:
    QString historyPath() const { return home.file(QStringLiteral(".tolva/confidence-calibration.json")); }

    test::TemporaryHome home;
};

TEST_F(Calibration, AFirstAssessmentOfASimpleTaskIsModerateWithoutAlert) {
    ConfidenceCalibration calibration(historyPath());
    EXPECT_EQ(calibration.currentLevel(), ConfidenceLevel::moderate);

    const ConfidenceReport report = calibration.assess({}, {}, {}, QStringLiteral("add a simple button"), 0,
                                                       0, Date::fromReferenceSeconds(5));
    ASSERT_EQ(report.signals.size(), 2);
    EXPECT_EQ(report.signals[0].source, ConfidenceSignal::Source::memoryMatch);
    EXPECT_DOUBLE_EQ(report.signals[0].score, 0.3);
    EXPECT_EQ(report.signals[0].reason, QStringLiteral("No similar tasks in project memory"));
    EXPECT_NEAR(report.signals[1].score, 0.8, 1e-9);
    EXPECT_NEAR(report.overallScore, 0.55, 1e-9);
    EXPECT_EQ(report.level, ConfidenceLevel::moderate);
    EXPECT_EQ(calibration.currentReport(), report);
    EXPECT_EQ(calibration.lowConfidencePromptFragment(), std::nullopt);
}

TEST_F(Calibration, SignalsFollowTheirInputs) {
    ConfidenceCalibration calibration(historyPath());
    const QMap<QString, qsizetype> diagnostics{{QStringLiteral("a.swift"), 5},
                                               {QStringLiteral("b.swift"), 2}};

    // Only the last ten results count: 3 of them succeed.
    QList<RecentToolResult> fifteen = results(5, 0) + results(3, 7);
    ConfidenceReport report =
        calibration.assess(fifteen, diagnostics, {QStringLiteral("a.swift"), QStringLiteral("b.swift")},
                           QString(), 2, 3, Date());
    const ConfidenceSignal* tools = signalOf(report, ConfidenceSignal::Source::toolSuccess);
    ASSERT_NE(tools, nullptr);
    EXPECT_NEAR(tools->score, 0.3, 1e-9);
    EXPECT_EQ(tools->reason, QStringLiteral("70% of recent tool calls failed"));
    const ConfidenceSignal* lsp = signalOf(report, ConfidenceSignal::Source::lspDiagnostics);
    ASSERT_NE(lsp, nullptr);
    EXPECT_DOUBLE_EQ(lsp->score, 0.1);
    EXPECT_EQ(lsp->reason, QStringLiteral("7 LSP diagnostic(s) in target files"));
    EXPECT_NEAR(signalOf(report, ConfidenceSignal::Source::memoryMatch)->score, 0.8, 1e-9);
    const ConfidenceSignal* recovery = signalOf(report, ConfidenceSignal::Source::errorRecovery);
    ASSERT_NE(recovery, nullptr);
    EXPECT_DOUBLE_EQ(recovery->score, 0.05);
    EXPECT_EQ(recovery->reason, QStringLiteral("Loop detector triggered 3 pivot(s)"));

    report =
        calibration.assess(results(10, 0), diagnostics, {QStringLiteral("b.swift")}, QString(), 3, 0, Date());
    EXPECT_EQ(signalOf(report, ConfidenceSignal::Source::toolSuccess)->reason,
              QStringLiteral("Recent tool calls succeeding"));
    EXPECT_NEAR(signalOf(report, ConfidenceSignal::Source::lspDiagnostics)->score, 0.7, 1e-9);
    EXPECT_DOUBLE_EQ(signalOf(report, ConfidenceSignal::Source::memoryMatch)->score, 1.0);
    EXPECT_EQ(signalOf(report, ConfidenceSignal::Source::errorRecovery), nullptr);
}

TEST(ConfidenceCalibrationRules, TaskClarityWeighsComplexAgainstSimpleWords) {
    struct Case {
        const char* text;
        double clarity;
    };
    const Case cases[] = {
        {"refactor the async code", 0.5},
        {"refactor async thread security", 0.3},
        {"refactor migrate rewrite redesign architecture concurrent thread", 0.1},
        {"add simple refactor async", 0.8},
        {"explain this", 0.5},
        // Plain substrings: "log" inside "login", "add" inside "address".
        {"the login address", 0.8},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(ConfidenceCalibration::taskClarity(QString::fromUtf8(c.text)), c.clarity, 1e-9) << c.text;
    }
}

TEST_F(Calibration, ALowReportGivesTheAlertWithItsWeakestConcerns) {
    ConfidenceCalibration calibration(historyPath());
    const ConfidenceReport report =
        calibration.assess(results(3, 7), {}, {}, QStringLiteral("fix it"), 0, 0, Date());
    EXPECT_EQ(report.level, ConfidenceLevel::low);
    EXPECT_EQ(report.summary(), QStringLiteral("Confidence: Low. Concerns: 70% of recent tool calls failed; "
                                               "No similar tasks in project memory"));
    EXPECT_EQ(
        calibration.lowConfidencePromptFragment(),
        QStringLiteral("CONFIDENCE ALERT: Your confidence for this task is low (score: ") +
            QString::number(report.overallScore * 100, 'f', 0) + QStringLiteral("%). ") + report.summary() +
            QStringLiteral(" Before making changes, explain your reasoning and ask the user to confirm your "
                           "approach. Do not proceed with file modifications until the user approves."));
}

TEST_F(Calibration, TheHistoryNudgesScoresOnceItHoldsTenOutcomes) {
    const auto scoreAfter = [&](int outcomes, ConfidenceLevel predicted, bool success) {
        QFile::remove(historyPath());
        {
            ConfidenceCalibration recording(historyPath());
            for (int i = 0; i < outcomes; ++i) {
                recording.recordOutcome(predicted, success);
            }
        }
        ConfidenceCalibration calibration(historyPath());
        return calibration.assess({}, {}, {}, QStringLiteral("add a simple button"), 0, 0, Date())
            .overallScore;
    };
    EXPECT_NEAR(scoreAfter(9, ConfidenceLevel::high, false), 0.55, 1e-9);
    EXPECT_NEAR(scoreAfter(10, ConfidenceLevel::high, false), 0.45, 1e-9);
    EXPECT_NEAR(scoreAfter(10, ConfidenceLevel::low, true), 0.65, 1e-9);
    EXPECT_NEAR(scoreAfter(10, ConfidenceLevel::moderate, false), 0.55, 1e-9);
}

TEST_F(Calibration, TheHistoryKeepsTheNewest200AndSkipsUnknownLevels) {
    {
        ConfidenceCalibration calibration(historyPath());
        for (int i = 0; i < 201; ++i) {
            calibration.recordOutcome(i == 0 ? ConfidenceLevel::veryHigh : ConfidenceLevel::low, i % 2 == 0);
        }
        EXPECT_EQ(calibration.calibrationHistory().size(), 200);
        EXPECT_EQ(calibration.calibrationHistory().first().predicted, ConfidenceLevel::low);
    }
    EXPECT_EQ(ConfidenceCalibration(historyPath()).calibrationHistory().size(), 200);

    home.write(QStringLiteral(".tolva/confidence-calibration.json"),
               R"([{"predicted":7,"success":true},{"predicted":3,"success":false}])");
    EXPECT_EQ(ConfidenceCalibration(historyPath()).calibrationHistory(),
              (QList<ConfidenceCalibration::Prediction>{{ConfidenceLevel::high, false}}));
}

TEST_F(Calibration, AnUndecodableHistoryIsKeptAsideAndNotOverwritten) {
    home.write(QStringLiteral(".tolva/confidence-calibration.json"), R"([{"predicted":3}])");
    ConfidenceCalibration calibration(historyPath());
    EXPECT_TRUE(calibration.calibrationHistory().isEmpty());
    calibration.recordOutcome(ConfidenceLevel::moderate, true);
    calibration.waitForSaves();
    const QStringList files = QDir(home.file(QStringLiteral(".tolva"))).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 2);
    EXPECT_TRUE(files.contains(QStringLiteral("confidence-calibration.json")));
}

} // namespace
} // namespace tolva
