#pragma once

#include "tools/exec/synchronous_tool_executor.h"

#include <functional>
#include <memory>
#include <utility>

namespace tolva {

// A synchronous tool made of one function of the call's arguments, for the small
// tools whose whole behaviour is that function; `Base` says where it runs.
template<typename Base> class FunctionOfArgumentsExecutor final : public Base {
public:
    using Function = std::function<QString(const ToolArguments&, const ToolContext&)>;
    explicit FunctionOfArgumentsExecutor(Function function) : function_(std::move(function)) {}

    QString run(const ToolArguments& arguments, const ToolContext& context) const override {
        return function_(arguments, context);
    }

private:
    Function function_;
};

using SynchronousFunctionExecutor = FunctionOfArgumentsExecutor<SynchronousToolExecutor>;
using MainThreadFunctionExecutor = FunctionOfArgumentsExecutor<MainThreadToolExecutor>;

inline std::shared_ptr<ToolExecutor> answeringWith(SynchronousFunctionExecutor::Function function) {
    return std::make_shared<SynchronousFunctionExecutor>(std::move(function));
}

} // namespace tolva
