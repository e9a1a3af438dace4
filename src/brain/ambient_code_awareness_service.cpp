/*
 * Keeps a list of insights about a project's code files up to date while the setting is on.
 * Changes reported by the folder watch are gathered as pending paths, wait for a debounce and a
 * cooldown, and then go through one synchronous pass that reads the files and rebuilds the list.
 * scheduleAnalysis, runWhenAllowed and runAnalysis follow each other in that order and share the
 * pending state. Dismissed insights stay in the list, marked, because the next pass needs them to
 * recognise the same insight again.
 */
#include "brain/ambient_code_awareness_service.h"

#include "core/confined_file.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <utility>

namespace tolva {

namespace {

// The text after the last dot of the last component, lower-cased.
QString lowerExtensionOf(const QString& path) {
    // Taking the last component first keeps a dot in a folder name from counting: "v1.2/Makefile"
    // has no extension, "archive.tar.gz" has "gz" and ".gitignore" has "gitignore".
    const QString name = path.section(u'/', -1);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

// Entries must be lower case and without a dot, the form lowerExtensionOf returns.
const QSet<QString>& codeExtensions() {
    static const QSet<QString> extensions{
        QStringLiteral("swift"), QStringLiteral("ts"),   QStringLiteral("tsx"),  QStringLiteral("js"),
        QStringLiteral("jsx"),   QStringLiteral("py"),   QStringLiteral("go"),   QStringLiteral("rs"),
        QStringLiteral("rb"),    QStringLiteral("java"), QStringLiteral("kt"),   QStringLiteral("c"),
        QStringLiteral("cpp"),   QStringLiteral("h"),    QStringLiteral("hpp"),  QStringLiteral("cs"),
        QStringLiteral("m"),     QStringLiteral("mm"),   QStringLiteral("vue"),  QStringLiteral("svelte"),
        QStringLiteral("html"),  QStringLiteral("css"),  QStringLiteral("scss"), QStringLiteral("sql"),
        QStringLiteral("sh"),    QStringLiteral("bash"), QStringLiteral("yaml"), QStringLiteral("yml"),
        QStringLiteral("json"),  QStringLiteral("toml"), QStringLiteral("md"),
    };
    return extensions;
}

// Matched against whole path components with their case, so "build" is skipped but "Build" and
// "builder" are not.
const QSet<QString>& ignoredDirectories() {
    static const QSet<QString> folders{
        QStringLiteral(".build"),      QStringLiteral(".git"),        QStringLiteral("node_modules"),
        QStringLiteral(".swiftpm"),    QStringLiteral("DerivedData"), QStringLiteral("Pods"),
        QStringLiteral(".next"),       QStringLiteral("dist"),        QStringLiteral("build"),
        QStringLiteral("__pycache__"), QStringLiteral(".cache"),      QStringLiteral("vendor"),
        QStringLiteral("target"),
    };
    return folders;
}

const QSet<QString>& ignoredExtensions() {
    // Lower-cased, as every extension is before it is compared.
    static const QSet<QString> extensions{
        QStringLiteral("o"),
        QStringLiteral("d"),
        QStringLiteral("dylib"),
        QStringLiteral("a"),
        QStringLiteral("swiftmodule"),
        QStringLiteral("swiftdoc"),
        QStringLiteral("swiftsourceinfo"),
        QStringLiteral("ds_store"),
        QStringLiteral("xcuserstate"),
        QStringLiteral("pbxproj"),
        QStringLiteral("png"),
        QStringLiteral("jpg"),
        QStringLiteral("jpeg"),
        QStringLiteral("gif"),
        QStringLiteral("ico"),
        QStringLiteral("pdf"),
        QStringLiteral("zip"),
        QStringLiteral("tar"),
        QStringLiteral("gz"),
        QStringLiteral("lock"),
        QStringLiteral("resolved"),
    };
    return extensions;
}

// Walks the tree depth first in name order and appends full paths to files. That list is shared by
// all levels of the recursion, so its size is the count for the whole walk, and once it reaches
// maxFiles each level stops at its next entry.
void collectCodeFiles(const QString& root, const QString& relative, qsizetype maxFiles, QStringList& files) {
    const QDir folder(relative.isEmpty() ? root : root + u'/' + relative);
    for (const QFileInfo& entry : folder.entryInfoList(
             QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name)) {
        if (files.size() >= maxFiles) {
            return;
        }
        const QString path = relative.isEmpty() ? entry.fileName() : relative + u'/' + entry.fileName();
        // Tested before descending, so an ignored folder is skipped with everything below it.
        if (AmbientCodeAwarenessService::isIgnoredPath(path)) {
            continue;
        }
        // Linked folders are not entered, which keeps a link to a parent folder from causing
        // endless recursion. A link to a file can still be listed; the read in runAnalysis decides
        // about it.
        if (entry.isDir() && !entry.isSymLink()) {
            collectCodeFiles(root, path, maxFiles, files);
        } else if (entry.isFile() && AmbientCodeAwarenessService::isCodeFile(path)) {
            files.append(root + u'/' + path);
        }
    }
}

} // namespace

// Off unless the setting holds true. Construction watches nothing; that starts once a folder is
// set and the service is on.
AmbientCodeAwarenessService::AmbientCodeAwarenessService(UserDefaults& defaults, Clock& clock,
                                                         QObject* parent)
    : QObject(parent), defaults_(defaults), clock_(clock),
      isEnabled_(defaults.boolean(kEnabledKey).value_or(false)) {}

AmbientCodeAwarenessService::~AmbientCodeAwarenessService() {
    // Lets go of the watch and both timers, whose callbacks use this object.
    stopWatching();
}

qint64 AmbientCodeAwarenessService::activeInsightCount() const {
    return std::count_if(insights_.cbegin(), insights_.cend(),
                         [](const AmbientInsight& insight) { return !insight.dismissed; });
}

// The setting is written even when the value is the same, but isEnabledChanged is sent only for a
// real change, and last, when the watch and the insights already match the new state. Turning the
// service on starts the watch without scheduling a pass itself.
void AmbientCodeAwarenessService::setEnabled(bool enabled) {
    defaults_.set(kEnabledKey, enabled);
    const bool changed = enabled != isEnabled_;
    isEnabled_ = enabled;
    if (enabled) {
        if (!workingDirectory_.isEmpty()) {
            startWatching();
        }
    } else {
        stopWatching();
        // Without this, turning the service on again would carry over paths gathered before it was
        // turned off. Clearing the insights also forgets which ones were dismissed.
        pendingPaths_.clear();
        pendingFullScan_ = false;
        if (!insights_.isEmpty()) {
            insights_.clear();
            Q_EMIT insightsChanged();
        }
    }
    if (changed) {
        Q_EMIT isEnabledChanged();
    }
}

void AmbientCodeAwarenessService::setWorkingDirectory(const QString& folder) {
    if (folder == workingDirectory_) {
        return;
    }
    workingDirectory_ = folder;
    // While the service is off the folder is only remembered; setEnabled starts the watch on it
    // later.
    if (!isEnabled_ || folder.isEmpty()) {
        return;
    }
    // Must come before startWatching, which does nothing while a watch exists and would leave the
    // old folder watched.
    stopWatching();
    // What was pending belongs to the folder before.
    pendingPaths_.clear();
    startWatching();
    // An empty list asks for a full scan. lastAnalysisStart_ is kept across the switch, so this
    // scan can still have to wait out the cooldown.
    scheduleAnalysis({});
}

void AmbientCodeAwarenessService::dismissInsight(const QUuid& id) {
    for (AmbientInsight& insight : insights_) {
        if (insight.id == id) {
            if (!insight.dismissed) {
                insight.dismissed = true;
                Q_EMIT insightsChanged();
            }
            return;
        }
    }
}

void AmbientCodeAwarenessService::dismissAll() {
    bool changed = false;
    for (AmbientInsight& insight : insights_) {
        // Read before the flag is overwritten on the next line; the other way round, no change
        // would ever be seen.
        changed = changed || !insight.dismissed;
        insight.dismissed = true;
    }
    if (changed) {
        Q_EMIT insightsChanged();
    }
}

QString AmbientCodeAwarenessService::promptForInsight(const AmbientInsight& insight) {
    QString text = QStringLiteral("I noticed: ") + insight.title;
    if (!insight.detail.isEmpty()) {
        text += u'\n' + insight.detail;
    }
    if (!insight.filePath.isEmpty()) {
        text += QStringLiteral("\nFile: ") + insight.filePath;
        if (insight.lineNumber) {
            text += QStringLiteral(" (line %1)").arg(*insight.lineNumber);
        }
    }
    return text + QStringLiteral("\n\nPlease help me address this.");
}

// Expects a path relative to the project, since each component is judged, the file name included.
// "src/build/x.ts" is ignored for its folder, ".env" for its leading dot and "img/A.PNG" for its
// extension, while "." and ".." do not count as hidden.
bool AmbientCodeAwarenessService::isIgnoredPath(const QString& path) {
    for (const QString& component : path.split(u'/', Qt::SkipEmptyParts)) {
        if (ignoredDirectories().contains(component)) {
            return true;
        }
        if (component.startsWith(u'.') && component != u"." && component != u"..") {
            return true;
        }
    }
    return ignoredExtensions().contains(lowerExtensionOf(path));
}

bool AmbientCodeAwarenessService::isCodeFile(const QString& path) {
    return codeExtensions().contains(lowerExtensionOf(path));
}

QStringList AmbientCodeAwarenessService::discoverCodeFiles(const QString& root, qsizetype maxFiles) {
    QStringList files;
    collectCodeFiles(root, QString(), maxFiles, files);
    return files;
}

void AmbientCodeAwarenessService::startWatching() {
    // Makes repeated calls harmless, as when setEnabled(true) is called twice. If no watch could
    // be started, watch_ stays empty and the next call tries again.
    if (watch_) {
        return;
    }
    // Judged below the project only: a project inside a "build" folder is watched.
    watch_ = AmbientFolderWatch::start(workingDirectory_,
                                       [](const QString& relative) { return isIgnoredPath(relative); });
    if (watch_) {
        connect(watch_.get(), &AmbientFolderWatch::changed, this,
                &AmbientCodeAwarenessService::scheduleAnalysis);
    }
}

// Leaves the pending paths and the scan flag as they are; callers that want them gone clear them
// themselves.
void AmbientCodeAwarenessService::stopWatching() {
    watch_.reset();
    debounce_.reset();
    cooldown_.reset();
}

// Adds to what is already pending, so a full scan once asked for stays due even when later calls
// name single paths. A path reported several times is kept once.
void AmbientCodeAwarenessService::scheduleAnalysis(const QStringList& changedPaths) {
    if (changedPaths.isEmpty()) {
        pendingFullScan_ = true;
    }
    for (const QString& path : changedPaths) {
        if (!pendingPaths_.contains(path)) {
            pendingPaths_.append(path);
        }
    }
    // Each call starts a new wait in place of the earlier one, while the paths gathered so far
    // remain for the pass that follows.
    debounce_ = clock_.schedule(kDebounce, [this] {
        // Cleared first, so that runWhenAllowed does not take this finished wait for one still
        // pending.
        debounce_.reset();
        runWhenAllowed();
    });
}

// Both timers end here, and this is the only way to a pass. While one of them is pending it
// returns at once, because that timer's callback calls it again.
void AmbientCodeAwarenessService::runWhenAllowed() {
    if ((debounce_ && debounce_->isPending()) || (cooldown_ && cooldown_->isPending())) {
        return;
    }
    const Clock::Duration now = clock_.monotonicNow();
    // The cooldown runs from the start of the last pass. If it were 30 seconds and that pass had
    // begun 10 seconds ago, the timer would be set for the remaining 20. The first pass has no
    // earlier start and is not held back.
    if (lastAnalysisStart_ && now - *lastAnalysisStart_ < kCooldown) {
        cooldown_ = clock_.schedule(*lastAnalysisStart_ + kCooldown - now, [this] {
            cooldown_.reset();
            runWhenAllowed();
        });
        return;
    }
    // With nothing to do, lastAnalysisStart_ stays as it is, so an empty call does not begin a new
    // cooldown.
    if (!pendingFullScan_ && pendingPaths_.isEmpty()) {
        return;
    }
    lastAnalysisStart_ = now;
    // The pending state is emptied before the pass runs, so a change scheduled by a slot during
    // the pass's signals is kept for the next one.
    const bool fullScan = std::exchange(pendingFullScan_, false);
    runAnalysis(fullScan, std::exchange(pendingPaths_, {}));
}

// With the folder "/w/app", "/w/app/src/a.ts" becomes "src/a.ts", the form in which a pass records
// the files it covered. A path that does not begin with the folder's comes back unchanged.
QString AmbientCodeAwarenessService::relativePath(const QString& path) const {
    if (!path.startsWith(workingDirectory_)) {
        return path;
    }
    QString relative = path.mid(workingDirectory_.size());
    if (relative.startsWith(u'/')) {
        relative.remove(0, 1);
    }
    return relative;
}

void AmbientCodeAwarenessService::runAnalysis(bool fullScan, const QStringList& changedPaths) {
    if (workingDirectory_.isEmpty()) {
        return;
    }
    setAnalyzing(true);
    // The limit applies to the scan alone; changed files not among the scanned ones are added on
    // top of it.
    QStringList files = fullScan ? discoverCodeFiles(workingDirectory_, kMaxScannedFiles) : QStringList();
    for (const QString& path : changedPaths) {
        const QString relative = relativePath(path);
        if (isCodeFile(relative) && !isIgnoredPath(relative) && !files.contains(path)) {
            files.append(path);
        }
    }
    // Leaves the insights untouched and sends no insightsChanged, for example when only ignored
    // files changed.
    if (files.isEmpty()) {
        setAnalyzing(false);
        return;
    }
    // An insight is recognised by file and title. The line number is not part of the key, so a
    // dismissed insight stays dismissed when edits above it move it to another line.
    QSet<QString> dismissedKeys;
    for (const AmbientInsight& insight : std::as_const(insights_)) {
        if (insight.dismissed) {
            dismissedKeys.insert(insight.filePath + u':' + insight.title);
        }
    }
    // A file this pass looked at loses its old insights, also one that is gone now.
    QSet<QString> covered;
    QList<AmbientInsight> fresh;
    qsizetype read = 0;
    const Date now = clock_.now();
    for (const QString& path : std::as_const(files)) {
        const QString relative = relativePath(path);
        covered.insert(relative);
        // Read where it really lies in the project: a link out of it is no part of it.
        const std::expected<QString, ConfinedFile::ReadFailure> text =
            ConfinedFile::readText(path, workingDirectory_, AmbientCodeHeuristics::kMaxAnalyzedBytes);
        // The file is already marked as covered, so its old insights go although none replace
        // them, and it is not counted in lastPassFileCount_.
        if (!text) {
            continue;
        }
        ++read;
        fresh.append(AmbientCodeHeuristics::analyze(*text, relative, workingDirectory_, now));
    }
    QList<AmbientInsight> next;
    // A partial pass keeps the insights of files it did not look at: with insights for a.ts and
    // b.ts and a change to b.ts, those of a.ts stay in front and the new ones of b.ts follow. A
    // full scan keeps only what it found itself.
    if (!fullScan) {
        for (const AmbientInsight& insight : std::as_const(insights_)) {
            if (!covered.contains(insight.filePath)) {
                next.append(insight);
            }
        }
    }
    for (AmbientInsight& insight : fresh) {
        insight.dismissed = dismissedKeys.contains(insight.filePath + u':' + insight.title);
        next.append(std::move(insight));
    }
    insights_ = std::move(next);
    lastPassFileCount_ = read;
    // Sent while isAnalyzing_ is still true, so listeners have the new list before they hear that
    // the pass has ended.
    Q_EMIT insightsChanged();
    setAnalyzing(false);
}

void AmbientCodeAwarenessService::setAnalyzing(bool analyzing) {
    // Signals only a real change, so callers can set the state without checking it first.
    if (analyzing != isAnalyzing_) {
        isAnalyzing_ = analyzing;
        Q_EMIT isAnalyzingChanged();
    }
}

} // namespace tolva

#include "moc_ambient_code_awareness_service.cpp"
