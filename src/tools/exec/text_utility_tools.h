#pragma once

#include "tools/dispatch/tool_routing_table.h"
#include "tools/tool_executor.h"

#include <QString>
#include <QStringList>

namespace tolva {

// regex_replace: rewrites one file, every match of an ICU pattern replaced by a
// template in which "$n" is group n and a backslash makes the next character
// literal. Matching runs on a worker under a step limit, so a pattern that would
// backtrack for ever (nested repeats) stops with an error, the file untouched, and
// a stopped run stops it too. The file keeps its mode.
class RegexReplaceExecutor final : public ToolExecutor {
public:
    // ICU's limit for one search, in its own steps (each some thousands of
    // comparisons: about a millisecond on a desktop machine). Counted, not timed, so
    // a loaded machine stops the same patterns.
    static constexpr int kStepLimit = 3000;

    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override;
};

// Serves regex_replace, cron_parse, json_schema_validate and ask_user in `table`.
// Gives the names that were already served and so kept their executors.
QStringList registerTextUtilityTools(ToolRoutingTable& table);

} // namespace tolva
