#pragma once

#include "ui/panels/file_tree_node.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>

namespace tolva {

struct FileTreeLimits {
    // Entries down to this level below the root are listed; folders at it come
    // without children.
    int maxDepth = 8;
    // The build stops adding entries once the tree holds this many nodes.
    qsizetype maxNodes = 100'000;
};

struct FileTreeSnapshot {
    QList<FileNode> nodes;
    // Every folder whose entries were listed, the root first: all inside the
    // root, each folder once.
    QStringList listedFolders;
    // The node cap ended the build early.
    bool truncated = false;
};

// Reads the tree below `root` (any thread): hidden and ignored names are left
// out at every level; each level lists its folders, then its files, each in
// the locale's case-insensitive order. A folder (device and inode) is listed
// once per build, which ends link loops; a link that resolves outside the root
// is shown without its entries; a dangling link is left out. `stop`, when set,
// ends the build early with what it has.
FileTreeSnapshot buildFileTree(const QString& root, FileTreeLimits limits = {},
                               const std::atomic_bool* stop = nullptr);

namespace FileTreeNames {
// Never listed, at any level.
bool isIgnored(QStringView name);
} // namespace FileTreeNames

} // namespace tolva
