#pragma once

#include <QString>

namespace tolva {

// The navigator's changes to the project folder. None of them replaces or
// truncates an item that is already there, and none reaches through a link:
// each answers whether it did what it was asked.
namespace FileTreeOperations {

// An empty file `name` in `parent`; nothing when any item of that name
// exists (a dangling link included) or a folder on the way is missing.
bool createFile(const QString& parent, const QString& name);
// The folder `name` in `parent`, with every missing level of a name holding
// "/"; a folder that exists already counts as made.
bool createFolder(const QString& parent, const QString& name);
// Removes `path` for good: a link itself (never what it points at), a file, or
// a folder with everything in it, the links inside removed as links.
bool deleteItem(const QString& path);
// Gives `path` the name `newName` in its folder, unless an item of that name
// exists there.
bool renameItem(const QString& path, const QString& newName);

// `name` appended to `folder` with one "/" between.
QString join(const QString& folder, const QString& name);
// `path` without its last component ("/a/b" gives "/a", "/a" gives "/").
QString parentFolder(const QString& path);

} // namespace FileTreeOperations

} // namespace tolva
