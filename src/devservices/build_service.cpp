/*
 * Drives a build, and on request a run in the iOS simulator, through one phase that changes only
 * by the moves isAllowed lists. A build streams its tool's output into the console, and finish()
 * parses the issues, settles the phase and may start the pipeline that boots, installs, launches
 * and then follows the app's log. The slow steps are coroutines that hold the service weakly and
 * must look at it again after each wait before touching a member. Stop works through flags and
 * cancellation tokens that these coroutines pick up, while quitting and destruction wait for the
 * child process groups to end.
 */
#include "devservices/build_service.h"

#include "devservices/build_tool_location.h"
#include "devservices/simulator_service.h"
#include "os/program_paths.h"
#include "os/tolva_logger.h"
#include "os/user_defaults.h"
#include "tools/exec/child_process_streaming.h"
#include "tools/exec/process_group_end.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <cerrno>
#include <chrono>

namespace tolva {

namespace {

using namespace std::chrono_literals;
using Kind = BuildPhase::Kind;

// A build or a log stream has no time-out of its own; runChild needs one.
constexpr Clock::Duration kNoTimeout = std::chrono::hours(24);
// The outcome's own copy of the output is not read: the console has it.
constexpr qsizetype kRetainedUnits = 1024;

// The table of legal moves. Installing is reached from succeeded alone, launching from installing
// and running from launching, so a run cannot skip its build. A phase never moves to itself: a
// second building while one is under way is refused.
bool isAllowed(Kind from, Kind to) {
    switch (from) {
    case Kind::idle:
        return to == Kind::building;
    case Kind::building:
        return to == Kind::succeeded || to == Kind::failed || to == Kind::cancelled;
    case Kind::succeeded:
        return to == Kind::idle || to == Kind::building || to == Kind::installing;
    case Kind::failed:
    case Kind::cancelled:
        return to == Kind::idle || to == Kind::building;
    case Kind::installing:
        return to == Kind::failed || to == Kind::cancelled || to == Kind::launching;
    case Kind::launching:
        return to == Kind::failed || to == Kind::running || to == Kind::cancelled;
    case Kind::running:
        return to == Kind::idle || to == Kind::failed;
    }
    // Reached when no case returned, that is for a value outside the enumerators; with no default
    // label, compilers can warn when a new kind has no case.
    return false;
}

// Phases in which build() refuses to start. The finished ones (succeeded, failed, cancelled) are
// not busy, so a new build may follow them without a return to idle.
bool isBusy(Kind kind) {
    return kind == Kind::building || kind == Kind::installing || kind == Kind::launching ||
           kind == Kind::running;
}

// The log tool reads the predicate as its own language: the name stays one quoted string.
QString processPredicate(const QString& processName) {
    QString escaped = processName;
    // Backslashes go first. A"B becomes A\"B; with the two steps swapped, the backslash put before
    // the quote would itself be doubled and the quote would close the string early.
    escaped.replace(u'\\', QStringLiteral("\\\\"));
    escaped.replace(u'"', QStringLiteral("\\\""));
    return QStringLiteral("process == \"") + escaped + u'"';
}

// Joins with exactly one slash when the folder ends in at most one: "/out" and "/out/" both give
// "/out/Demo.app". An empty folder gives a path from the root, "/Demo.app".
QString appendingPathComponent(const QString& folder, const QString& name) {
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

QString withoutExtension(const QString& name) {
    // The last dot counts, so "My.App.app" gives "My.App". A dot in first place is part of the
    // name: ".app" stays whole rather than becoming empty.
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.left(dot) : name;
}

// A build or a log stream: no time-out of its own, Stop's grace period, and every
// byte shown, a bad one as U+FFFD.
ChildCommand streamCommand(const QString& program, const QStringList& arguments) {
    return ChildCommand{
        .program = program,
        .arguments = arguments,
        .timeout = kNoTimeout,
        .gracePeriod = BuildService::kStopGracePeriod,
        .retainedUnits = kRetainedUnits,
        .invalidUtf8 = InvalidUtf8::becomesReplacement,
    };
}

QCoro::Task<> noSimulatorApplication() {
    // The simulator's own window exists only where the simulator does.
    co_return;
}

// Feeds one child's two streams to the console while the service exists.
struct ConsoleFeed {
    // The readers are built on the service's console, so they may be used only while this pointer
    // is set. They are shared because the callbacks hold them too and may outlive this object.
    QPointer<BuildService> service;
    std::shared_ptr<ConsoleStreamReader> out;
    std::shared_ptr<ConsoleStreamReader> err;

    // With stderrIsStderr false, both streams are shown as standard output. Builds pass true, the
    // log stream false.
    ConsoleFeed(QPointer<BuildService> owner, BuildConsole& console, bool stderrIsStderr)
        : service(std::move(owner)), out(std::make_shared<ConsoleStreamReader>(console, false)),
          err(std::make_shared<ConsoleStreamReader>(console, stderrIsStderr)) {}

    // The callbacks capture copies of the members, not this object, so they stay valid wherever
    // the child runner keeps them. Bytes that arrive after the service has gone are dropped.
    ChildOutputPieces pieces(std::function<void(qint64)> started) const {
        return ChildOutputPieces{
            .standardOutput =
                [service = service, out = out](QByteArrayView bytes) {
                    if (service) {
                        out->read(bytes);
                    }
                },
            .standardError =
                [service = service, err = err](QByteArrayView bytes) {
                    if (service) {
                        err->read(bytes);
                    }
                },
            .started = std::move(started),
        };
    }
    // Call once the child has ended and the service is known to exist: unlike the callbacks, this
    // does not look at the pointer before it reaches the readers.
    void finish() const {
        out->finish();
        err->finish();
    }
};

} // namespace

// Text for the log of refused transitions; only the kinds that carry data print it, for example
// "failed(errors: 2, warnings: 1)".
QString BuildPhase::description() const {
    switch (kind) {
    case Kind::idle:
        return QStringLiteral("idle");
    case Kind::building:
        return QStringLiteral("building");
    case Kind::succeeded:
        return QStringLiteral("succeeded(duration: %1, warnings: %2)").arg(duration).arg(warnings);
    case Kind::failed:
        return QStringLiteral("failed(errors: %1, warnings: %2)").arg(errors).arg(warnings);
    case Kind::cancelled:
        return QStringLiteral("cancelled");
    case Kind::installing:
        return QStringLiteral("installing");
    case Kind::launching:
        return QStringLiteral("launching");
    case Kind::running:
        return QStringLiteral("running(app: %1)").arg(app);
    }
    return {};
}

// The fixed "mac" stands for the one destination without a udid.
QString BuildDestination::id() const {
    return isSimulator() ? udid : QStringLiteral("mac");
}

// Picks in four ranks: a booted simulator, a simulator with iPhone in its name, the Mac, then
// whatever comes first. From the Mac, a booted iPad and an iPhone that is shut down, the iPad
// wins; with nothing booted, the iPhone does. An empty list gives no destination.
std::optional<BuildDestination>
BuildDestination::defaultDestination(const QList<BuildDestination>& destinations) {
    for (const BuildDestination& d : destinations) {
        if (d.isSimulator() && d.booted) {
            return d;
        }
    }
    for (const BuildDestination& d : destinations) {
        if (d.isSimulator() && d.name.contains(QStringLiteral("iPhone"), Qt::CaseInsensitive)) {
            return d;
        }
    }
    if (destinations.contains(mac())) {
        return mac();
    }
    if (!destinations.isEmpty()) {
        return destinations.first();
    }
    return std::nullopt;
}

// The service's background steps: each holds the service weakly and goes on only
// while it exists, on the clock's lease, and the service's lifetime stops their tools.
struct BuildServiceTasks {
    using Lease = std::shared_ptr<ClockLease>;

