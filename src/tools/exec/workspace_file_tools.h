#pragma once

#include "tools/dispatch/tool_routing_table.h"
#include "tools/exec/process_runner.h"

#include <QStringList>
#include <memory>

namespace tolva {

// Serves the file reading and writing tools (read_file, batch_read_files,
// create_file, write_file, edit_file, append_file, backup_file) and the directory
// and search tools (list_directory, tree_view, search_files, grep_search,
// find_and_replace) in `table`; the programs they run go through `runner`. Gives the
// names that were already served and so kept their executors.
QStringList registerWorkspaceFileTools(ToolRoutingTable& table, std::shared_ptr<const ProcessRunner> runner);

} // namespace tolva
