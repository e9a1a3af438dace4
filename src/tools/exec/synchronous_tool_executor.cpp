#include "tools/exec/synchronous_tool_executor.h"

namespace tolva {

QCoro::Task<QString> SynchronousToolExecutor::execute(QJsonObject arguments, ToolContext context) {
    // The executor lives in the routing table, which outlives every call it routes.
    QCoro::Task<QString> running =
        worker().run([this, arguments = std::move(arguments), context = std::move(context)] {
            return run(ToolArguments(arguments), context);
        });
    co_return co_await running;
}

SerialWorker& SynchronousToolExecutor::worker() {
    static SerialWorker shared;
    return shared;
}

} // namespace tolva
