#pragma once

#include "tools/exec/process_runner.h"
#include "tools/tool_executor.h"

#include <memory>

namespace tolva {

// grep_search: grep's matching lines (file, line number, text) below a path, for a
// fixed text or an extended regular expression, optionally only in files whose
// names match a wildcard, outside .git, node_modules, .build and __pycache__;
// 100 lines. The query is always grep's pattern, never an option.
class GrepSearchExecutor final : public ToolExecutor {
public:
    static constexpr qsizetype kLineCap = 100;
    explicit GrepSearchExecutor(std::shared_ptr<const ProcessRunner> runner) : runner_(std::move(runner)) {}
    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override;

private:
    std::shared_ptr<const ProcessRunner> runner_;
};

// find_and_replace: replaces a literal text in every text file below a folder
// (outside .git, node_modules and .build, optionally only files matching an
// include filter), or with dry_run only counts; reports each changed file and every
// file it could not read or write. A run whose every write failed is an error
// naming each such file, never "No occurrences". A file whose real location lies
// outside the folder (reached through a link) is left alone and reported. Works on
// a worker thread.
class FindAndReplaceExecutor final : public ToolExecutor {
public:
    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override;
};

} // namespace tolva
