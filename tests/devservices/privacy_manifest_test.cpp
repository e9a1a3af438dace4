/*
 * Runs the privacy analysis over small temporary projects and checks the findings, the manifest
 * built from them and the values published on the way. Some tests call the static analyze() and
 * get findings and manifest in one return value. Others drive a generator object through the
 * coroutine analyzeProject(), which needs a turning event loop, so they start it, wait for an
 * outcome and only then read the generator's state. ProgressRun serves that second group by
 * recording each change of progress. JSON output is compared as bytes and also read back through
 * the jq program, which must be installed.
 */
#include "devservices/privacy_manifest.h"
#include "support/event_wait.h"
#include "support/files.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace tolva {
namespace {

using Type = PrivacyAnalysisResult::AnalysisType;
using Severity = PrivacyAnalysisResult::Severity;
using test::waitUntil;

using test::writeFile;

// What jq makes of `json` with `filter`.
QString jq(const QByteArray& json, const QString& filter) {
    // The exit code and the time limit are checked with EXPECT because an ASSERT cannot return
    // from a function that has a result. A failed run therefore still returns whatever jq printed,
    // and the caller's comparison fails as well.
    QProcess process;
    process.start(QStringLiteral("jq"), {QStringLiteral("-c"), filter});
    process.write(json);
    // Without the end of input jq would go on waiting for more JSON, and the wait below would run
    // into its limit.
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(test::hangBoundMs()));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Compared byte for byte, so key order, the spaces around colons, the two-space indent and the
// absence of a final line break all count. The project that yields it also has an analytics
// finding that comes only from its SDK; that one has no entry under data_collected here.
const char kGolden[] = R"({
  "version" : "1.0.0",
  "data_collected" : [
    {
      "data_category" : "NSPrivacyCollectedDataTypeContactInfo",
      "purposes" : [
        "NSPrivacyCollectedDataTypePurposeAppFunctionality"
      ],
      "is_linked" : false,
      "is_tracking" : false,
      "is_ephemeral" : false
    },
    {
      "data_category" : "NSPrivacyCollectedDataTypeAdvertisingData",
      "purposes" : [
        "NSPrivacyCollectedDataTypePurposeAppFunctionality"
      ],
      "is_linked" : false,
      "is_tracking" : true,
      "is_ephemeral" : false
    }
  ],
  "tracking" : [
    {
      "tracking_domain" : "self",
      "is_tracking_enabled" : true
    }
  ],
  "third_party_sd_ks" : [
    {
      "name" : "Google",
      "purposes" : [
        "NSPrivacyCollectedDataTypePurposeAnalytics"
      ]
    }
  ]
})";

// A plain copy of the compared fields of one finding. The defaulted equality lets a whole list be
// checked in one EXPECT_EQ.
struct Found {
    Type type;
    DataCategory category;
    QString file;
    qint64 line;
    QString description;
    Severity severity;
    bool operator==(const Found&) const = default;
};

// Keeps the order of the results, so a comparison with the returned list also checks the order in
// which findings are reported.
QList<Found> found(const QList<PrivacyAnalysisResult>& results) {
    QList<Found> list;
    for (const PrivacyAnalysisResult& r : results) {
        list.append({r.type, r.category, r.file, r.line, r.description, r.severity});
    }
    return list;
}

