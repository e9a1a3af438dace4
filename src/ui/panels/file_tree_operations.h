#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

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
// Removes the item at the path with the bytes `nativePath` for good: a link
// itself (never what it points at), a file, or a folder with everything in it,
// the links inside removed as links.
bool deleteItem(const QByteArray& nativePath);
// Gives the item at `nativePath` the name `newName` in its folder, unless an
// item of that name exists there or renameRefusal() refuses the name.
bool renameItem(const QByteArray& nativePath, const QString& newName);
// Why `newName` cannot be a new name in the same folder, in the user's words: it
// holds "/" (or a null character) or is "." or "..", each of which would move the
// item elsewhere. None for an acceptable name and for the empty one, which
// renames nothing.
std::optional<QString> renameRefusal(const QString& newName);

// `name` appended to `folder` with one "/" between.
QString join(const QString& folder, const QString& name);
// `path` without its last component ("/a/b" gives "/a", "/a" gives "/").
QString parentFolder(const QString& path);

} // namespace FileTreeOperations

} // namespace tolva
