#pragma once

#include "tools/dispatch/tool_routing_table.h"
#include "tools/exec/process_runner.h"

#include <QStringList>

#include <memory>

namespace tolva {

// compress_files (zip -r of "paths" into "output") and extract_archive ("path"
// into "destination": unzip for ".zip" in any case, tar for everything else).
// Both archivers keep their defaults that hold every entry inside the
// destination: "../" and a leading "/" are stripped and nothing is written
// through a link the archive itself made. Gives the names that kept an earlier
// executor.
QStringList registerArchiveTools(ToolRoutingTable& table, std::shared_ptr<const ProcessRunner> runner);

} // namespace tolva
