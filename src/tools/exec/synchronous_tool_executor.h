#pragma once

#include "tools/exec/tool_arguments.h"
#include "tools/tool_executor.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

namespace tolva {

// A tool that does all its work at once on the caller's thread: its call ends
// before any other call can interleave with it.
class SynchronousToolExecutor : public ToolExecutor {
public:
    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) final {
        co_return run(ToolArguments(std::move(arguments)), context);
    }

    virtual QString run(const ToolArguments& arguments, const ToolContext& context) const = 0;
};

} // namespace tolva