TEST(PrivacyManifest, AProjectGivesItsFindingsAndTheGoldenManifest) {
    QTemporaryDir dir;
    // A CRLF is one line break; matching ignores case.
    writeFile(dir.filePath(QStringLiteral("Sources/App/Track.swift")),
              "import Foundation\r\nlet EMAIL = 1\r\nlet x = IDFA\n");
    writeFile(dir.filePath(QStringLiteral("Package.swift")), "// GoogleMobileAds\n");
    const auto analysis = PrivacyManifestGenerator::analyze(dir.path());
    ASSERT_TRUE(analysis.has_value());
    const QList<Found> expected = {
        {Type::dataCollection, DataCategory::contactInfo, "Track.swift", 2,
         "Potential data collection: email", Severity::high},
        {Type::dataCollection, DataCategory::advertisingData, "Track.swift", 3,
         "Potential data collection: IDFA", Severity::high},
        {Type::tracking, DataCategory::other, "Package.swift", 1, "Tracking implementation: GoogleMobileAds",
         Severity::medium},
        {Type::thirdPartySDK, DataCategory::other, "Package.swift", 0,
         "Third-party SDK: Google - Advertising and analytics", Severity::high},
        {Type::dataCollection, DataCategory::advertisingData, "Package.swift", 0,
         "Data collected by Google: NSPrivacyCollectedDataTypeAdvertisingData", Severity::medium},
        {Type::dataCollection, DataCategory::analytics, "Package.swift", 0,
         "Data collected by Google: NSPrivacyCollectedDataTypeAnalytics", Severity::medium},
    };
    EXPECT_EQ(found(analysis->allResults()), expected);

    const QByteArray json = analysis->manifest.generateJSON();
    EXPECT_EQ(json, QByteArray(kGolden)) << json.toStdString();
    // The byte comparison does not show that the text parses; jq does. Its keys filter sorts the
    // names, so this holds whatever order they are written in.
    EXPECT_EQ(jq(json, QStringLiteral("[.third_party_sd_ks[] | keys]")),
              QStringLiteral(R"([["name","purposes"]])"));
    EXPECT_EQ(
        jq(json, QStringLiteral("[.data_collected[] | [.data_category, .is_tracking]]")),
        QStringLiteral(
            R"([["NSPrivacyCollectedDataTypeContactInfo",false],["NSPrivacyCollectedDataTypeAdvertisingData",true]])"));
}

// A folder with nothing to read is a success, not an error, and the three lists are written as
// empty arrays rather than left out.
TEST(PrivacyManifest, AnEmptyFolderGivesAnEmptyManifest) {
    QTemporaryDir dir;
    const auto analysis = PrivacyManifestGenerator::analyze(dir.path());
    ASSERT_TRUE(analysis.has_value());
    EXPECT_TRUE(analysis->allResults().isEmpty());
    EXPECT_EQ(
        jq(analysis->manifest.generateJSON(), QStringLiteral(".")),
        QStringLiteral(R"({"version":"1.0.0","data_collected":[],"tracking":[],"third_party_sd_ks":[]})"));
}

TEST(PrivacyManifest, ManifestRules) {
    QTemporaryDir dir;
    // "address" gives the advertising purpose, "analytics" its own; "searchHistory"
    // stands under two categories, both ephemeral.
    writeFile(dir.filePath(QStringLiteral("A.swift")), "address\nanalytics\nsearchHistory\n");
    // A folder named like a Swift file is walked, not read; names in the package
    // manifest match case exactly.
    QDir().mkpath(dir.filePath(QStringLiteral("Odd.swift")));
    writeFile(dir.filePath(QStringLiteral("Package.swift")), "firebase Sentry\n");
    const auto analysis = PrivacyManifestGenerator::analyze(dir.path());
    ASSERT_TRUE(analysis.has_value());
    const PrivacyManifest& manifest = analysis->manifest;
    // Collected in manifest order, because the order of the categories is checked below along with
    // their presence.
    QList<DataCategory> categories;
    for (const auto& entry : manifest.dataCollected) {
        categories.append(entry.dataCategory);
        // Each entry must carry all three purposes, although no single word in the source gives
        // them all: purposes are gathered over the whole run and not per category.
        EXPECT_EQ(entry.purposes, (QList<DataPurpose>{DataPurpose::analytics, DataPurpose::advertising,
                                                      DataPurpose::appFunctionality}));
        EXPECT_EQ(entry.isEphemeral, entry.dataCategory == DataCategory::browsing ||
                                         entry.dataCategory == DataCategory::searchHistory);
    }
    EXPECT_EQ(categories, (QList<DataCategory>{DataCategory::contactInfo, DataCategory::browsing,
                                               DataCategory::searchHistory, DataCategory::other}));
    // "analytics" is a tracking word too.
    EXPECT_EQ(manifest.tracking.size(), 1);
    // The lower-case "firebase" must add no entry, which leaves Sentry alone. The ASSERT protects
    // the call to first() below.
    ASSERT_EQ(manifest.thirdPartySDKs.size(), 1);
    EXPECT_EQ(manifest.thirdPartySDKs.first().name, QStringLiteral("Sentry"));
}

