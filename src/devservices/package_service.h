#pragma once

#include "os/clock.h"
#include "tools/exec/spm_service.h"

#include <QList>
#include <QObject>
#include <QString>
#include <optional>

namespace tolva {

// The Swift package of one folder for the package dashboard: its dependencies with
// their pins, its targets and the toolchain's version, read by SPMService's
// readers on a worker, and the package manager's resolve and update. Overlapping
// refreshes may run; only the newest publishes. A resolve or update goes on when
// the service is destroyed; only its refresh is dropped. Main thread only.
class PackageService : public QObject {
    Q_OBJECT
public:
    inline static const QString kNoManifestMessage = QStringLiteral("No Package.swift found");
    inline static const QString kNoSwiftMessage = QStringLiteral("swift is not installed");
    static constexpr Clock::Duration kCommandTimeout = std::chrono::minutes(30);

    explicit PackageService(Clock& clock = Clock::system(), QObject* parent = nullptr);

    const QList<SPMDependency>& dependencies() const { return dependencies_; }
    const QList<SPMTarget>& targets() const { return targets_; }
    bool isLoading() const { return isLoading_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    const QString& swiftVersion() const { return swiftVersion_; }
    const QString& workingDirectory() const { return workingDirectory_; }
    void setWorkingDirectory(const QString& dir) { workingDirectory_ = dir; }

    void refresh();
    // `swift package resolve` / `update` in the folder, then a refresh.
    void resolve();
    void update();

Q_SIGNALS:
    void stateChanged();

private:
    friend struct PackageServiceTasks;

    void runPackageCommand(const QString& command);
    void publishLoading();

    Clock& clock_;
    QList<SPMDependency> dependencies_;
    QList<SPMTarget> targets_;
    bool isLoading_ = false;
    std::optional<QString> errorMessage_;
    QString swiftVersion_;
    QString workingDirectory_;
    quint64 generation_ = 0;
    bool refreshing_ = false;
    int commandsRunning_ = 0;
};

} // namespace tolva