    // Parameters of these coroutines are taken by value, since the caller's variables are gone by
    // the time a wait ends.
    static QCoro::Task<> loadSchemes(QPointer<BuildService> self, QString rootPath, Lease clock,
                                     CancellationToken lifetime) {
        const XcodeProjectInspector::ParseResult result =
            co_await XcodeProjectInspector::parse(rootPath, *clock, std::move(lifetime));
        // The project may have been closed or replaced during the parse. The comparison is by root
        // path, so a result still counts when the same folder was refreshed in the meantime.
        if (!self || !self->currentProject_ || self->currentProject_->rootPath != rootPath) {
            co_return;
        }
        QStringList names;
        for (const XcodeScheme& scheme : result.schemes) {
            names.append(scheme.name);
        }
        self->schemes_ = names;
        Q_EMIT self->schemesChanged();
        // Comes after the new list is stored and announced, so listeners find the selected scheme
        // in it. A changed scheme also starts the fetch of its build settings.
        self->setSelectedScheme(names.isEmpty() ? std::nullopt : std::optional(names.first()));
    }

    static QCoro::Task<> loadDestinations(QPointer<BuildService> self, Lease clock,
                                          CancellationToken lifetime) {
        const QList<SimulatorDevice> devices =
            co_await SimulatorService::listDevices(*clock, std::move(lifetime));
        if (!self) {
            co_return;
        }
        // The Mac heads the list even when no simulator is found, so the list is never empty.
        QList<BuildDestination> destinations{BuildDestination::mac()};
        for (const SimulatorDevice& device : devices) {
            if (device.runtime.contains(QStringLiteral("iOS"))) {
                destinations.append(BuildDestination::simulator(
                    device.id, device.name, device.state == SimulatorDevice::DeviceState::booted));
            }
        }
        self->destinations_ = destinations;
        Q_EMIT self->destinationsChanged();
        // The user's choice stays while the fresh list still holds an equal destination; otherwise
        // the default ranking decides.
        if (!self->selectedDestination_ || !destinations.contains(*self->selectedDestination_)) {
            self->setSelectedDestination(BuildDestination::defaultDestination(destinations));
        }
    }

