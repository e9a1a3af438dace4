#pragma once

#include "tools/exec/synchronous_tool_executor.h"

namespace tolva {

// read_file: a file as numbered lines, whole up to 500 lines or a range of them.
class ReadFileExecutor final : public SynchronousToolExecutor {
public:
    static constexpr qsizetype kLineCap = 500;
    QString run(const ToolArguments& arguments, const ToolContext& context) const override;
};

// batch_read_files: up to 10 files, each as a block of at most 200 numbered lines.
class BatchReadFilesExecutor final : public SynchronousToolExecutor {
public:
    static constexpr qsizetype kFileCap = 10;
    static constexpr qsizetype kLineCap = 200;
    QString run(const ToolArguments& arguments, const ToolContext& context) const override;
};

} // namespace tolva
