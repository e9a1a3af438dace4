#pragma once

#include "tools/tool_context.h"
#include "tools/tool_result.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <utility>

namespace tolva {

// Runs one kind of tool call. Never throws: every outcome is a result text, and
// failures begin "Error: ".
class ToolExecutor {
public:
    virtual ~ToolExecutor() = default;
    virtual QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) = 0;
    // The answer with what may be kept of it, as the dispatcher asks for it. Most
    // tools keep what they answer; one whose answer is meant for the model alone
    // says what is kept instead.
    virtual QCoro::Task<ToolResult> executeForResult(QJsonObject arguments, ToolContext context) {
        // Named: g++ 12 destroys temporaries of a co_await expression twice.
        QCoro::Task<QString> answering = execute(std::move(arguments), std::move(context));
        QString answer = co_await answering;
        co_return ToolResult(std::move(answer));
    }
};

// An executor made of one function, for small tools and for tests. The function
// lives as long as the executor, so a coroutine lambda may keep its captures
// across suspensions while the executor is registered.
class FunctionToolExecutor final : public ToolExecutor {
public:
    using Function = std::function<QCoro::Task<QString>(QJsonObject, ToolContext)>;
    explicit FunctionToolExecutor(Function function) : function_(std::move(function)) {}

    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override {
        return function_(std::move(arguments), std::move(context));
    }

private:
    Function function_;
};

} // namespace tolva