// Runs the same generator twice, first over a readable folder and then with a pipe added, to see
// which parts of its state a failed run replaces.
TEST(PrivacyManifest, AnUnreadableSwiftFileFailsTheRunAndKeepsTheLastManifest) {
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("A.swift")), "camera\n");
    PrivacyManifestGenerator generator;
    // The outer optional says whether the coroutine has finished, the inner expected whether the
    // analysis succeeded.
    std::optional<std::expected<void, QString>> outcome;
    // The coroutine reaches the locals through the closure object, so the lambda has to be a named
    // variable that is still alive when the coroutine resumes. A temporary would be gone by then.
    auto run = [&]() -> QCoro::Task<> { outcome = co_await generator.analyzeProject(dir.path()); };
    run();
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    ASSERT_TRUE(outcome->has_value());
    ASSERT_TRUE(generator.generatedManifest().has_value());
    EXPECT_EQ(generator.analysisResults().size(), 1);

    // A pipe by a Swift name is refused, not read.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("B.swift"))).constData(), 0600), 0);
    // Without the reset the wait below would be satisfied at once by the first run's outcome.
    // Opening a pipe that has no writer normally blocks, so a scan that tried to read B.swift
    // could hang here.
    outcome.reset();
    run();
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
    EXPECT_FALSE(outcome->has_value());
    EXPECT_FALSE(generator.isAnalyzing());
    // The failed run leaves no findings, while the manifest checked next is still the one with the
    // camera entry from the first run.
    EXPECT_TRUE(generator.analysisResults().isEmpty());
    EXPECT_EQ(generator.generatedManifest()->dataCollected.size(), 1);
    EXPECT_DOUBLE_EQ(generator.analysisProgress(), 0.3)
        << "the progress stays where the file before it put it";
}

// Each value the generator publishes during one run, each once.
struct ProgressRun {
    // The slot and the coroutine both keep this object's address, so it must not be moved and must
    // live until the outcome is set. Create it before the run starts, or the initial 0 is missed.
    explicit ProgressRun(PrivacyManifestGenerator& generator) : generator(generator) {
        QObject::connect(&generator, &PrivacyManifestGenerator::changed, &generator, [this] {
            // The plain name would mean the constructor's parameter, which the lambda does not
            // capture, hence the explicit member access.
            const double progress = this->generator.analysisProgress();
            // The signal carries no value and may come again with the progress unchanged. Only the
            // last value is compared, so a step backwards would still show up as a new entry.
            if (seen.isEmpty() || seen.last() != progress) {
                seen.append(progress);
            }
        });
    }
    // The pointer and the folder are passed as parameters because parameters are copied into the
    // coroutine's frame. Captures would live in the temporary lambda, which is gone at the end of
    // the statement while the coroutine is still suspended.
    void start(const QString& folder) {
        [](ProgressRun* run, QString folder) -> QCoro::Task<> {
            run->outcome = co_await run->generator.analyzeProject(folder);
        }(this, folder);
    }

    PrivacyManifestGenerator& generator;
    QList<double> seen;
    std::optional<std::expected<void, QString>> outcome;
};

