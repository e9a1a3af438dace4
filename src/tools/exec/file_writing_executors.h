#pragma once

#include "tools/exec/synchronous_tool_executor.h"

namespace tolva {

// create_file: a new file with its missing folders; refuses when anything is there.
class CreateFileExecutor final : public SynchronousToolExecutor {
public:
    QString run(const ToolArguments& arguments, const ToolContext& context) const override;
};

// write_file: a file's whole content, created or replaced, with its missing folders.
class WriteFileExecutor final : public SynchronousToolExecutor {
public:
    QString run(const ToolArguments& arguments, const ToolContext& context) const override;
};

// edit_file: replaces every occurrence of an exact text. Without one, it changes
// nothing and names the lines that hold the first line of the text once trimmed,
// which is how a wrong indentation usually shows.
class EditFileExecutor final : public SynchronousToolExecutor {
public:
    static constexpr qsizetype kNearMissesNamed = 3;
    QString run(const ToolArguments& arguments, const ToolContext& context) const override;
};

// append_file: adds text at the end, creating the file (and its folders) when it is
// missing; never rewrites a file it cannot read as text.
class AppendFileExecutor final : public SynchronousToolExecutor {
public:
    QString run(const ToolArguments& arguments, const ToolContext& context) const override;
};

} // namespace tolva