    static QCoro::Task<> fetchSettings(QPointer<BuildService> self, quint64 generation, QString key,
                                       QString containerPath, bool isWorkspace, QString scheme,
                                       QString configuration, Lease clock, CancellationToken lifetime) {
        // The result is optional, and a failed fetch leaves no cache entry: runPipeline then asks
        // again and reports the failure, while this prefetch stays silent.
        const auto settings = co_await XcodeProjectInspector::buildSettings(
            containerPath, isWorkspace, scheme, configuration, *clock, std::move(lifetime));
        // Settings of a project that is no longer open would be cached under its
        // scheme name for the next one.
        if (self && settings && generation == self->projectGeneration_) {
            self->cachedBuildSettings_.insert(key, *settings);
        }
    }

    static QCoro::Task<> runBuild(QPointer<BuildService> self, QString toolName, QStringList arguments,
                                  QString workingDirectory, Lease clock, CancellationToken lifetime) {
        // The search for the tool ends with the service's lifetime; the build itself, further
        // down, has a token of its own that Stop can reach.
        const std::optional<QString> program =
            co_await locateDeveloperTool(toolName, *clock, std::move(lifetime));
        if (!self) {
            co_return;
        }
        // Echoes the command before anything else, also when the tool was not found, in which case
        // its bare name stands in for the path. The words are joined with plain spaces for
        // reading, not quoted for a shell.
        self->console_.addMessage(QStringLiteral("$ ") + QStringList{program.value_or(toolName)}.join(u' ') +
                                      (arguments.isEmpty() ? QString() : u' ' + arguments.join(u' ')),
                                  false);
        if (!program) {
            self->console_.addMessage(QStringLiteral("Error: %1 is not installed").arg(toolName), true);
            // Goes through finish() like any other end, so the phase leaves building and the run
            // intent is cleared. Returning without it would keep the service busy for good.
            self->finish(-1);
            co_return;
        }
        // Starts from an empty record, so neither the group nor the token of an earlier build
        // carries over.
        self->build_ = {};
        const ConsoleFeed feed(self, self->console_, true);
        ChildCommand command = streamCommand(*program, arguments);
        command.workingDirectory = workingDirectory;
        // Called once the child runs. Until then running is false, and both stop() and
        // endChildGroups() pass the record by, since there is no group to end.
        ChildOutputPieces pieces = feed.pieces([self](qint64 group) {
            if (self) {
                self->build_.group = group;
                self->build_.running = true;
            }
        });
        // A copy, because build_ may be reset while the child runs. It has to share its state with
        // the member: stop() cancels through build_.cancellation.
        const CancellationToken cancellation = self->build_.cancellation;
        const auto outcome = co_await runChild(std::move(command), *clock, cancellation, std::move(pieces));
        if (!self) {
            co_return;
        }
        feed.finish();
        // The group has ended and its number may be given to another process, so it must not stay
        // where endChildGroups() would find it.
        self->build_ = {};
        if (!outcome) {
            self->console_.addMessage(QStringLiteral("Error: ") + outcome.error(), true);
            self->finish(-1);
            co_return;
        }
        // A child that was signalled or timed out counts as a failure whatever its status says: a
        // time-out with status 0 becomes -1 and never starts a run.
        self->finish(outcome->signalled || outcome->timedOut ? -1 : outcome->status);
    }

