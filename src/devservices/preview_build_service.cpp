/*
 * Finds a Swift source that declares a SwiftUI preview, builds the project around it with
 * xcodebuild or swift, and picks the rendered snapshot out of derived data. The static functions
 * make the lookups and decisions without touching the object; the coroutines in Tasks chain them,
 * send the two deep file walks to a worker and come back to publish. Scans and builds have a
 * generation counter each, so a superseded run may finish without overwriting newer state. A
 * refresh builds only after an earlier scan has named a preview file. The service may vanish
 * during a co_await, so its pointer is tested again after one.
 */
#include "devservices/preview_build_service.h"

#include "core/frontmatter.h"
#include "core/worker_task.h"
#include "devservices/build_tool_location.h"
#include "os/paths.h"
#include "tools/exec/child_process_streaming.h"
#include "tools/exec/output_cut.h"
#include "tools/exec/process_group_end.h"
#include "tools/exec/sorted_walk.h"
#include "tools/exec/text_file.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>
#include <QRegularExpression>
#include <utility>

namespace tolva {

namespace {

using ProjectKind = ProjectType::Kind;

// Without a slash lastIndexOf gives -1, so the slice starts at 0 and keeps the whole name:
// "Sources/.build" gives ".build", "x.swift" stays as it is.
QString lastComponent(const QString& relative) {
    return relative.sliced(relative.lastIndexOf(u'/') + 1);
}

// Hidden entries are listed too, so a caller that does not want them has to filter. Directory
// order is not defined, and sorting makes "the first match" the same on repeated runs.
QStringList sortedEntries(const QString& folder) {
    QStringList names = QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    sortInStandardOrder(names);
    return names;
}

// Only regular files (links followed): a FIFO named x.png must not stall the
// lookup when the image is read.
std::optional<QImage> newestImageIn(const QString& previews) {
    std::optional<QString> candidate;
    QDateTime candidateDate;
    SortedWalk::walk(previews, [&](const SortedWalk::Entry& entry) {
        // The suffix test is case-sensitive. A folder named like an image gets past it and is
        // turned away by isFile() below, yet is still walked into.
        if (!entry.relativePath.endsWith(u".png") && !entry.relativePath.endsWith(u".jpg")) {
            return SortedWalk::Step::descend;
        }
        const QString path = previews + u'/' + entry.relativePath;
        const QFileInfo info(path);
        const QDateTime modified = info.lastModified();
        if (!info.isFile() || !modified.isValid()) {
            return SortedWalk::Step::descend;
        }
        // Strictly newer, so of two images with the same time the first in walk order stays.
        if (!candidate || modified > candidateDate) {
            candidate = path;
            candidateDate = modified;
        }
        return SortedWalk::Step::descend;
    });
    if (!candidate) {
        return std::nullopt;
    }
    // Only the newest image is decoded. If it does not load, the answer is none rather than the
    // next older one, and the caller moves on to another folder.
    QImageReader reader(*candidate);
    QImage image = reader.read();
    return image.isNull() ? std::nullopt : std::optional<QImage>(std::move(image));
}

} // namespace

// These coroutines can outlive the service, so they are static and hold a QPointer instead of
// this. Their parameters are values, because a reference could dangle after the first suspension.
struct PreviewBuildService::Tasks {
    static QCoro::Task<> scan(QPointer<PreviewBuildService> self, quint64 generation, QString folder) {
        QCoro::Task<std::optional<QString>> walk = runOnWorker([folder] { return findPreviewFile(folder); });
        const std::optional<QString> found = co_await walk;
        // Only the newest scan may lower the flag: with scans 1 and 2 under way, the end of scan 1
        // finds the counter at 2 and leaves isScanning_ set.
        if (!self || generation != self->scanGeneration_) {
            co_return;
        }
        self->isScanning_ = false;
        if (found && *found != self->lastPreviewFile_) {
            self->lastPreviewFile_ = *found;
            Q_EMIT self->lastPreviewFileChanged();
        }
    }

