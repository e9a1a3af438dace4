#pragma once

#include "tools/exec/synchronous_tool_executor.h"

#include <QProcessEnvironment>
#include <functional>

namespace tolva {

// list_env: the application's environment variables, or those whose name begins
// with "prefix" (case-sensitive), sorted by name without regard to case, one
// "NAME=value" per line; empty when none is left. Values of secret-looking names
// are masked, and so are credentials inside other values (SecretVariableNames).
class ListEnvExecutor final : public SynchronousToolExecutor {
public:
    using EnvironmentSource = std::function<QProcessEnvironment()>;

    // The environment is read at every call.
    explicit ListEnvExecutor(EnvironmentSource environment = &QProcessEnvironment::systemEnvironment)
        : environment_(std::move(environment)) {}
    QString run(const ToolArguments& arguments, const ToolContext& context) const override;

private:
    EnvironmentSource environment_;
};

} // namespace tolva
