#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <expected>
#include <functional>
#include <optional>

namespace tolva {

enum class DataCategory {
    contactInfo,
    health,
    financial,
    location,
    sensitive,
    contacts,
    userContent,
    browsing,
    searchHistory,
    productInteraction,
    advertisingData,
    analytics,
    crashReporting,
    performanceMonitoring,
    other,
};

enum class DataPurpose {
    analytics,
    advertising,
    appFunctionality,
    developersAdvertising,
    productPersonalization
};

// "NSPrivacyCollectedDataType..." and "NSPrivacyCollectedDataTypePurpose...".
QString rawValue(DataCategory category);
QString rawValue(DataPurpose purpose);

struct PrivacyAnalysisResult {
    enum class AnalysisType { dataCollection, tracking, thirdPartySDK };
    enum class Severity { low, medium, high };

    QUuid id;
    AnalysisType type = AnalysisType::dataCollection;
    DataCategory category = DataCategory::other;
    // The bare file name.
    QString file;
    // From 1; 0 for what was found in the package manifest as a whole.
    qint64 line = 0;
    QString description;
    Severity severity = Severity::medium;
};

struct PrivacyManifest {
    struct DataCollectedEntry {
        DataCategory dataCategory = DataCategory::other;
        QList<DataPurpose> purposes;
        bool isLinked = false;
        bool isTracking = false;
        bool isEphemeral = false;
        bool operator==(const DataCollectedEntry&) const = default;
    };
    struct TrackingEntry {
        QString trackingDomain;
        bool isTrackingEnabled = false;
        bool operator==(const TrackingEntry&) const = default;
    };
    struct ThirdPartySDKEntry {
        QString name;
        std::optional<QString> privacyPolicyURL;
        QList<DataPurpose> purposes;
        bool operator==(const ThirdPartySDKEntry&) const = default;
    };

    QString version = QStringLiteral("1.0.0");
    QList<DataCollectedEntry> dataCollected;
    QList<TrackingEntry> tracking;
    QList<ThirdPartySDKEntry> thirdPartySDKs;

    bool operator==(const PrivacyManifest&) const = default;

    // Indented JSON with snake-case keys in field order ("third_party_sd_ks"); an
    // absent policy address is left out.
    QByteArray generateJSON() const;
};

// What one analysis of a folder found.
struct PrivacyAnalysis {
    QList<PrivacyAnalysisResult> dataCollection;
    QList<PrivacyAnalysisResult> tracking;
    QList<PrivacyAnalysisResult> sdks;
    PrivacyManifest manifest;

    // Data collection, then tracking, then the SDK findings.
    QList<PrivacyAnalysisResult> allResults() const;
};

// Looks through a project's Swift files and its top Package.swift for signs of
// data collection, tracking and known SDKs, by case-insensitive word search, and
// derives a privacy manifest. The shared instance publishes the last analysis;
// analyses may overlap and only the newest publishes. GUI thread only.
class PrivacyManifestGenerator : public QObject {
    Q_OBJECT
public:
    explicit PrivacyManifestGenerator(QObject* parent = nullptr);
    static PrivacyManifestGenerator& shared();

    bool isAnalyzing() const { return isAnalyzing_; }
    double analysisProgress() const { return analysisProgress_; }
    const std::optional<PrivacyManifest>& generatedManifest() const { return generatedManifest_; }
    const QList<PrivacyAnalysisResult>& analysisResults() const { return analysisResults_; }

    // Analyses `folder` on a worker and publishes the outcome; the error is why
    // the first unreadable Swift file could not be read (the earlier manifest
    // then stays).
    QCoro::Task<std::expected<void, QString>> analyzeProject(QString folder);

    // How far an analysis has come, from 0 to 1; called on the analysing thread.
    using ProgressReport = std::function<void(double progress)>;

    // The whole analysis, blocking: for worker threads. Every Swift file below
    // `folder` (hidden and build folders included) is read once. `report` hears
    // of each file scanned (0.3 up to just under 0.4), of the text scans done
    // (0.6) and of the package manifest read (0.9).
    static std::expected<PrivacyAnalysis, QString> analyze(const QString& folder,
                                                           const ProgressReport& report = {});
    static PrivacyManifest generateManifest(const QList<PrivacyAnalysisResult>& dataCollection,
                                            const QList<PrivacyAnalysisResult>& tracking,
                                            const QList<PrivacyAnalysisResult>& sdks);
    // Every word the two text scans look for, each once.
    static QStringList searchedWords();
    // 1 + the index of the first line holding `word` in any case (a CRLF is one
    // line break); 0 when none does.
    static qint64 findLineNumber(const QString& word, const QString& text);

Q_SIGNALS:
    void changed();

private:
    // A value an analysis reported, if it is still the newest one and running.
    void publishProgress(quint64 generation, double progress);

    bool isAnalyzing_ = false;
    double analysisProgress_ = 0;
    std::optional<PrivacyManifest> generatedManifest_;
    QList<PrivacyAnalysisResult> analysisResults_;
    quint64 generation_ = 0;
};

} // namespace tolva
