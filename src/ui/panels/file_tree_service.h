#pragma once

#include "os/clock.h"
#include "ui/panels/file_tree_build.h"
#include "ui/panels/file_tree_node.h"

#include <QFutureWatcher>
#include <QList>
#include <QObject>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class QFileSystemWatcher;

namespace tolva {

// The file tree of one project folder for one navigator: built off the GUI
// thread, kept current by watching the folders it lists, expanded on request,
// and rebuilt after each change it makes. One build runs at a time and at most
// one more waits; a result reaches the service only while it lives, and only
// if it was built for the service's current root. Rebuilds keep the folders
// that are still there expanded. GUI thread only.
class FileTreeService final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)

public:
    // Events are gathered this long, then the rebuild follows after kRefreshDelay.
    static constexpr Clock::Duration kEventBatch{2000};
    static constexpr Clock::Duration kRefreshDelay{500};

    explicit FileTreeService(Clock& clock = Clock::system(), FileTreeLimits limits = {},
                             QObject* parent = nullptr);
    ~FileTreeService() override;

    const QList<FileNode>& rootNodes() const { return rootNodes_; }
    bool isLoading() const { return isLoading_; }
    const QString& workingDirectory() const { return workingDirectory_; }

    // A new, non-empty root (cleaned: no trailing "/") is built and watched;
    // the empty path and the current root change nothing.
    void setDirectory(const QString& path);
    void refresh();

    // Expands the folders on the way to `path` (cleaned first) when it lies in
    // the root. Before the root's first tree arrives, the request waits for it.
    void expandTo(const QString& path);
    // Flips the expansion of the node `id`.
    void toggle(const QString& id);

    void createFile(const QString& parent, const QString& name);
    void createFolder(const QString& parent, const QString& name);
    // On the item's own bytes (FileNode::nativePath).
    void deleteItem(const QByteArray& nativePath);
    void renameItem(const QByteArray& nativePath, const QString& newName);

    // `path` with "~" expanded and "." and ".." and doubled or trailing
    // separators removed.
    static QString standardizedPath(const QString& path);

    // For tests and the bench: how many builds were started, and what is watched.
    int buildsStarted() const { return buildsStarted_; }
    QStringList watchedFolders() const;

Q_SIGNALS:
    void rootNodesChanged();
    void isLoadingChanged();

private:
    void startBuild();
    void buildFinished();
    void apply(FileTreeSnapshot snapshot);
    void watch(const QStringList& folders);
    void unwatchAll();
    void folderChanged();
    void setLoading(bool loading);

    Clock& clock_;
    FileTreeLimits limits_;
    QList<FileNode> rootNodes_;
    bool isLoading_ = false;
    QString workingDirectory_;

    QFutureWatcher<FileTreeSnapshot> build_;
    // The root and generation of the build running now.
    QString buildRoot_;
    quint64 generation_ = 0;
    bool buildPending_ = false;
    std::shared_ptr<std::atomic_bool> stop_ = std::make_shared<std::atomic_bool>(false);
    int buildsStarted_ = 0;

    // No tree of the current root has arrived yet.
    bool awaitingFirstTree_ = false;
    std::optional<QString> revealOnFirstTree_;

    QFileSystemWatcher* watcher_ = nullptr;
    bool watchLimitLogged_ = false;
    std::unique_ptr<ClockTimer> eventBatch_;
    std::vector<std::unique_ptr<ClockTimer>> delayedRefreshes_;
};

} // namespace tolva
