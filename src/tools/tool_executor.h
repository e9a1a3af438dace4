#pragma once

#include "tools/tool_context.h"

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
