#pragma once

#include "core/cancellation_token.h"
#include "os/clock.h"
#include "os/clock_lease.h"
#include "tools/exec/process_group_end.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>
#include <utility>

namespace tolva {

// What the top level of a project folder asks to be built with.
struct ProjectType {
    enum class Kind { workspace, project, package, none };

    Kind kind = Kind::none;
    // The absolute path of the workspace or project folder; empty otherwise.
    QString path;
    bool operator==(const ProjectType&) const = default;
};

// The preview panel's working logic: finds a source file declaring an interface
// preview, builds the project with the platform's build tools and looks for the
// newest preview snapshot those tools left in the derived-data folders.
//
// Builds and scans may overlap; only the newest of each publishes, and the
// building flag falls when the newest build ends. The build child reads the null
// device, has both pipes drained at once (bytes that are not UTF-8 read as
// U+FFFD) and is ended after kBuildTimeout or when the service goes. Used on the
// GUI thread.
class PreviewBuildService : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds kBuildTimeout{1800};
    static constexpr std::chrono::seconds kGracePeriod{5};

    // The user's derived-data folder of the platform's build tools.
    static QString defaultDerivedDataRoot();

    // The project's own "DerivedData" folder is searched first, then
    // `userDerivedDataRoots` in order. `clock` times the builds; a build never
    // reaches it once the service is gone.
    PreviewBuildService(QStringList userDerivedDataRoots, Clock& clock, QObject* parent = nullptr);
    ~PreviewBuildService() override;

    // The first ".swift" file in walk order whose text names "#Preview" or
    // "PreviewProvider", relative to `folder`; .build, node_modules, .git and
    // DerivedData are not entered.
    static std::optional<QString> findPreviewFile(const QString& folder);
    // From the folder's own entries: a workspace (not a hidden one) before a
    // project before a Package.swift.
    static ProjectType detectProjectType(const QString& folder);
    // The folder's last component, a trailing slash ignored.
    static QString schemeName(const QString& folder);
    // The program's name and its arguments; none for Kind::none.
    static std::optional<std::pair<QString, QStringList>> buildCommand(const ProjectType& type,
                                                                       const QString& folder);
    // The first 10 error lines, else the last 5 non-blank lines; may be empty.
    static QString extractBuildErrors(const QString& output);
    // Within the first derived-data folder named after the project whose
    // previews hold a loadable image: its newest PNG or JPG.
    static std::optional<QImage> findPreviewSnapshot(const QString& folder,
                                                     const QStringList& userDerivedDataRoots);

    // A background scan of `folder`; an empty one starts nothing, and a scan
    // that finds nothing keeps the file named before.
    void scanForPreviewFiles(const QString& folder);
    // Builds `folder` and looks up its snapshot; the outcome arrives through
    // stateChanged().
    void refreshPreview(const QString& folder);

    const QString& lastPreviewFile() const { return lastPreviewFile_; }
    // From the start of the newest scan to its end.
    bool isScanning() const { return isScanning_; }
    bool isBuilding() const { return isBuilding_; }
    const std::optional<QString>& buildError() const { return buildError_; }
    const std::optional<QImage>& previewImage() const { return previewImage_; }
    // Build children still running, the superseded ones included.
    int runningBuilds() const { return runningBuilds_; }

Q_SIGNALS:
    void lastPreviewFileChanged();
    // isBuilding, buildError and previewImage changed together.
    void stateChanged();

private:
    struct Tasks;
    friend struct Tasks;

    void publish(quint64 generation, std::optional<QString> error, std::optional<QImage> image);

    QStringList userDerivedDataRoots_;
    ClockLeaseHolder clock_;
    CancellationToken cancellation_;
    RunningGroups buildGroups_;
    QString lastPreviewFile_;
    bool isScanning_ = false;
    bool isBuilding_ = false;
    std::optional<QString> buildError_;
    std::optional<QImage> previewImage_;
    int runningBuilds_ = 0;
    quint64 buildGeneration_ = 0;
    quint64 scanGeneration_ = 0;
};

} // namespace tolva
