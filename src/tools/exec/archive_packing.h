#pragma once

#include "core/cancellation_token.h"
#include "tools/judged_call.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <expected>

namespace tolva {

// A zip archive made in this process of the places a call judged, written
// into the place it judged for the archive: every file and folder is read
// beneath its held folder through descriptors, one folder at a time, and no
// link is followed, so what is packed is what was judged whatever a link was
// turned into meanwhile. A link inside a packed folder is stored as a link;
// devices, pipes and sockets are passed over. An archive that is there keeps
// its members, those packed again replaced.
namespace ArchivePacking {

// A place to pack, and the member name it takes: a path without a leading "/".
struct Input {
    OpenedPlace place;
    QString name;
};

// The member names added, in order (a folder's with a trailing "/"), or the
// failure ("Error: ..."); on failure an archive that was there stays as it was.
std::expected<QStringList, QString> pack(const QList<Input>& inputs, const OpenedPlace& output,
                                         const CancellationToken& cancellation);

} // namespace ArchivePacking

} // namespace tolva
