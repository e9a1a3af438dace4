#pragma once

#include "os/clock.h"
#include "tools/dispatch/tool_routing_table.h"
#include "tools/exec/process_runner.h"
#include "tools/exec/synchronous_tool_executor.h"
#include "tools/tool_executor.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>

namespace tolva {

// camera_snap: there is no camera service to capture from, so every call says so
// as a failure, whatever its arguments.
class CameraSnapExecutor final : public SynchronousToolExecutor {
public:
    QString run(const ToolArguments& arguments, const ToolContext& context) const override;
};

// delete_file: removes one file, link or empty folder (a link, not what it points
// to). A folder with anything in it is refused, as the tool's description promises.
class DeleteFileExecutor final : public SynchronousToolExecutor {
public:
    QString run(const ToolArguments& arguments, const ToolContext& context) const override;
};

// view_code_outline: grep's numbered lines of a file that declare or import
// something, by a keyword pattern chosen from the file's extension; 120 lines.
class ViewCodeOutlineExecutor final : public ToolExecutor {
public:
    static constexpr qsizetype kLineCap = 120;
    explicit ViewCodeOutlineExecutor(std::shared_ptr<const ProcessRunner> runner)
        : runner_(std::move(runner)) {}
    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override;

    // The extended regular expression for a path, by its extension in any case.
    static QString outlinePattern(const QString& path);

private:
    std::shared_ptr<const ProcessRunner> runner_;
};

// docker_images: what "docker images" prints, run as a program with its argument,
// stopped after 15 seconds. The call's arguments are not read.
class DockerImagesExecutor final : public ToolExecutor {
public:
    static constexpr Clock::Duration kTimeout = std::chrono::seconds(15);
    explicit DockerImagesExecutor(std::shared_ptr<const ProcessRunner> runner) : runner_(std::move(runner)) {}
    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override;

private:
    std::shared_ptr<const ProcessRunner> runner_;
};

// get_current_time: now, in UTC with milliseconds ("2025-01-31T14:05:09.123Z").
class CurrentTimeExecutor final : public MainThreadToolExecutor {
public:
    explicit CurrentTimeExecutor(const Clock& clock) : clock_(clock) {}
    QString run(const ToolArguments& arguments, const ToolContext& context) const override;

private:
    const Clock& clock_;
};

// generate_uuid: a new random UUID in upper case.
class GenerateUuidExecutor final : public SynchronousToolExecutor {
public:
    QString run(const ToolArguments& arguments, const ToolContext& context) const override;
};

// Serves camera_snap, delete_file, view_code_outline, docker_images,
// get_current_time and generate_uuid in `table`; their programs run through
// `runner`, and the time comes from `clock`, which must outlive the table. Gives
// the names that were already served and so kept their executors.
QStringList registerDispatcherAnsweredTools(ToolRoutingTable& table,
                                            std::shared_ptr<const ProcessRunner> runner, const Clock& clock);

} // namespace tolva
