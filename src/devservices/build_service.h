#pragma once

#include "core/cancellation_token.h"
#include "core/recent_projects.h"
#include "devservices/build_error_parser.h"
#include "devservices/console_buffer.h"
#include "devservices/xcode_project_inspector.h"
#include "os/clock.h"
#include "os/clock_lease.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace tolva {

class UserDefaults;

struct BuildPhase {
    enum class Kind { idle, building, succeeded, failed, cancelled, installing, launching, running };

    Kind kind = Kind::idle;
    // succeeded: seconds the build took.
    double duration = 0;
    // failed: errors; succeeded and failed: warnings.
    int errors = 0;
    int warnings = 0;
    // running: the app's name.
    QString app;

    static BuildPhase idle() { return {}; }
    static BuildPhase building() { return {.kind = Kind::building}; }
    static BuildPhase succeeded(double duration, int warnings) {
        return {.kind = Kind::succeeded, .duration = duration, .warnings = warnings};
    }
    static BuildPhase failed(int errors, int warnings) {
        return {.kind = Kind::failed, .errors = errors, .warnings = warnings};
    }
    static BuildPhase cancelled() { return {.kind = Kind::cancelled}; }
    static BuildPhase installing() { return {.kind = Kind::installing}; }
    static BuildPhase launching() { return {.kind = Kind::launching}; }
    static BuildPhase running(const QString& app) { return {.kind = Kind::running, .app = app}; }

    // The case with its values, "failed(errors: 2, warnings: 1)".
    QString description() const;
    bool operator==(const BuildPhase&) const = default;
};

struct BuildDestination {
    enum class Kind { simulator, mac };

    Kind kind = Kind::mac;
    QString udid;
    QString name;
    bool booted = false;

    static BuildDestination mac() { return {}; }
    static BuildDestination simulator(const QString& udid, const QString& name, bool booted) {
        return {.kind = Kind::simulator, .udid = udid, .name = name, .booted = booted};
    }
    bool isSimulator() const { return kind == Kind::simulator; }
    // The udid, or "mac".
    QString id() const;
    bool operator==(const BuildDestination&) const = default;

    // A booted simulator, else an iPhone, else the Mac, else the first; none for an empty list.
    static std::optional<BuildDestination> defaultDestination(const QList<BuildDestination>& destinations);
};

// Builds the open project with the Xcode build tool or the package build and,
// when asked, runs it in the simulator with its log in the console until Stop.
// Every program comes from the program-path table; each child leads its own
// process group, which Stop and the end of the service take down as a whole.
// Used on the main thread only.
class BuildService : public QObject {
    Q_OBJECT
public:
    // Between Stop's termination request and the forced kill.
    static constexpr Clock::Duration kStopGracePeriod{3000};

    // The steps through which a run reaches the simulator; the live ones by default.
    struct RunPipeline {
        std::function<QCoro::Task<bool>(QString udid)> boot;
        std::function<QCoro::Task<>()> openSimulator;
        std::function<QCoro::Task<std::optional<QString>>(QString udid, QString appPath)> install;
        std::function<QCoro::Task<std::optional<QString>>(QString udid, QString bundleId)> launch;
        std::function<void(QString udid, QString processName)> streamLogs;
    };

    BuildService(UserDefaults& defaults, Clock& clock, QObject* parent = nullptr);
    ~BuildService() override;

    const BuildPhase& phase() const { return phase_; }
    const QList<ConsoleLine>& consoleLines() const { return console_.lines(); }
    const QList<BuildError>& issues() const { return issues_; }
    const QStringList& schemes() const { return schemes_; }
    const QList<BuildDestination>& destinations() const { return destinations_; }
    const std::optional<QString>& selectedScheme() const { return selectedScheme_; }
    const QString& selectedConfiguration() const { return selectedConfiguration_; }
    const std::optional<BuildDestination>& selectedDestination() const { return selectedDestination_; }
    const BuildConsole& console() const { return console_; }
    // The diagnostic lines read so far, parsed when the build ends.
    const QString& issueCandidates() const { return console_.issueCandidates(); }
    // The project the last refresh was for.
    const std::optional<Project>& currentProject() const { return currentProject_; }
    bool hasCachedBuildSettings(const QString& scheme, const QString& configuration) const;

    void setSelectedScheme(const std::optional<QString>& scheme);
    void setSelectedConfiguration(const QString& configuration);
    void setSelectedDestination(const std::optional<BuildDestination>& destination);

    void refresh(const std::optional<Project>& project);
    void refreshDestinations();
    void build();
    // Build, then run what was built when the destination is a simulator.
    void run();
    void stop();

    // Replaces the live simulator steps (for a caller that drives the simulator itself).
    void setRunPipeline(RunPipeline pipeline) { pipeline_ = std::move(pipeline); }

Q_SIGNALS:
    void phaseChanged();
    void consoleLinesChanged();
    void issuesChanged();
    void schemesChanged();
    void destinationsChanged();
    void selectionChanged();

private:
    struct ActiveRun {
        QString udid;
        QString bundleId;
        QString appName;
    };
    // A child's process group and the token that stops it.
    struct RunningGroup {
        CancellationToken cancellation;
        qint64 group = 0;
        bool running = false;
    };

    friend struct BuildServiceTasks;

    void transition(const BuildPhase& next);
    void prefetchBuildSettings();
    void startBuild(QString program, QStringList arguments, QString workingDirectory);
    void finish(int exitCode);
    void startRunPipeline();
    void failPipeline(const QString& message);
    bool cancelCheck();
    void startLogStream(QString udid, QString processName);
    void logStreamEnded(quint64 stream);
    void writeFailureSettings(const QString& tab);
    RunPipeline liveRunPipeline();
    // Quitting: every group still running is ended here and now.
    void endChildGroups();

    UserDefaults& defaults_;
    Clock& clock_;
    // The background steps' clock, and the token that stops their tools when the service goes.
    ClockLeaseHolder lease_;
    CancellationToken lifetime_;
    BuildConsole console_;
    BuildPhase phase_;
    QList<BuildError> issues_;
    QStringList schemes_;
    QList<BuildDestination> destinations_{BuildDestination::mac()};
    std::optional<QString> selectedScheme_;
    QString selectedConfiguration_ = QStringLiteral("Debug");
    std::optional<BuildDestination> selectedDestination_;

    std::optional<Project> currentProject_;
    // Counts the projects taken, so settings that arrive for an earlier one are dropped.
    quint64 projectGeneration_ = 0;
    QHash<QString, XcodeProjectInspector::BuildSettings> cachedBuildSettings_;
    bool wasCancelled_ = false;
    std::optional<Clock::Duration> buildStart_;
    bool runIntentPending_ = false;
    bool activeRunIntent_ = false;
    std::optional<ActiveRun> activeRun_;
    RunningGroup build_;
    RunningGroup logStream_;
    quint64 logStreamNumber_ = 0;
    std::optional<RunPipeline> pipeline_;
};

} // namespace tolva
