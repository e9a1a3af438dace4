#pragma once

#include "core/worker_task.h"
#include "tools/exec/tool_arguments.h"
#include "tools/tool_executor.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QString>

namespace tolva {

// A tool that does all its work in one call of run(). The calls run on one
// worker that every such tool shares, never on the thread that draws the window,
// one at a time in the order they came: each ends before the next begins, as if
// it ran at once. run() touches only what it owns, the file system and what is
// safe from any thread; a tool that needs objects of the GUI thread is a
// MainThreadToolExecutor.
class SynchronousToolExecutor : public ToolExecutor {
public:
    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) final;

    virtual QString run(const ToolArguments& arguments, const ToolContext& context) const = 0;

    // The worker of every synchronous tool of the process.
    static SerialWorker& worker();
};

// A synchronous tool whose work reaches objects of the GUI thread (the clipboard,
// the desktop's windows, settings, the lesson store): it runs at once on the
// caller's thread, and so must stay small.
class MainThreadToolExecutor : public ToolExecutor {
public:
    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) final {
        co_return run(ToolArguments(std::move(arguments)), context);
    }

    virtual QString run(const ToolArguments& arguments, const ToolContext& context) const = 0;
};

} // namespace tolva
