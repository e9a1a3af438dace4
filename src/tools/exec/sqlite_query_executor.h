#pragma once

#include "tools/tool_executor.h"

#include <chrono>

namespace tolva {

// sqlite_query: runs the model's SQL on a database file and gives the rows as CSV
// with a header line, each statement's rows after the previous one's. The file
// is opened read-only and only statements that change nothing are run, so a
// write, an ATTACH or a VACUUM INTO answers an "Error: " text and the file stays
// as it was. The path is resolved like every tool path. The work runs on a
// worker; the run's cancellation and a time-out stop it. Answers longer than the
// shell tools' limit are cut the same way (head, marker, tail).
class SqliteQueryExecutor final : public ToolExecutor {
public:
    static constexpr std::chrono::milliseconds kTimeout{30000};

    explicit SqliteQueryExecutor(std::chrono::milliseconds timeout = kTimeout) : timeout_(timeout) {}
    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override;

private:
    std::chrono::milliseconds timeout_;
};

} // namespace tolva
