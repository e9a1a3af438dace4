/*
 * Keeps an expandable file tree in step with a folder on disk. setDirectory(), the file operations
 * and the watcher's timers all lead to refresh(), which starts buildFileTree() on a worker thread
 * or marks one more build as pending. buildFinished() hands a result for the current root to
 * apply(), which carries the expansion over, renews the watches and swaps the tree in. Views learn
 * of changes through the two signals.
 */
#include "ui/panels/file_tree_service.h"

#include "os/tolva_logger.h"
#include "ui/panels/file_tree_operations.h"

#include <QDir>
#include <QFileSystemWatcher>
#include <QSet>
#include <QtConcurrent>
#include <algorithm>
#include <utility>

namespace tolva {

namespace {

QString cleanRoot(const QString& path) {
    return QDir::cleanPath(path);
}

bool liesIn(const QString& path, const QString& root) {
    // The separator is part of the prefix, so /a/bc does not lie in /a/b. The root "/" already
    // ends with one and gets no second.
    const QString prefix = root.endsWith(u'/') ? root : root + u'/';
    return path == root || path.startsWith(prefix);
}

} // namespace

QString FileTreeService::standardizedPath(const QString& path) {
    QString expanded = path;
    if (expanded == u"~" || expanded.startsWith(u"~/")) {
        expanded = QDir::homePath() + expanded.mid(1);
    }
    return QDir::cleanPath(expanded);
}

FileTreeService::FileTreeService(Clock& clock, FileTreeLimits limits, QObject* parent)
    : QObject(parent), clock_(clock), limits_(limits) {
    connect(&build_, &QFutureWatcherBase::finished, this, &FileTreeService::buildFinished);
}

// The stop flag is shared with the task, so it outlives the service while the worker still reads
// it.
FileTreeService::~FileTreeService() {
    // A build still running ends early and its result is dropped with build_.
    stop_->store(true);
    delete watcher_;
    watcher_ = nullptr;
}

void FileTreeService::setDirectory(const QString& path) {
    if (path.isEmpty()) {
        return;
    }
    const QString root = cleanRoot(path);
    if (root == workingDirectory_) {
        return;
    }
    workingDirectory_ = root;
    awaitingFirstTree_ = true;
    revealOnFirstTree_.reset();
    // Emptied before the new build starts, so apply() finds no expanded folders of the old root to
    // carry over.
    if (!rootNodes_.isEmpty()) {
        rootNodes_.clear();
        Q_EMIT rootNodesChanged();
    }
    unwatchAll();
    refresh();
}

void FileTreeService::refresh() {
    if (workingDirectory_.isEmpty()) {
        return;
    }
    setLoading(true);
    // However many requests arrive during a build, they lead to one further build, since the flag
    // holds no count.
    if (build_.isRunning()) {
        buildPending_ = true;
        return;
    }
    startBuild();
}

void FileTreeService::startBuild() {
    buildPending_ = false;
    buildRoot_ = workingDirectory_;
    ++generation_;
    ++buildsStarted_;
    // The task holds only values: it never touches the service.
    build_.setFuture(QtConcurrent::run([root = buildRoot_, limits = limits_, stop = stop_] {
        return buildFileTree(root, limits, stop.get());
    }));
}

void FileTreeService::buildFinished() {
    const QFuture<FileTreeSnapshot> future = build_.future();
    // setDirectory() may have changed the root while the build ran. Its tree is then dropped, and
    // the pending build reads the new root.
    const bool current = buildRoot_ == workingDirectory_;
    if (buildPending_) {
        // What changed since this build began is read by the next one.
        if (current && future.resultCount() > 0) {
            apply(future.result());
        }
        startBuild();
        return;
    }
    if (current && future.resultCount() > 0) {
        apply(future.result());
    }
    setLoading(false);
}

void FileTreeService::apply(FileTreeSnapshot snapshot) {
    // Taken from the old tree before it is replaced. A folder expanded inside a collapsed one does
    // not show, so it is not in the set.
    QSet<QString> expanded = FileNodes::expandedPaths(rootNodes_);
    FileNodes::applyExpansion(snapshot.nodes, expanded);
    if (awaitingFirstTree_) {
        awaitingFirstTree_ = false;
        if (revealOnFirstTree_) {
            FileNodes::expandAncestors(snapshot.nodes, *std::exchange(revealOnFirstTree_, std::nullopt));
        }
    }
    watch(snapshot.listedFolders);
    FileNodes::releaseElsewhere(std::exchange(rootNodes_, std::move(snapshot.nodes)));
    Q_EMIT rootNodesChanged();
}

void FileTreeService::expandTo(const QString& path) {
    if (workingDirectory_.isEmpty()) {
        return;
    }
    const QString target = standardizedPath(path);
    if (!liesIn(target, workingDirectory_)) {
        return;
    }
    if (awaitingFirstTree_) {
        revealOnFirstTree_ = target;
        return;
    }
    FileNodes::expandAncestors(rootNodes_, target);
    Q_EMIT rootNodesChanged();
}

void FileTreeService::toggle(const QString& id) {
    if (FileNodes::toggleInNodes(rootNodes_, id)) {
        Q_EMIT rootNodesChanged();
    }
}

// The operation's answer is not used: the tree is read again either way and shows what is on disk.
void FileTreeService::createFile(const QString& parent, const QString& name) {
    FileTreeOperations::createFile(parent, name);
    refresh();
}

void FileTreeService::createFolder(const QString& parent, const QString& name) {
    FileTreeOperations::createFolder(parent, name);
    refresh();
}

void FileTreeService::deleteItem(const QByteArray& nativePath) {
    FileTreeOperations::deleteItem(nativePath);
    refresh();
}

void FileTreeService::renameItem(const QByteArray& nativePath, const QString& newName) {
    FileTreeOperations::renameItem(nativePath, newName);
    refresh();
}

QStringList FileTreeService::watchedFolders() const {
    return watcher_ ? watcher_->directories() : QStringList();
}

void FileTreeService::watch(const QStringList& folders) {
    if (!watcher_) {
        watcher_ = new QFileSystemWatcher(this);
        connect(watcher_, &QFileSystemWatcher::directoryChanged, this, &FileTreeService::folderChanged);
    }
    const QStringList watched = watcher_->directories();
    const QSet<QString> wanted(folders.cbegin(), folders.cend());
    QStringList gone;
    for (const QString& folder : watched) {
        if (!wanted.contains(folder)) {
            gone.append(folder);
        }
    }
    // Old watches go before new ones are added, which makes room under a system limit. The list is
    // checked first because QFileSystemWatcher warns when given an empty one.
    if (!gone.isEmpty()) {
        watcher_->removePaths(gone);
    }
    const QSet<QString> have(watched.cbegin(), watched.cend());
    QStringList added;
    for (const QString& folder : folders) {
        if (!have.contains(folder)) {
            added.append(folder);
        }
    }
    if (added.isEmpty()) {
        return;
    }
    // A folder that failed is not among directories(), so the next apply() tries it again; the
    // warning is logged once per service.
    const QStringList failed = watcher_->addPaths(added);
    if (!failed.isEmpty() && !watchLimitLogged_) {
        watchLimitLogged_ = true;
        qCWarning(TolvaLogger::general).noquote()
            << "The file tree could not watch" << failed.size()
            << "folders (the system's limit of watches may be reached); they are not kept current";
    }
}

void FileTreeService::unwatchAll() {
    eventBatch_.reset();
    delayedRefreshes_.clear();
    if (watcher_ && !watcher_->directories().isEmpty()) {
        watcher_->removePaths(watcher_->directories());
    }
}

// The first event opens a batch and later ones inside it add nothing. In ticks of Clock::Duration,
// events at 0 and 1500 give one refresh at 2500, while one at 2100 opens a new batch.
void FileTreeService::folderChanged() {
    if (eventBatch_ && eventBatch_->isPending()) {
        return;
    }
    eventBatch_ = clock_.schedule(kEventBatch, [this] {
        // Spent timers are cleared out here, in another timer's callback, so none of them is
        // destroyed while its own callback runs.
        std::erase_if(delayedRefreshes_,
                      [](const std::unique_ptr<ClockTimer>& timer) { return !timer->isPending(); });
        delayedRefreshes_.push_back(clock_.schedule(kRefreshDelay, [this] { refresh(); }));
    });
}

void FileTreeService::setLoading(bool loading) {
    if (isLoading_ != loading) {
        isLoading_ = loading;
        Q_EMIT isLoadingChanged();
    }
}

} // namespace tolva

#include "moc_file_tree_service.cpp"
