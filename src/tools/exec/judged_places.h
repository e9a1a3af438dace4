#pragma once

#include "os/held_folder.h"
#include "tools/judged_call.h"
#include "tools/tool_context.h"

#include <QFile>
#include <QString>
#include <expected>

namespace tolva {

// The places a call's path arguments name, as its executor opens them: held by
// the gate where it judged them (JudgedCall::opened), or found as they are now
// for a call no gate judged. What an executor then does is done beneath the held
// folder, without following a link, so it reaches what was judged.
namespace JudgedPlaces {

// `path` as QDir::cleanPath() makes it.
QString clean(const QString& path);

// A path as the gate finds what it holds by: as the tools resolve a path
// argument (ToolPaths::resolvePath), made absolute and clean.
QString key(const QString& resolved);

// `place` (its `real` absolute, with no link on the way) reached beneath `folder`,
// held at a folder above it: what acts on the place walks the rest from there,
// through no link. The error text when it does not lie beneath the folder.
std::expected<OpenedPlace, QString> beneath(OpenedPlace place, std::shared_ptr<const HeldFolder> folder);

// `place` (its `real` absolute, with no link on the way) held beneath `anchor`,
// a folder at or above it: the deepest folder of it that is there and the rest.
// The error text when it does not lie beneath the anchor, or a link now stands
// where the anchor was.
std::expected<OpenedPlace, QString> hold(OpenedPlace place, const QString& anchor);

// The place the call works on at `resolved` (a path as ToolPaths::resolvePath
// gives it), reached as `reach` says: the one the gate holds for the call, or,
// when no gate held the call's places, the place as it is now. A call whose
// gate holds other places only is refused: nobody judged this one.
std::expected<OpenedPlace, QString> find(const ToolContext& context, const QString& resolved,
                                         OpenedPlace::Reach reach = OpenedPlace::Reach::followed);

// The item at `relative` (no ".." in it) below the folder `place` names, held by
// the same folder: what a walk of a judged folder opens.
OpenedPlace below(const OpenedPlace& place, const QString& relative);

// The folder the place's item lies in, with the folders of the rest made first
// when `make` says so, and the item's name. EISDIR for a place that is its
// held folder itself.
struct Parent {
    HeldFolder folder;
    QString name;
};
std::expected<Parent, int> parent(const OpenedPlace& place, bool make);

// The place itself opened with `flags`, beneath its held folder.
std::expected<FileDescriptor, int> open(const OpenedPlace& place, int flags, mode_t mode = 0);

// The regular file at the place opened into `file` for reading; EISDIR for a
// folder, EINVAL for a pipe or a device (opened without waiting for a writer).
std::expected<void, int> openFile(const OpenedPlace& place, QFile& file);

} // namespace JudgedPlaces

} // namespace tolva
