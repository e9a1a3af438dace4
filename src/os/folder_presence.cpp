#include "os/folder_presence.h"

#include <QDir>
#include <QFileInfo>

namespace tolva {

FolderPresence::FolderPresence(QObject* parent) : QObject(parent) {
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &FolderPresence::look);
}

void FolderPresence::setFolder(const QString& folder) {
    folder_ = folder.isEmpty() ? QString() : QDir::cleanPath(folder);
    look();
}

void FolderPresence::look() {
    if (const QStringList watched = watcher_.directories(); !watched.isEmpty()) {
        watcher_.removePaths(watched);
    }
    const bool present = folder_.isEmpty() || QFileInfo(folder_).isDir();
    if (!folder_.isEmpty()) {
        // The ancestor sees the folder come and go; the folder itself sees its own
        // removal when the ancestor is further up.
        QString ancestor = QFileInfo(folder_).absolutePath();
        while (!QFileInfo(ancestor).isDir() && ancestor != u"/") {
            ancestor = QFileInfo(ancestor).absolutePath();
        }
        QStringList paths{ancestor};
        if (present) {
            paths.append(folder_);
        }
        watcher_.addPaths(paths);
    }
    if (present != present_) {
        present_ = present;
        Q_EMIT presenceChanged(present_);
    }
}

} // namespace tolva

#include "moc_folder_presence.cpp"
