#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace tolva {

// Where a path really leads: every symbolic link along it followed as the system
// follows them, a link that leads to something not yet there included.
namespace RealPath {

// `path` (absolute) with its links followed; components past the first missing
// one are taken as they stand. Each path looked at on the way goes to `visited`
// when given. Past 40 links the rest is taken as it stands, as the system gives
// up with ELOOP.
QString followed(const QString& path, QStringList* visited = nullptr);

// The system's own answer for a path that exists: it walks the links in one call
// and names the result. Nothing when the path is not there or cannot be named so.
std::optional<QString> ofExisting(const QString& path);

// Where `path` (absolute) leads, whether there or not.
QString of(const QString& path);

// Where the item `path` (absolute) names lies: its folder where that really is,
// and its own last name, a link not followed, since what acts on the item (a
// removal, a move) acts on the link itself.
QString ofItem(const QString& path);

// Whether the absolute, clean `path` is `folder` or lies beneath it, by whole
// components ("/a/bc" is not beneath "/a/b").
bool liesBelowOrIs(QStringView path, QStringView folder);

} // namespace RealPath

} // namespace tolva
