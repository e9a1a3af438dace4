#pragma once

#include "tools/exec/process_runner.h"
#include "tools/exec/synchronous_tool_executor.h"
#include "tools/tool_executor.h"

#include <memory>

namespace tolva {

// list_directory: a folder's entries, or everything below it (at most 500 entries,
// without hidden items unless asked, nothing inside node_modules or .git), sorted,
// each with a folder or page sign and a page's size. Walks on a worker thread.
class ListDirectoryExecutor final : public ToolExecutor {
public:
    static constexpr qsizetype kRecursiveCap = 500;
    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override;
};

// tree_view: find's list of the paths below a folder to a depth (4 by default),
// without the contents of .git, node_modules, __pycache__ and .build; 200 lines.
class TreeViewExecutor final : public ToolExecutor {
public:
    static constexpr qsizetype kLineCap = 200;
    explicit TreeViewExecutor(std::shared_ptr<const ProcessRunner> runner) : runner_(std::move(runner)) {}
    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override;

private:
    std::shared_ptr<const ProcessRunner> runner_;
};

// search_files: find's list of the paths below a folder whose names match a
// wildcard pattern, outside .git and node_modules; 100 lines.
class SearchFilesExecutor final : public ToolExecutor {
public:
    static constexpr qsizetype kLineCap = 100;
    explicit SearchFilesExecutor(std::shared_ptr<const ProcessRunner> runner) : runner_(std::move(runner)) {}
    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override;

private:
    std::shared_ptr<const ProcessRunner> runner_;
};

} // namespace tolva
