#pragma once

#include "tools/dispatch/tool_routing_table.h"
#include "tools/exec/process_runner.h"

#include <QStringList>
#include <memory>

namespace tolva {

// compress_files (zip -r of "paths" into "output") and extract_archive ("path"
// into "destination": a zip archive for ".zip" in any case, a tar archive for
// everything else), which unpacks in this process (ArchiveExtraction) what the
// call judged into the folder it judged. Gives the names that kept an earlier
// executor.
QStringList registerArchiveTools(ToolRoutingTable& table, std::shared_ptr<const ProcessRunner> runner);

} // namespace tolva
