#pragma once

#include "tools/exec/synchronous_tool_executor.h"

#include <functional>
#include <memory>
#include <utility>

namespace tolva {

// A synchronous tool made of one function of the call's arguments, for the small
// tools whose whole behaviour is that function.
class SynchronousFunctionExecutor final : public SynchronousToolExecutor {
public:
    using Function = std::function<QString(const ToolArguments&, const ToolContext&)>;
    explicit SynchronousFunctionExecutor(Function function) : function_(std::move(function)) {}

    QString run(const ToolArguments& arguments, const ToolContext& context) const override {
        return function_(arguments, context);
    }

private:
    Function function_;
};

inline std::shared_ptr<ToolExecutor> answeringWith(SynchronousFunctionExecutor::Function function) {
    return std::make_shared<SynchronousFunctionExecutor>(std::move(function));
}

} // namespace tolva
