/*
 * Adds an executor for each workspace file, directory and search tool to the routing table in a
 * single addAll call, and hands that call's list of names back to the caller.
 */
#include "tools/exec/workspace_file_tools.h"

#include "tools/exec/backup_file_executor.h"
#include "tools/exec/directory_executors.h"
#include "tools/exec/file_reading_executors.h"
#include "tools/exec/file_writing_executors.h"
#include "tools/exec/search_executors.h"

#include <utility>

namespace tolva {

QStringList registerWorkspaceFileTools(ToolRoutingTable& table, std::shared_ptr<const ProcessRunner> runner) {
    // The tree, file search and grep executors share one runner. It is copied into each and not
    // moved, since a move into the first would leave a null pointer for the next two. A new tool
    // that starts programs should be given the same runner.
    return table.addAll({
        {QStringLiteral("read_file"), std::make_shared<ReadFileExecutor>()},
        {QStringLiteral("batch_read_files"), std::make_shared<BatchReadFilesExecutor>()},
        {QStringLiteral("create_file"), std::make_shared<CreateFileExecutor>()},
        {QStringLiteral("write_file"), std::make_shared<WriteFileExecutor>()},
        {QStringLiteral("edit_file"), std::make_shared<EditFileExecutor>()},
        {QStringLiteral("append_file"), std::make_shared<AppendFileExecutor>()},
        {QStringLiteral("backup_file"), std::make_shared<BackupFileExecutor>()},
        {QStringLiteral("list_directory"), std::make_shared<ListDirectoryExecutor>()},
        {QStringLiteral("tree_view"), std::make_shared<TreeViewExecutor>(runner)},
        {QStringLiteral("search_files"), std::make_shared<SearchFilesExecutor>(runner)},
        {QStringLiteral("grep_search"), std::make_shared<GrepSearchExecutor>(runner)},
        {QStringLiteral("find_and_replace"), std::make_shared<FindAndReplaceExecutor>()},
    });
}

} // namespace tolva
