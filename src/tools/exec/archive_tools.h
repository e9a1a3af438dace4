#pragma once

#include "tools/dispatch/tool_routing_table.h"

#include <QStringList>

namespace tolva {

// compress_files ("paths" into the zip archive "output"), which packs in this
// process (ArchivePacking) what the call judged, and extract_archive ("path"
// into "destination": a zip archive for ".zip" in any case, a tar archive for
// everything else), which unpacks in this process (ArchiveExtraction) what the
// call judged into the folder it judged. Gives the names that kept an earlier
// executor.
QStringList registerArchiveTools(ToolRoutingTable& table);

} // namespace tolva