    static QCoro::Task<> runPipeline(QPointer<BuildService> self, quint64 generation, QString key,
                                     QString containerPath, bool isWorkspace, QString scheme,
                                     QString configuration, QString udid, Lease clock,
                                     CancellationToken lifetime) {
        std::optional<XcodeProjectInspector::BuildSettings> settings = self->cachedBuildSettings_.value(key);
        // The cache is asked with contains() because value() hands back a default-made entry for a
        // missing key, which cannot be told from a real one by looking at settings.
        if (!self->cachedBuildSettings_.contains(key)) {
            self->console_.addMessage(QStringLiteral("▸ Resolving build settings…"), false);
            settings = co_await XcodeProjectInspector::buildSettings(
                containerPath, isWorkspace, scheme, configuration, *clock, std::move(lifetime));
            if (!self) {
                co_return;
            }
            if (!settings) {
                self->failPipeline(QStringLiteral("Run failed: couldn't resolve build settings for ") +
                                   scheme + u'.');
                co_return;
            }
            // The settings serve this run in any case, but they enter the cache only if the
            // project has not been refreshed during the wait.
            if (generation == self->projectGeneration_) {
                self->cachedBuildSettings_.insert(key, *settings);
            }
        }
        // Uses the injected steps when there are some, else the live ones. The local copy lives in
        // the coroutine, so the steps outlast the service while one of them is awaited.
        const BuildService::RunPipeline pipeline =
            self->pipeline_ ? *self->pipeline_ : self->liveRunPipeline();

        self->console_.addMessage(QStringLiteral("▸ Booting simulator…"), false);
        const bool booted = co_await pipeline.boot(udid);
        // Stop is looked at before the boot result, so a boot that fails after Stop reads as
        // cancelled. For install and launch the order is reversed: a step that failed is reported
        // as failed even when Stop was pressed.
        if (!self || self->cancelCheck()) {
            co_return;
        }
        if (!booted) {
            self->failPipeline(QStringLiteral("Run failed: simulator did not reach a booted state."));
            co_return;
        }
        co_await pipeline.openSimulator();
        if (!self) {
            co_return;
        }
        self->console_.addMessage(QStringLiteral("▸ Installing ") + settings->fullProductName + u'…', false);
        // The product path is the two settings joined, for example "/out" and "Demo.app" to
        // "/out/Demo.app".
        const std::optional<QString> installError = co_await pipeline.install(
            udid, appendingPathComponent(settings->targetBuildDir, settings->fullProductName));
        if (!self) {
            co_return;
        }
        if (installError) {
            self->failPipeline(QStringLiteral("Install failed: ") + *installError);
            co_return;
        }
        // Must come before the move to launching; from here on, a pressed Stop is noticed after
        // the launch returns.
        if (self->cancelCheck()) {
            co_return;
        }
        if (!settings->bundleId) {
            self->failPipeline(QStringLiteral("Run failed: no bundle identifier in build settings."));
            co_return;
        }
        const QString bundleId = *settings->bundleId;
        self->transition(BuildPhase::launching());
        self->console_.addMessage(QStringLiteral("▸ Launching ") + bundleId + u'…', false);
        const std::optional<QString> launchError = co_await pipeline.launch(udid, bundleId);
        if (!self) {
            co_return;
        }
        if (launchError) {
            self->failPipeline(QStringLiteral("Launch failed: ") + *launchError);
            co_return;
        }
        if (self->cancelCheck()) {
            co_return;
        }
        // This name also selects the log lines by process, so it has to be the name without the
        // bundle's extension: "Demo.app" gives "Demo".
        const QString appName = settings->productName.value_or(withoutExtension(settings->fullProductName));
        // Set before the move to running, because stop() in that phase takes the udid and bundle
        // id from here to terminate the app.
        self->activeRun_ = BuildService::ActiveRun{.udid = udid, .bundleId = bundleId, .appName = appName};
        pipeline.streamLogs(udid, appName);
        self->transition(BuildPhase::running(appName));
        self->console_.addMessage(QStringLiteral("▸ Running ") + appName +
                                      QStringLiteral(" — app logs stream below. Stop with ⌘⇧."),
                                  false);
    }

