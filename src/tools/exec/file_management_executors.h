#pragma once

#include "tools/dispatch/tool_routing_table.h"
#include "tools/exec/synchronous_tool_executor.h"

#include <QStringList>

namespace tolva {

// create_directory: the folder with every missing ancestor; one already there is
// no error.
class CreateDirectoryExecutor final : public SynchronousToolExecutor {
public:
    QString run(const ToolArguments& arguments, const ToolContext& context) const override;
};

// move_file: the source becomes the destination path, replacing whatever is there.
// Nothing is removed unless the move can happen: the source must exist, and
// neither path may lie at or inside the other (judged where they really lie, links
// above them resolved), so neither the source nor a folder holding it is ever
// removed, and no folder is moved into itself. A link is moved or replaced as a
// link; what it points to is never touched.
class MoveFileExecutor final : public SynchronousToolExecutor {
public:
    QString run(const ToolArguments& arguments, const ToolContext& context) const override;
};

// copy_file: a file, link or whole folder to the destination path; an existing
// destination only with "overwrite", under the same rules as move_file. Links are
// copied as links, so a copy never follows one out of the tree.
class CopyFileExecutor final : public SynchronousToolExecutor {
public:
    QString run(const ToolArguments& arguments, const ToolContext& context) const override;
};

// file_info: path, whether it is a folder, its own size (a link's, not its
// target's), modification time and extension.
class FileInfoExecutor final : public SynchronousToolExecutor {
public:
    QString run(const ToolArguments& arguments, const ToolContext& context) const override;
};

// path_exists: whether the path leads to anything (links followed), and whether
// that is a folder.
class PathExistsExecutor final : public SynchronousToolExecutor {
public:
    QString run(const ToolArguments& arguments, const ToolContext& context) const override;
};

// count_lines: the pieces of a UTF-8 file split at every line-ending character
// (each one on its own, so CR LF counts two) and whether it ends with one.
class CountLinesExecutor final : public SynchronousToolExecutor {
public:
    QString run(const ToolArguments& arguments, const ToolContext& context) const override;
};

// Serves create_directory, move_file, copy_file, file_info, path_exists and
// count_lines in `table`. Gives the names that were already served and so kept
// their executors.
QStringList registerFileManagementTools(ToolRoutingTable& table);

} // namespace tolva
