#pragma once

#include "tools/dispatch/tool_routing_table.h"
#include "tools/exec/process_runner.h"

#include <QStringList>
#include <memory>

namespace tolva {

// vercel_deploy, netlify_deploy and fly_deploy (the hosting services' own clients
// deploying the project folder, or an install hint when the client is missing;
// fly_deploy runs whichever of fly and flyctl it found) and vercel_logs.
// Credentials are the clients' own affair. Gives the names that kept an earlier
// executor.
QStringList registerDeployTools(ToolRoutingTable& table, std::shared_ptr<const ProcessRunner> runner);

} // namespace tolva
