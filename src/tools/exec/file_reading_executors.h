#pragma once

#include "tools/exec/stretch_scan_memo.h"
#include "tools/exec/synchronous_tool_executor.h"

#include <memory>

namespace tolva {

// read_file: a file as numbered lines, whole up to 500 lines or a range of them.
class ReadFileExecutor final : public SynchronousToolExecutor {
public:
    static constexpr qsizetype kLineCap = 500;
    QString run(const ToolArguments& arguments, const ToolContext& context) const override;

private:
    // The line counts of large files read before: the first lines of one read
    // again cost the window alone.
    std::shared_ptr<StretchScanMemo> counted_ = std::make_shared<StretchScanMemo>();
};

// batch_read_files: up to 10 files, each as a block of at most 200 numbered lines.
class BatchReadFilesExecutor final : public SynchronousToolExecutor {
public:
    static constexpr qsizetype kFileCap = 10;
    static constexpr qsizetype kLineCap = 200;
    QString run(const ToolArguments& arguments, const ToolContext& context) const override;
};

} // namespace tolva
