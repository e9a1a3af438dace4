#pragma once

#include "tools/dispatch/tool_routing_table.h"
#include "tools/exec/process_runner.h"
#include "tools/tool_executor.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>

namespace tolva {

// http_request: one request of any method to an http or https address; the answer
// is "Status: " with the status, two line breaks and the body as UTF-8 (empty when
// it is not UTF-8). A body is sent when not empty, as JSON unless the call names
// its Content-Type. A method or header field that would change the request's
// framing is refused.
class HttpRequestExecutor final : public ToolExecutor {
public:
    static constexpr std::chrono::milliseconds kTimeout{30000};
    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override;
};

// download_file: the body at "url" saved to "path" (folders made as needed),
// replacing a file there only once the whole body has arrived.
class DownloadFileExecutor final : public ToolExecutor {
public:
    static constexpr std::chrono::milliseconds kTimeout{60000};
    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override;
};

// The probes that run a host program and answer with the shell runner's text:
// ping_host, resolve_dns and docker_ps. The host or name reaches the program as
// one argument of its own, never read as an option.
class NetworkProbeExecutor final : public ToolExecutor {
public:
    enum class Probe { ping, resolve, containers };

    NetworkProbeExecutor(std::shared_ptr<const ProcessRunner> runner, Probe probe)
        : runner_(std::move(runner)), probe_(probe) {}
    QCoro::Task<QString> execute(QJsonObject arguments, ToolContext context) override;

private:
    std::shared_ptr<const ProcessRunner> runner_;
    Probe probe_;
};

// Serves http_request, download_file, ping_host, resolve_dns and docker_ps; gives
// the names that kept an earlier executor.
QStringList registerNetworkRequestTools(ToolRoutingTable& table, std::shared_ptr<const ProcessRunner> runner);

} // namespace tolva
