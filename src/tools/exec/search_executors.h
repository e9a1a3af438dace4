#pragma once

#include "tools/exec/grep_file_parts.h"
#include "tools/exec/process_runner.h"
#include "tools/tool_executor.h"

#include <QThread>
#include <algorithm>
#include <memory>

namespace tolva {

// How grep_search splits the search of a large folder.
struct GrepSearchOptions {
    GrepFileParts::Limits parts;
    // Greps at a time over a large folder.
    int parallel = std::max(QThread::idealThreadCount(), 1);
};

// grep_search: grep's matching lines (file, line number, text) below a path, for a
// fixed text or an extended regular expression, optionally only in files whose
// names match a wildcard, outside .git, node_modules, .build and __pycache__;
// 100 lines. The query is always grep's pattern, never an option. Where ripgrep
// is installed it finds a fixed text's lines for grep (RipgrepSearch); otherwise
// a large folder is searched by several greps side by side over its files in
// grep's order. Either way the answer is the one a single grep would give.
class GrepSearchExecutor final : public ToolExecutor {
public:
    static constexpr qsizetype kLineCap = 100;
    using Options = GrepSearchOptions;
    explicit GrepSearchExecutor(std::shared_ptr<const ProcessRunner> runner, Options options = {})
        : runner_(std::move(runner)), options_(options) {}
    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override;

private:
    // Empty when one grep over `root` has to answer; `runner` is this one's,
    // handing the root's descriptor.
    QCoro::Task<std::optional<QString>> searchInParts(const ProcessRunner& runner, QString grep,
                                                      QStringList options, QString root,
                                                      std::optional<QString> include,
                                                      CancellationToken cancellation) const;

    std::shared_ptr<const ProcessRunner> runner_;
    Options options_;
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
