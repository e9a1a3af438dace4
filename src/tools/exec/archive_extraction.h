#pragma once

#include "core/cancellation_token.h"
#include "tools/judged_call.h"

#include <QString>
#include <QStringList>
#include <expected>
#include <optional>

namespace tolva {

// An archive unpacked in this process, from the file a call judged into the
// folder it judged: every member is made beneath the held destination, one
// folder at a time, without following a link, whether an earlier member or
// another program put it there. Only plain files and folders are made; a link,
// a hard link, a device or a pipe, a member named absolutely or with a ".." step
// stops the extraction.
namespace ArchiveExtraction {

enum class Format {
    // A zip archive; its destination is made when missing.
    zip,
    // A tar archive, compressed or not; its destination must be there.
    tar,
};

// The format an archive's name chooses: ".zip" in any case, else tar.
Format formatOf(const QString& archive);

// The member's name as a path below the destination ("." for the destination
// itself), or the refusal of a name that would leave it.
std::expected<QString, QString> relativeMember(const QString& name);
// The refusal text for `member`, which `why` describes.
QString refusal(const QString& member, const QString& why);

struct Member {
    QString name;
    bool folder = false;
};

// Unpacks `archive` into `destination`. With `judged`, the members the gate
// listed: a member not among them stops the extraction (the archive changed
// since), and the archive is read once; without, it is read twice, the first
// time only to see that every member may be made. The members made, in order,
// or the refusal or failure ("Error: ...").
std::expected<QList<Member>, QString> extract(const OpenedPlace& archive, const OpenedPlace& destination,
                                              Format format, const std::optional<QStringList>& judged,
                                              const CancellationToken& cancellation);

} // namespace ArchiveExtraction

} // namespace tolva
