#pragma once

#include "core/cancellation_token.h"
#include "devservices/xcode_project_inspector.h"
#include "os/clock.h"
#include "os/clock_lease.h"
#include "tools/exec/process_group_end.h"

#include <QList>
#include <QObject>
#include <QString>
#include <optional>

namespace tolva {

// The model of the Xcode project panel: the project found in a folder with its
// targets, schemes and configurations, the scheme and configuration picked, and
// the actions refresh, build and open. Refreshes may overlap; only the newest one
// publishes its result and ends the loading state. Used on the main thread only.
class XcodeProjectService : public QObject {
    Q_OBJECT
public:
    inline static const QString kNoProjectMessage = QStringLiteral("No Xcode project found");

    explicit XcodeProjectService(Clock& clock = Clock::system(), QObject* parent = nullptr);
    // Ends the builds still running, waiting up to the tool's grace period.
    ~XcodeProjectService() override;

    const QString& projectName() const { return projectName_; }
    const QString& projectPath() const { return projectPath_; }
    const QList<XcodeTarget>& targets() const { return targets_; }
    const QList<XcodeScheme>& schemes() const { return schemes_; }
    const QList<XcodeBuildConfig>& buildConfigs() const { return buildConfigs_; }
    bool isLoading() const { return isLoading_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    const QString& selectedScheme() const { return selectedScheme_; }
    const QString& selectedConfig() const { return selectedConfig_; }
    void setSelectedScheme(const QString& scheme);
    void setSelectedConfig(const QString& config);

    // Reads the project of `dir` in the background; an empty folder changes nothing.
    void setDirectory(const QString& dir);
    // Builds the picked scheme and configuration in the project's folder, in the
    // background, without a trace here.
    void build();
    // Hands the project to the desktop's default application for it.
    void openInXcode();

Q_SIGNALS:
    // The project, its lists or the error message changed.
    void projectChanged();
    void isLoadingChanged();
    void selectionChanged();

private:
    friend struct XcodeProjectServiceTasks;

    void publish(const XcodeProjectInspector::ParseResult& result);
    void setLoading(bool loading);

    ClockLeaseHolder clock_;
    CancellationToken lifetime_;
    RunningGroups buildGroups_;
    QString projectName_;
    QString projectPath_;
    QList<XcodeTarget> targets_;
    QList<XcodeScheme> schemes_;
    QList<XcodeBuildConfig> buildConfigs_;
    bool isLoading_ = false;
    std::optional<QString> errorMessage_;
    QString selectedScheme_;
    QString selectedConfig_ = QStringLiteral("Debug");
    // Counts the refreshes, so an older one that ends last changes nothing.
    quint64 generation_ = 0;
};

} // namespace tolva
