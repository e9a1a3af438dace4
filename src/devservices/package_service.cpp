/*
 * Reads a Swift package's dependencies, targets and toolchain version on a worker, and runs "swift
 * package" subcommands in its folder. Both jobs are coroutines that hold the service through a
 * QPointer, so either may finish after it is gone. A finished command starts a new refresh, which
 * is how its effect on the package reaches the stored lists. Loading state is derived from a
 * refresh flag and a count of commands.
 */
#include "devservices/package_service.h"

#include "core/worker_task.h"
#include "os/program_paths.h"
#include "tools/exec/child_process.h"

#include <QFileInfo>
#include <QPointer>

namespace tolva {

namespace {

constexpr Clock::Duration kPackageGrace = std::chrono::seconds(5);

struct PackageRead {
    QList<SPMDependency> dependencies;
    QList<SPMTarget> targets;
    QString swiftVersion;
};

} // namespace

struct PackageServiceTasks {
    static QCoro::Task<> refresh(QPointer<PackageService> self, quint64 generation, QString dir) {
        QCoro::Task<PackageRead> reading = runOnWorker([dir] {
            return PackageRead{SPMService::parseDependencies(dir), SPMService::parseTargets(dir),
                               SPMService::getSwiftVersion()};
        });
        PackageRead read = co_await reading;
        // A newer refresh may have started during the read: if read 1 ends after refresh 2 began,
        // its result is dropped and refreshing_ stays true for read 2 to clear.
        if (!self || generation != self->generation_) {
            co_return;
        }
        self->dependencies_ = std::move(read.dependencies);
        self->targets_ = std::move(read.targets);
        self->swiftVersion_ = std::move(read.swiftVersion);
        self->refreshing_ = false;
        self->publishLoading();
    }

    // `clock` is held by reference across the await, so it must outlive the command even when the
    // service does not.
    static QCoro::Task<> command(QPointer<PackageService> self, QString swift, QString subcommand,
                                 QString dir, Clock& clock) {
        ChildCommand child{.program = std::move(swift),
                           .arguments = {QStringLiteral("package"), subcommand},
                           .workingDirectory = std::move(dir),
                           .timeout = PackageService::kCommandTimeout,
                           .gracePeriod = kPackageGrace,
                           // Nothing shows the output: drained, not kept.
                           .retainedUnits = 1024,
                           .stdoutLineLimit = 0};
        QCoro::Task<std::expected<ChildOutcome, QString>> running =
            runChild(std::move(child), clock, CancellationToken());
        co_await running;
        if (self) {
            // Lowered before the refresh, so that the state it publishes no longer counts this
            // command.
            --self->commandsRunning_;
            self->refresh();
        }
    }
};

PackageService::PackageService(Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {}

void PackageService::publishLoading() {
    // With two commands running, the end of a refresh leaves this true; it turns false once the
    // count is 0 and no read is pending.
    isLoading_ = refreshing_ || commandsRunning_ > 0;
    Q_EMIT stateChanged();
}

void PackageService::refresh() {
    if (workingDirectory_.isEmpty()) {
        return;
    }
    // Raised before the manifest check, so a read still under way is also dropped when the
    // manifest has disappeared.
    const quint64 generation = ++generation_;
    if (!QFileInfo(QFileInfo(workingDirectory_ + QStringLiteral("/Package.swift")).absoluteFilePath())
             .isFile()) {
        errorMessage_ = kNoManifestMessage;
        // The dropped read will not clear this flag, so it is cleared here.
        refreshing_ = false;
        publishLoading();
        return;
    }
    errorMessage_.reset();
    refreshing_ = true;
    publishLoading();
    PackageServiceTasks::refresh(this, generation, workingDirectory_);
}

void PackageService::resolve() {
    runPackageCommand(QStringLiteral("resolve"));
}

void PackageService::update() {
    runPackageCommand(QStringLiteral("update"));
}

void PackageService::runPackageCommand(const QString& command) {
    if (workingDirectory_.isEmpty()) {
        return;
    }
    const std::optional<QString> swift = ProgramPaths::shared().resolve(QStringLiteral("swift"));
    if (!swift) {
        errorMessage_ = kNoSwiftMessage;
        publishLoading();
        return;
    }
    // A count, not a flag, since resolve and update may overlap.
    ++commandsRunning_;
    publishLoading();
    PackageServiceTasks::command(this, *swift, command, workingDirectory_, clock_);
}

} // namespace tolva

#include "moc_package_service.cpp"