    // The number tells this stream from later ones. After Stop and a new run, an old stream that
    // ends late carries a smaller number, and logStreamEnded() ignores it.
    static QCoro::Task<> streamLog(QPointer<BuildService> self, quint64 stream, QString xcrun,
                                   QStringList arguments, Lease clock) {
        // Both streams share the console's standard-output side, as one pipe would.
        const ConsoleFeed feed(self, self->console_, false);
        self->logStream_ = {};
        ChildOutputPieces pieces = feed.pieces([self, stream](qint64 group) {
            // A child that starts after a newer stream was begun must not write its group over the
            // newer one's.
            if (self && stream == self->logStreamNumber_) {
                self->logStream_.group = group;
                self->logStream_.running = true;
            }
        });
        const CancellationToken cancellation = self->logStream_.cancellation;
        ChildCommand command = streamCommand(xcrun, arguments);
        const auto outcome = co_await runChild(std::move(command), *clock, cancellation, std::move(pieces));
        if (!self) {
            co_return;
        }
        feed.finish();
        self->console_.finishStreams();
        if (!outcome) {
            self->console_.addMessage(QStringLiteral("Log stream failed: ") + outcome.error(), true);
        }
        self->logStreamEnded(stream);
    }

    static QCoro::Task<> terminate(QString udid, QString bundleId, Lease clock, CancellationToken lifetime) {
        co_await SimulatorService::terminateApp(udid, bundleId, *clock, std::move(lifetime));
    }
};

BuildService::BuildService(UserDefaults& defaults, Clock& clock, QObject* parent)
    : QObject(parent), defaults_(defaults), clock_(clock), lease_(clock), console_(clock) {
    connect(&console_, &BuildConsole::linesChanged, this, &BuildService::consoleLinesChanged);
    // Without an application object there is no quit to listen for, and the destructor alone ends
    // the children.
    if (QCoreApplication* const application = QCoreApplication::instance()) {
        connect(application, &QCoreApplication::aboutToQuit, this, [this] {
            // For a build, stop() only marks it cancelled and asks the child to end;
            // endChildGroups() then waits, since the coroutine may get no further turn on the
            // event loop.
            stop();
            endChildGroups();
        });
    }
}

BuildService::~BuildService() {
    // The tools of the steps under way, and any a step would start next, stop
    // with the service; its long-running children end here and now.
    lifetime_.cancel();
    endChildGroups();
}

// The key has the form "App|Debug". The prefetch and the run pipeline build it the same way, and
// all of them must agree or the cache is missed.
bool BuildService::hasCachedBuildSettings(const QString& scheme, const QString& configuration) const {
    return cachedBuildSettings_.contains(scheme + u'|' + configuration);
}

void BuildService::setSelectedScheme(const std::optional<QString>& scheme) {
    // Compared before the assignment, so setting the same scheme again neither signals nor
    // fetches.
    const bool changed = scheme != selectedScheme_;
    selectedScheme_ = scheme;
    if (changed) {
        Q_EMIT selectionChanged();
        prefetchBuildSettings();
    }
}

void BuildService::setSelectedConfiguration(const QString& configuration) {
    const bool changed = configuration != selectedConfiguration_;
    selectedConfiguration_ = configuration;
    if (changed) {
        Q_EMIT selectionChanged();
        prefetchBuildSettings();
    }
}

// Starts no prefetch, unlike the other two setters: the cache key holds scheme and configuration,
// not the destination.
void BuildService::setSelectedDestination(const std::optional<BuildDestination>& destination) {
    if (destination != selectedDestination_) {
        selectedDestination_ = destination;
        Q_EMIT selectionChanged();
    }
}

// A refused move leaves the phase as it was and emits nothing. Callers get no result, so one that
// depends on the move has to read phase_ afterwards, as finish() does.
void BuildService::transition(const BuildPhase& next) {
    if (!isAllowed(phase_.kind, next.kind)) {
        // The two-argument arg() fills both places in one pass, so an app name containing "%2"
        // inside the first description is not taken for a placeholder.
        qCCritical(TolvaLogger::general).noquote()
            << QStringLiteral("BuildService: illegal transition %1 → %2")
                   .arg(phase_.description(), next.description());
        return;
    }
    phase_ = next;
    Q_EMIT phaseChanged();
}

void BuildService::refresh(const std::optional<Project>& project) {
    currentProject_ = project;
    // Makes every settings fetch already under way stale: it compares its own number with this one
    // before it writes to the cache.
    ++projectGeneration_;
    schemes_.clear();
    Q_EMIT schemesChanged();
    // With no scheme selected, the prefetch this triggers returns at once, so nothing is fetched
    // between the old project and the new one's schemes.
    setSelectedScheme(std::nullopt);
    cachedBuildSettings_.clear();
    // These kinds have no schemes to load and no simulator to run in, so the Mac is the whole list
    // and nothing is selected.
    if (!project || project->kind == ProjectKind::spmPackage || project->kind == ProjectKind::plainFolder) {
        destinations_ = {BuildDestination::mac()};
        Q_EMIT destinationsChanged();
        setSelectedDestination(std::nullopt);
        return;
    }
    // A QCoro task starts at once and runs on when its handle is dropped, so this and the
    // destinations load side by side and may finish in either order.
    BuildServiceTasks::loadSchemes(this, project->rootPath, lease_.get(), lifetime_);
    refreshDestinations();
}

void BuildService::refreshDestinations() {
    BuildServiceTasks::loadDestinations(this, lease_.get(), lifetime_);
}

void BuildService::prefetchBuildSettings() {
    if (!currentProject_ || !currentProject_->containerPath || !selectedScheme_) {
        return;
    }
    const QString key = *selectedScheme_ + u'|' + selectedConfiguration_;
    if (cachedBuildSettings_.contains(key)) {
        return;
    }
    BuildServiceTasks::fetchSettings(this, projectGeneration_, key, *currentProject_->containerPath,
                                     currentProject_->kind == ProjectKind::xcworkspace, *selectedScheme_,
                                     selectedConfiguration_, lease_.get(), lifetime_);
}

void BuildService::run() {
    // build() consumes the flag in the same call, so it must be set first.
    runIntentPending_ = true;
    build();
}

void BuildService::build() {
    // Taken before the early returns, so a run that could not start leaves no intent behind to
    // turn a later plain build into a run.
    const bool runRequested = std::exchange(runIntentPending_, false);
    if (isBusy(phase_.kind) || !currentProject_) {
        return;
    }
    QString tool;
    QStringList arguments;
    const bool isXcode =
        currentProject_->kind == ProjectKind::xcworkspace || currentProject_->kind == ProjectKind::xcodeproj;
    if (isXcode) {
        if (!currentProject_->containerPath || !selectedScheme_) {
            return;
        }
        tool = QStringLiteral("xcodebuild");
        arguments = {currentProject_->kind == ProjectKind::xcworkspace ? QStringLiteral("-workspace")
                                                                       : QStringLiteral("-project"),
                     *currentProject_->containerPath,
                     QStringLiteral("-scheme"),
                     *selectedScheme_,
                     QStringLiteral("-configuration"),
                     selectedConfiguration_};
        if (selectedDestination_) {
            arguments << QStringLiteral("-destination")
                      << (selectedDestination_->isSimulator()
                              ? QStringLiteral("id=") + selectedDestination_->udid
                              : QStringLiteral("platform=macOS"));
        }
        // The action follows the options, giving for example: -project P -scheme App
        // -configuration Debug -destination platform=macOS build.
        arguments << QStringLiteral("build");
    } else if (currentProject_->kind == ProjectKind::spmPackage) {
        tool = QStringLiteral("swift");
        arguments = {QStringLiteral("build")};
    } else {
        return;
    }
    // A run continues past the build only for an Xcode project with a simulator selected. For a
    // package or the Mac, run() does the same as build().
    activeRunIntent_ = runRequested && isXcode && selectedDestination_ && selectedDestination_->isSimulator();
    transition(BuildPhase::building());
    console_.clear();
    issues_.clear();
    Q_EMIT issuesChanged();
    wasCancelled_ = false;
    buildStart_ = clock_.monotonicNow();
    // Comes last because the coroutine runs at once up to its first wait: phase, console, flags
    // and start time have to be ready for it.
    BuildServiceTasks::runBuild(this, tool, arguments, currentProject_->rootPath, lease_.get(), lifetime_);
}

// The common end of a build, whether it ran, failed to start or was stopped. Any code other than 0
// is a failure; -1 stands for an end without a usable exit status.
void BuildService::finish(int exitCode) {
    build_ = {};
    console_.finishStreams();
    issues_ = BuildErrorParserEngine::parse(console_.issueCandidates());
    Q_EMIT issuesChanged();
    int errors = 0;
    int warnings = 0;
    for (const BuildError& issue : issues_) {
        // The comparison adds 0 or 1. Two errors, a warning and a note give errors 2 and warnings
        // 1; notes count for neither.
        errors += issue.severity == BuildError::Severity::error;
        warnings += issue.severity == BuildError::Severity::warning;
    }
    const double duration =
        buildStart_ ? std::chrono::duration<double>(clock_.monotonicNow() - *buildStart_).count() : 0.0;
    // Asked before the exit code, since a stopped child normally ends with a failure code too and
    // would otherwise show as a failed build.
    if (wasCancelled_) {
        transition(BuildPhase::cancelled());
    } else if (exitCode != 0) {
        transition(BuildPhase::failed(errors, warnings));
        writeFailureSettings(QStringLiteral("issues"));
    } else {
        transition(BuildPhase::succeeded(duration, warnings));
    }
    buildStart_.reset();
    // The phase is read after the transition, and the intent is cleared before the pipeline
    // starts, so one run request leads to at most one run.
    const bool runNext = phase_.kind == Kind::succeeded && activeRunIntent_;
    activeRunIntent_ = false;
    if (runNext) {
        startRunPipeline();
    }
}

void BuildService::startRunPipeline() {
    // Checked anew because the selection may have changed during the build. If the Mac was chosen
    // meanwhile, the phase simply stays succeeded.
    if (phase_.kind != Kind::succeeded || !currentProject_ || !currentProject_->containerPath ||
        !selectedScheme_ || !selectedDestination_ || !selectedDestination_->isSimulator()) {
        return;
    }
    transition(BuildPhase::installing());
    BuildServiceTasks::runPipeline(
        this, projectGeneration_, *selectedScheme_ + u'|' + selectedConfiguration_,
        *currentProject_->containerPath, currentProject_->kind == ProjectKind::xcworkspace, *selectedScheme_,
        selectedConfiguration_, selectedDestination_->udid, lease_.get(), lifetime_);
}

// The pipeline asks this between steps; on true the phase is already cancelled and the caller must
// return at once. Clearing the flag makes one Stop count once.
bool BuildService::cancelCheck() {
    if (!wasCancelled_) {
        return false;
    }
    wasCancelled_ = false;
    console_.addMessage(QStringLiteral("▸ Run cancelled."), false);
    transition(BuildPhase::cancelled());
    return true;
}

void BuildService::failPipeline(const QString& message) {
    console_.addMessage(message, true);
    // The counts are 0 because no compiler issue is behind this failure; the reason is in the
    // console, hence the log tab.
    transition(BuildPhase::failed(0, 0));
    writeFailureSettings(QStringLiteral("log"));
}

// A failed build passes "issues", a failed pipeline "log". A cancelled build or run does not come
// here, so the user's panel choice stays.
void BuildService::writeFailureSettings(const QString& tab) {
    defaults_.set(QStringLiteral("SelectedPanel"), QStringLiteral("build"));
    defaults_.set(QStringLiteral("RightPanelCollapsed"), false);
    defaults_.set(QStringLiteral("BuildConsoleTab"), tab);
}

BuildService::RunPipeline BuildService::liveRunPipeline() {
    // Each step runs on after the service has gone, until its tool has stopped.
    return RunPipeline{
        .boot =
            [clock = lease_.get(), lifetime = lifetime_](QString udid) {
                return SimulatorService::bootAndWait(std::move(udid), *clock, lifetime);
            },
        .openSimulator = [] { return noSimulatorApplication(); },
        .install =
            [clock = lease_.get(), lifetime = lifetime_](QString udid, QString appPath) {
                return SimulatorService::installApp(std::move(udid), std::move(appPath), *clock, lifetime);
            },
        .launch =
            [clock = lease_.get(), lifetime = lifetime_](QString udid, QString bundleId) {
                return SimulatorService::launchApp(std::move(udid), std::move(bundleId), *clock, lifetime);
            },
        .streamLogs =
            [self = QPointer<BuildService>(this)](QString udid, QString processName) {
                if (self) {
                    self->startLogStream(std::move(udid), std::move(processName));
                }
            },
    };
}

void BuildService::startLogStream(QString udid, QString processName) {
    // Counted before xcrun is looked up, so the failure path below also has a number of its own
    // and cannot end a later stream.
    const quint64 stream = ++logStreamNumber_;
    const std::optional<QString> xcrun = ProgramPaths::shared().resolve(QStringLiteral("xcrun"));
    if (!xcrun) {
        // After the caller has moved to running, as a failed start would be.
        QMetaObject::invokeMethod(
            this,
            [this, stream] {
                console_.addMessage(QStringLiteral("Log stream failed: xcrun is not installed"), true);
                logStreamEnded(stream);
            },
            Qt::QueuedConnection);
        return;
    }
    BuildServiceTasks::streamLog(this, stream, *xcrun,
                                 {QStringLiteral("simctl"), QStringLiteral("spawn"), udid,
                                  QStringLiteral("log"), QStringLiteral("stream"), QStringLiteral("--level"),
                                  QStringLiteral("info"), QStringLiteral("--style"),
                                  QStringLiteral("compact"), QStringLiteral("--predicate"),
                                  processPredicate(processName)},
                                 lease_.get());
}

// The running phase lasts as long as its log stream. A stream that ends by itself brings the phase
// to idle; after Stop the phase has already left running, so the late call does nothing.
void BuildService::logStreamEnded(quint64 stream) {
    if (phase_.kind != Kind::running || stream != logStreamNumber_) {
        return;
    }
    logStream_ = {};
    activeRun_.reset();
    console_.addMessage(QStringLiteral("▸ Log stream ended."), false);
    transition(BuildPhase::idle());
}

void BuildService::stop() {
    switch (phase_.kind) {
    case Kind::succeeded:
    case Kind::failed:
    case Kind::idle:
    case Kind::cancelled:
        return;
    case Kind::building:
        // Turned into the cancelled phase by finish() once the child has ended; until then the
        // phase stays building and a new build is refused.
        wasCancelled_ = true;
        if (build_.running) {
            build_.cancellation.cancel();
        }
        return;
    case Kind::installing:
    case Kind::launching:
        // The step under way is not interrupted. The pipeline sees the flag at its next
        // cancelCheck(), so the phase changes only when that step returns.
        wasCancelled_ = true;
        return;
    case Kind::running:
        if (logStream_.running) {
            logStream_.cancellation.cancel();
        }
        logStream_ = {};
        // The exchange empties activeRun_ as it reads it, so the app is asked to terminate once.
        if (const std::optional<ActiveRun> run = std::exchange(activeRun_, std::nullopt)) {
            BuildServiceTasks::terminate(run->udid, run->bundleId, lease_.get(), lifetime_);
            console_.addMessage(QStringLiteral("▸ Stopped ") + run->appName + u'.', false);
        }
        transition(BuildPhase::idle());
        return;
    }
}

void BuildService::endChildGroups() {
    QList<qint64> groups;
    for (RunningGroup* child : {&build_, &logStream_}) {
        // A group of 0 must not get through: to the POSIX kill calls it means the caller's own
        // process group.
        if (!child->running || child->group <= 0) {
            continue;
        }
        child->cancellation.cancel();
        groups.append(child->group);
        // Keeps a second call from signalling the same group again, as when the destructor runs
        // after the quit handler and the number may have a new owner.
        child->running = false;
    }
    // No event loop may run again: wait here, then end what ignored the request.
    endProcessGroupsNow(groups, kStopGracePeriod);
}

} // namespace tolva

#include "moc_build_service.cpp"
