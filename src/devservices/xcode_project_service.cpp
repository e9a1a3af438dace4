/*
 * Holds the state of one Xcode project and starts its scans and builds in the background.
 * setDirectory numbers each scan; publish copies the newest result into the fields, signals the
 * change and selects the first scheme, without which build does nothing. The background steps own
 * a guarded pointer to the service, a clock lease and the lifetime token, so they can outlast the
 * service, whose destructor cancels them.
 */
#include "devservices/xcode_project_service.h"

#include "devservices/build_tool_location.h"
#include "tools/exec/child_process_streaming.h"
#include "tools/exec/process_group_end.h"
#include "tools/exec/program_lookup.h"

#include <QFileInfo>
#include <QPointer>
#include <chrono>

namespace tolva {

namespace {

// A build runs as long as it needs; runChild needs a bound.
constexpr Clock::Duration kNoBuildTimeout = std::chrono::hours(24);

} // namespace

// The background steps run on the clock's lease; the service's lifetime stops their tools.
struct XcodeProjectServiceTasks {
    using Lease = std::shared_ptr<ClockLease>;

    static QCoro::Task<> refresh(QPointer<XcodeProjectService> self, quint64 generation, QString dir,
                                 Lease clock, CancellationToken lifetime) {
        const XcodeProjectInspector::ParseResult result =
            co_await XcodeProjectInspector::parse(dir, *clock, std::move(lifetime));
        // After two setDirectory calls the counter is 2, so a result carrying 1 is dropped even if
        // it arrives last.
        if (self && generation == self->generation_) {
            self->publish(result);
        }
    }

    static QCoro::Task<> build(QPointer<XcodeProjectService> self, QString folder, QString scheme,
                               QString config, Lease clock, CancellationToken lifetime) {
        const std::optional<QString> xcodebuild =
            co_await locateDeveloperTool(QStringLiteral("xcodebuild"), *clock, lifetime);
        // The service may have gone during the lookup. Nothing suspends between this test and the
        // use of buildGroups_, so it covers that access.
        if (!xcodebuild || !self) {
            co_return;
        }
        ChildCommand command{
            .program = *xcodebuild,
            .arguments = {QStringLiteral("-scheme"), scheme, QStringLiteral("-configuration"), config,
                          QStringLiteral("build")},
            .workingDirectory = folder,
            .timeout = kNoBuildTimeout,
            .gracePeriod = XcodeProjectInspector::kToolGracePeriod,
            // The output is not shown anywhere.
            .retainedUnits = 1024,
            .stdoutLineLimit = 0,
        };
        // Known to the service while it runs, so the service's end can end it.
        const RunningGroups::Member member = self->buildGroups_.member();
        QCoro::Task<std::expected<ChildOutcome, QString>> running = runChild(
            std::move(command), *clock, std::move(lifetime), ChildOutputPieces{.started = member.started()});
        // The outcome is dropped, so a build's end changes no state in the service. Waiting keeps
        // member and the lease in the frame while the child runs; self is not used afterwards.
        co_await running;
    }
};

XcodeProjectService::XcodeProjectService(Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {}

XcodeProjectService::~XcodeProjectService() {
    // A cancel is only acted on by a later turn of the event loop, which may never
    // come: the builds end here and now.
    lifetime_.cancel();
    // A build still looking up its tool is not in these groups yet; it later finds self null and
    // starts nothing.
    buildGroups_.endAllNow(XcodeProjectInspector::kToolGracePeriod);
}

void XcodeProjectService::setSelectedScheme(const QString& scheme) {
    if (scheme != selectedScheme_) {
        selectedScheme_ = scheme;
        Q_EMIT selectionChanged();
    }
}

void XcodeProjectService::setSelectedConfig(const QString& config) {
    if (config != selectedConfig_) {
        selectedConfig_ = config;
        Q_EMIT selectionChanged();
    }
}

void XcodeProjectService::setLoading(bool loading) {
    if (loading != isLoading_) {
        isLoading_ = loading;
        Q_EMIT isLoadingChanged();
    }
}

void XcodeProjectService::setDirectory(const QString& dir) {
    if (dir.isEmpty()) {
        return;
    }
    // Taken before any signal is sent: if a slot calls setDirectory again, this outer call goes on
    // with an outdated number and its result is dropped.
    const quint64 generation = ++generation_;
    if (errorMessage_) {
        errorMessage_.reset();
        Q_EMIT projectChanged();
    }
    setLoading(true);
    XcodeProjectServiceTasks::refresh(this, generation, dir, clock_.get(), lifetime_);
}

void XcodeProjectService::publish(const XcodeProjectInspector::ParseResult& result) {
    projectName_ = result.name;
    projectPath_ = result.path;
    targets_ = result.targets;
    schemes_ = result.schemes;
    buildConfigs_ = result.configs;
    // A container without targets is not an error; only a folder without a container is.
    if (result.targets.isEmpty() && result.path.isEmpty()) {
        errorMessage_ = kNoProjectMessage;
    }
    Q_EMIT projectChanged();
    // Each publish moves the selection back to the first scheme, or to none. This follows
    // projectChanged, so a listener of that signal still reads the former scheme.
    setSelectedScheme(schemes_.isEmpty() ? QString() : schemes_.first().name);
    // Comes last, so that listeners of the loading signal find the project and the selection
    // settled.
    setLoading(false);
}

void XcodeProjectService::build() {
    if (projectPath_.isEmpty() || selectedScheme_.isEmpty()) {
        return;
    }
    // The selection is copied, so later changes do not touch a build already started. It runs in
    // the container's folder: /src/App/App.xcodeproj builds in /src/App.
    XcodeProjectServiceTasks::build(this, QFileInfo(projectPath_).absolutePath(), selectedScheme_,
                                    selectedConfig_, clock_.get(), lifetime_);
}

void XcodeProjectService::openInXcode() {
    if (projectPath_.isEmpty()) {
        return;
    }
    // Absolute, so the opener never reads it as an option.
    (void)ProgramLookup::startDetached(QStringLiteral("xdg-open"),
                                       {QFileInfo(projectPath_).absoluteFilePath()});
}

} // namespace tolva

#include "moc_xcode_project_service.cpp"
