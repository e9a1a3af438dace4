#pragma once

#include "tools/tool_context.h"
#include "tools/tool_result.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <expected>
#include <functional>
#include <optional>
#include <utility>

namespace tolva {

// Runs one kind of tool call. Never throws: every outcome is a result text, and
// failures begin "Error: ".
class ToolExecutor {
public:
    // The programs a call would start, or the answer that refuses the call.
    using Starts = std::expected<QList<ProgramStart>, QString>;

    virtual ~ToolExecutor() = default;
    virtual QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) = 0;

    // What the call would start, worked out before anything runs and without
    // side effects, so the dispatcher's gate can judge it; execute() then starts
    // exactly what the context's judged call holds. Nothing for a tool that does
    // not name its starts this way.
    virtual std::optional<Starts> plannedStarts(const QJsonObject& arguments,
                                                const ToolContext& context) const {
        Q_UNUSED(arguments);
        Q_UNUSED(context);
        return std::nullopt;
    }

    // What execute() starts: the starts the dispatcher judged, else the call's own
    // plan (an executor run without the dispatcher works out the same itself).
    Starts startsToRun(const QJsonObject& arguments, const ToolContext& context) const {
        if (context.judged) {
            return context.judged->programs;
        }
        std::optional<Starts> planned = plannedStarts(arguments, context);
        return planned ? *std::move(planned) : Starts(QList<ProgramStart>());
    }
    // The first of them, for a tool that starts one program.
    std::expected<ProgramStart, QString> startToRun(const QJsonObject& arguments,
                                                    const ToolContext& context) const {
        Starts starts = startsToRun(arguments, context);
        if (!starts) {
            return std::unexpected(starts.error());
        }
        if (starts->isEmpty()) {
            return std::unexpected(QStringLiteral("Error: no program was judged for this call"));
        }
        return starts->first();
    }

    // The answer with what may be kept of it, as the dispatcher asks for it. Most
    // tools keep what they answer; one whose answer is meant for the model alone
    // says what is kept instead.
    virtual QCoro::Task<ToolResult> executeForResult(QJsonObject arguments, ToolContext context) {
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