TEST(PrivacyManifest, TheProgressClimbsFileByFileThenStepByStepToOne) {
    // File number i of n, counted from 0, brings the progress to 0.3 + 0.1 * i / n. With four
    // files that is 0.3, 0.325, 0.35 and 0.375, followed by the fixed steps 0.6, 0.9 and 1.0.
    // Package.swift counts as a Swift file; with no Swift file at all the progress goes from 0
    // straight to 0.6.
    const struct {
        const char* name;
        QStringList files;
        QList<double> progress;
    } cases[] = {
        {"four files",
         {"A.swift", "B.swift", "Sources/C.swift", "Sources/D.swift"},
         {0, 0.3, 0.325, 0.35, 0.375, 0.6, 0.9, 1.0}},
        {"one file and its package", {"Package.swift"}, {0, 0.3, 0.6, 0.9, 1.0}},
        {"no Swift file", {"README.md"}, {0, 0.6, 0.9, 1.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        for (const QString& file : c.files) {
            writeFile(dir.filePath(file), "let camera = 1\n");
        }
        PrivacyManifestGenerator generator;
        ProgressRun run(generator);
        run.start(dir.path());
        ASSERT_TRUE(waitUntil([&] { return run.outcome.has_value(); }));
        ASSERT_TRUE(run.outcome->has_value());
        // Must stop the test on a mismatch, since the loop below indexes both lists by the same
        // counter.
        ASSERT_EQ(run.seen.size(), c.progress.size())
            << ::testing::PrintToString(std::vector<double>(run.seen.begin(), run.seen.end()));
        for (qsizetype i = 0; i < c.progress.size(); ++i) {
            EXPECT_NEAR(run.seen[i], c.progress[i], 1e-9) << i;
        }
        EXPECT_FALSE(generator.isAnalyzing());
    }
}

TEST(PrivacyManifest, TheScanRunsOnAWorkerWhileTheGuiThreadGoesOn) {
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("A.swift")), "camera\n");
    // Every worker is held until the test lets go: the scan cannot have begun
    // when the call returns, and nothing it would need waits on this thread.
    QThreadPool& pool = *QThreadPool::globalInstance();
    const int workers = pool.maxThreadCount();
    // Both semaphores are declared ahead of the clean-up guard, so they are destroyed after it has
    // waited for the workers that use them.
    QSemaphore started;
    QSemaphore release;
    for (int i = 0; i < workers; ++i) {
        pool.start([&] {
            started.release();
            release.acquire();
        });
    }
    // The test body and the guard both call letGo; the flag makes sure the permits are handed out
    // once.
    bool released = false;
    const auto letGo = [&] {
        if (!std::exchange(released, true)) {
            release.release(workers);
        }
    };
    // However the test ends, the held workers go and are gone before what they use.
    const auto cleanUp = qScopeGuard([&] {
        letGo();
        pool.waitForDone();
    });
    // Each pool thread has to be occupied before the scan is queued, or a free one could start it
    // early and the checks below would depend on timing.
    ASSERT_TRUE(started.tryAcquire(workers, 30000));

    PrivacyManifestGenerator generator;
    ProgressRun run(generator);
    run.start(dir.path());
    EXPECT_TRUE(generator.isAnalyzing());
    EXPECT_FALSE(run.outcome.has_value());
    bool ticked = false;
    QTimer::singleShot(0, [&] { ticked = true; });
    EXPECT_TRUE(waitUntil([&] { return ticked; })) << "the event loop turns while the scan waits";
    EXPECT_FALSE(run.outcome.has_value());
    // The start of the run is published from the call itself; any later value needs the scan,
    // which is still queued.
    EXPECT_EQ(run.seen, QList<double>{0});

    letGo();
    ASSERT_TRUE(waitUntil([&] { return run.outcome.has_value(); }));
    EXPECT_TRUE(run.outcome->has_value());
    EXPECT_DOUBLE_EQ(generator.analysisProgress(), 1.0);
    EXPECT_EQ(generator.analysisResults().size(), 1);
}

TEST(PrivacyManifest, LineNumbersCountCrlfOnce) {
    EXPECT_EQ(PrivacyManifestGenerator::findLineNumber(QStringLiteral("camera"),
                                                       QStringLiteral("a\r\nb\r\nCAMERA")),
              3);
    EXPECT_EQ(PrivacyManifestGenerator::findLineNumber(QStringLiteral("camera"), QStringLiteral("camera")),
              1);
    EXPECT_EQ(
        PrivacyManifestGenerator::findLineNumber(QStringLiteral("camera"), QStringLiteral("a\rb\ncamera")),
        3);
    // Zero means that the word was not found, which cannot be mistaken for a real line.
    EXPECT_EQ(PrivacyManifestGenerator::findLineNumber(QStringLiteral("camera"), QStringLiteral("none")), 0);
}

} // namespace
} // namespace tolva
