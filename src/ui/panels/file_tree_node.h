#pragma once

#include "ui/kit/theme_color.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

namespace tolva {

// One entry of a project's file tree. Children are implicitly shared, so a copy
// of a node (the navigator's filter makes many) costs a reference count, and
// changing one copy's subtree never changes another's.
struct FileNode {
    // The full path, as `path`: the node's identity in lists.
    QString id;
    // As the folder lists it; a byte that is not UTF-8 is written "\xNN".
    QString name;
    QString path;
    // Links followed.
    bool isDirectory = false;
    QList<FileNode> children;
    bool isExpanded = false;
    // The path's bytes as the file system holds them: what the operations act on,
    // so a name that is not UTF-8 can still be renamed and deleted.
    QByteArray nativePath;

    // `nativePath` defaults to `path` encoded.
    static FileNode make(const QString& path, const QString& name, bool isDirectory,
                         QList<FileNode> children = {}, QByteArray nativePath = {});

    // `path` names the item exactly (no byte of it had to be written out): only
    // then can it be handed on as text, to the chat, an editor or a dialog.
    bool hasTextPath() const;

    // Folders in the accent orange; files by their lowercased extension.
    ThemeColor iconColor() const;
    // The symbol of a file with extension `extension` (no dot; any case).
    static QString iconForExtension(const QString& extension);

    // All the fields, children element by element. Declared, not defaulted: a
    // defaulted one would ask QList<FileNode> for its == while FileNode is still
    // being defined.
    friend bool operator==(const FileNode& a, const FileNode& b);
};

namespace FileNodes {

// The part of `name` after its last "."; empty when there is none.
QString pathExtension(const QString& name);

// Flips the expansion of the first node with `id`, searching depth first in
// tree order. False when no node has it.
bool toggleInNodes(QList<FileNode>& nodes, const QString& id);

// Expands every folder that is `target` or holds it; other folders keep theirs.
void expandAncestors(QList<FileNode>& nodes, const QString& target);

// The paths of the expanded folders that show (all their parents expanded).
QSet<QString> expandedPaths(const QList<FileNode>& nodes);
// Expands the folders whose paths are in `expanded`.
void applyExpansion(QList<FileNode>& nodes, const QSet<QString>& expanded);

// The navigator's filter: a node whose name holds `text` (case ignored) stays
// whole; a folder holding matches stays, expanded, with only those; the rest
// goes. The nodes are copies: `nodes` is not changed.
QList<FileNode> filtered(const QList<FileNode>& nodes, const QString& text);

// Frees `nodes` on a worker thread: a tree of 100,000 nodes takes longer to
// free than a frame lasts.
void releaseElsewhere(QList<FileNode> nodes);

// Counts the nodes of the trees, subtrees included.
qsizetype count(const QList<FileNode>& nodes);

} // namespace FileNodes

} // namespace tolva