    static QCoro::Task<> build(QPointer<PreviewBuildService> self, quint64 generation, QString folder,
                               QStringList userRoots, std::shared_ptr<ClockLease> clock,
                               CancellationToken cancellation) {
        // A QCoro task starts at once on its caller's stack, so up to the first co_await the
        // service still exists and self needs no test.
        const ProjectType type = detectProjectType(folder);
        const std::optional<std::pair<QString, QStringList>> command = buildCommand(type, folder);
        if (!command) {
            self->publish(generation,
                          QStringLiteral("No Xcode project, workspace, or Package.swift found in ") + folder +
                              u'.',
                          std::nullopt);
            co_return;
        }
        // Counted from before the tool is located until the child has ended. Later paths on which
        // the service still lives have to call ended() exactly once.
        ++self->runningBuilds_;
        const auto ended = [&self] {
            if (self) {
                --self->runningBuilds_;
            }
        };
        QCoro::Task<std::optional<QString>> locating =
            locateDeveloperTool(command->first, *clock, cancellation);
        const std::optional<QString> program = co_await locating;
        if (!self) {
            co_return;
        }
        if (!program || !QFileInfo(*program).isExecutable()) {
            ended();
            self->publish(generation,
                          QStringLiteral("Failed to launch build: %1 is not installed").arg(command->first),
                          std::nullopt);
            co_return;
        }
        ChildCommand child{.program = *program,
                           .arguments = command->second,
                           .workingDirectory = folder,
                           .timeout = kBuildTimeout,
                           .gracePeriod = kGracePeriod,
                           .invalidUtf8 = InvalidUtf8::becomesReplacement};
        // Known to the service while it runs, so the service's end can end it.
        const RunningGroups::Member member = self->buildGroups_.member();
        // The lease is a parameter of this coroutine and so lives in its frame, which keeps the
        // clock reference valid while the child runs.
        QCoro::Task<std::expected<ChildOutcome, QString>> running =
            runChild(std::move(child), *clock, std::move(cancellation),
                     ChildOutputPieces{.started = member.started()});
        const auto outcome = co_await running;
        // Comes before the test of self because it makes that test itself, and before publish() so
        // that a slot reading runningBuilds() no longer counts this build.
        ended();
        if (!self) {
            co_return;
        }
        if (!outcome) {
            self->publish(generation, QStringLiteral("Failed to launch build: ") + outcome.error(),
                          std::nullopt);
            co_return;
        }
        // Tested before the exit status: a child ended for its timeout may also carry a failing
        // status or a signal, and would then be reported as an ordinary build failure.
        if (outcome->timedOut) {
            self->publish(generation,
                          QStringLiteral("Build timed out after %1 seconds.").arg(kBuildTimeout.count()),
                          std::nullopt);
            co_return;
        }
        // Standard error goes first, so its lines take the first of the ten places in
        // extractBuildErrors().
        if (outcome->status != 0 || outcome->signalled) {
            const QString output = (OutputCut::wholeText(outcome->standardError) + u'\n' +
                                    OutputCut::wholeText(outcome->standardOutput))
                                       .trimmed();
            QString errors = extractBuildErrors(output);
            // Reached when the build printed nothing but blanks; status 65 then reads "Build
            // failed with exit code 65."
            if (errors.isEmpty()) {
                errors = QStringLiteral("Build failed with exit code %1.").arg(outcome->status);
            }
            self->publish(generation, std::move(errors), std::nullopt);
            co_return;
        }
        // publish() would drop a superseded outcome anyway; leaving here spares the snapshot walk.
        if (generation != self->buildGeneration_) {
            co_return;
        }
        QCoro::Task<std::optional<QImage>> lookup =
            runOnWorker([folder, userRoots] { return findPreviewSnapshot(folder, userRoots); });
        std::optional<QImage> image = co_await lookup;
        if (!self) {
            co_return;
        }
        if (!image) {
            self->publish(
                generation,
                QStringLiteral("Build succeeded but no preview snapshot was generated. Ensure the file "
                               "contains a #Preview macro or PreviewProvider."),
                std::nullopt);
            co_return;
        }
        self->publish(generation, std::nullopt, std::move(image));
    }
};

QString PreviewBuildService::defaultDerivedDataRoot() {
    return Paths::home() + QStringLiteral("/Library/Developer/Xcode/DerivedData");
}

PreviewBuildService::PreviewBuildService(QStringList userDerivedDataRoots, Clock& clock, QObject* parent)
    : QObject(parent), userDerivedDataRoots_(std::move(userDerivedDataRoots)), clock_(clock) {}

// Coroutines still suspended hold only a QPointer, which reads null once the QObject base is
// destroyed, so they end without publishing.
PreviewBuildService::~PreviewBuildService() {
    // Nobody is left to show the outcome. A cancel is only acted on by a later
    // turn of the event loop, which may never come: the builds end here and now.
    cancellation_.cancel();
    buildGroups_.endAllNow(kGracePeriod);
}

std::optional<QString> PreviewBuildService::findPreviewFile(const QString& folder) {
    static const QStringList kPruned{QStringLiteral(".build"), QStringLiteral("node_modules"),
                                     QStringLiteral(".git"), QStringLiteral("DerivedData")};
    std::optional<QString> found;
    SortedWalk::walk(folder, [&](const SortedWalk::Entry& entry) {
        const QString& relative = entry.relativePath;
        // Compared at any depth, so "Packages/Foo/.build" is skipped like a top-level ".build".
        if (kPruned.contains(lastComponent(relative))) {
            return SortedWalk::Step::skipContents;
        }
        if (!relative.endsWith(u".swift")) {
            return SortedWalk::Step::descend;
        }
        // Never opens a pipe or device: a FIFO named x.swift cannot stall the scan.
        const std::expected<QString, QString> text = TextFile::read(folder + u'/' + relative);
        // A plain text search: a mention inside a comment counts as well. A file that cannot be
        // read is passed over and the scan goes on.
        if (text && (text->contains(u"#Preview") || text->contains(u"PreviewProvider"))) {
            found = relative;
            return SortedWalk::Step::stop;
        }
        return SortedWalk::Step::descend;
    });
    return found;
}

ProjectType PreviewBuildService::detectProjectType(const QString& folder) {
    const QStringList names = sortedEntries(folder);
    const QDir dir(folder);
    // One loop for each kind, so that the kind outranks the name: "App.xcodeproj" sorts before
    // "App.xcworkspace", yet the workspace is chosen.
    for (const QString& name : names) {
        if (name.endsWith(u".xcworkspace") && !name.startsWith(u'.')) {
            return {.kind = ProjectKind::workspace, .path = dir.filePath(name)};
        }
    }
    for (const QString& name : names) {
        if (name.endsWith(u".xcodeproj")) {
            return {.kind = ProjectKind::project, .path = dir.filePath(name)};
        }
    }
    if (names.contains(u"Package.swift"_qs)) {
        return {.kind = ProjectKind::package, .path = {}};
    }
    return {};
}

// Serves both as the scheme to build and as the prefix of the derived-data folder. QFileInfo gives
// an empty name for "/work/App/", hence the cleaning, which leaves "App".
QString PreviewBuildService::schemeName(const QString& folder) {
    return QFileInfo(QDir::cleanPath(folder)).fileName();
}

std::optional<std::pair<QString, QStringList>> PreviewBuildService::buildCommand(const ProjectType& type,
                                                                                 const QString& folder) {
    // For /work/App with App.xcodeproj this gives: xcodebuild -project /work/App/App.xcodeproj
    // -scheme App build -destination platform=macOS -quiet.
    const auto xcodebuild = [&](const QString& option) {
        return std::pair{QStringLiteral("xcodebuild"),
                         QStringList{option, type.path, QStringLiteral("-scheme"), schemeName(folder),
                                     QStringLiteral("build"), QStringLiteral("-destination"),
                                     QStringLiteral("platform=macOS"), QStringLiteral("-quiet")}};
    };
    switch (type.kind) {
    case ProjectKind::workspace:
        return xcodebuild(QStringLiteral("-workspace"));
    case ProjectKind::project:
        return xcodebuild(QStringLiteral("-project"));
    // No path is passed: swift builds the package of its working directory, which build() sets to
    // the folder.
    case ProjectKind::package:
        return std::pair{QStringLiteral("swift"), QStringList{QStringLiteral("build")}};
    case ProjectKind::none:
        break;
    }
    return std::nullopt;
}

QString PreviewBuildService::extractBuildErrors(const QString& output) {
    // CRLF is the first alternative, so "a\r\nb" splits into two lines and not into three with an
    // empty one between.
    static const QRegularExpression kNewline(QStringLiteral("\r\n|[\n\r\u0085\u2028\u2029]"));
    const QStringList lines = output.split(kNewline);
    QStringList errors;
    for (const QString& line : lines) {
        // The lowered copy is only for matching; the line is reported in its own case. The colon
        // keeps a summary such as "0 errors" from counting.
        const QString lower = line.toLower();
        if (lower.contains(u"error:") || lower.contains(u"fatal error")) {
            errors.append(line);
            if (errors.size() == 10) {
                break;
            }
        }
    }
    if (!errors.isEmpty()) {
        return errors.join(u'\n');
    }
    QStringList kept;
    for (const QString& line : lines) {
        if (!trimmedHorizontalSpace(line).isEmpty()) {
            kept.append(line);
        }
    }
    // Of 8 kept lines mid(3) gives the last five; of 3 lines the start is held at 0 and all are
    // given.
    return kept.mid(std::max<qsizetype>(0, kept.size() - 5)).join(u'\n');
}

std::optional<QImage> PreviewBuildService::findPreviewSnapshot(const QString& folder,
                                                               const QStringList& userDerivedDataRoots) {
    const QString project = schemeName(folder);
    const QStringList roots =
        QStringList{QDir(folder).filePath(QStringLiteral("DerivedData"))} + userDerivedDataRoots;
    for (const QString& root : roots) {
        if (!QFileInfo(root).isDir()) {
            continue;
        }
        for (const QString& name : sortedEntries(root)) {
            // Xcode appends a dash and a hash to the project's name, so the names cannot be
            // compared for equality.
            if (!name.startsWith(project)) {
                continue;
            }
            const QString previews =
                root + u'/' + name + QStringLiteral("/Build/Intermediates.noindex/Previews");
            if (!QFileInfo(previews).isDir()) {
                continue;
            }
            // A folder without a loadable newest image does not end the search. Dates are not
            // compared across folders, so the order of roots and names decides first.
            if (std::optional<QImage> image = newestImageIn(previews)) {
                return image;
            }
        }
    }
    return std::nullopt;
}

void PreviewBuildService::scanForPreviewFiles(const QString& folder) {
    if (folder.isEmpty()) {
        return;
    }
    isScanning_ = true;
    // Raising the counter makes an earlier scan stale. The returned task is dropped on purpose of
    // no one awaiting it; a QCoro task runs on without its handle.
    Tasks::scan(QPointer<PreviewBuildService>(this), ++scanGeneration_, folder);
}

void PreviewBuildService::refreshPreview(const QString& folder) {
    // Raised before anything else, so an older build can no longer publish over the cleared state.
    // Even a refresh that fails at once signals twice: first as building, then with its error.
    const quint64 generation = ++buildGeneration_;
    isBuilding_ = true;
    buildError_.reset();
    previewImage_.reset();
    Q_EMIT stateChanged();
    if (folder.isEmpty()) {
        publish(generation, QStringLiteral("No project open. Open a Swift project to enable previews."),
                std::nullopt);
        return;
    }
    if (lastPreviewFile_.isEmpty()) {
        publish(generation,
                QStringLiteral(
                    "No SwiftUI preview file found. Add a #Preview or PreviewProvider to a .swift file."),
                std::nullopt);
        return;
    }
    // Older builds are not cancelled here; the token is shared by all builds and cancelled only in
    // the destructor.
    Tasks::build(QPointer<PreviewBuildService>(this), generation, folder, userDerivedDataRoots_, clock_.get(),
                 cancellation_);
}

void PreviewBuildService::publish(quint64 generation, std::optional<QString> error,
                                  std::optional<QImage> image) {
    if (generation != buildGeneration_) {
        return;
    }
    isBuilding_ = false;
    buildError_ = std::move(error);
    previewImage_ = std::move(image);
    // Emitted last, when the three fields agree. Nothing is touched afterwards, so a slot may
    // start the next refresh from here.
    Q_EMIT stateChanged();
}

} // namespace tolva

#include "moc_preview_build_service.cpp"
