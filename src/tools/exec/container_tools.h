#pragma once

#include "tools/dispatch/tool_routing_table.h"
#include "tools/exec/process_runner.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace tolva {

// The words of docker_run's "command": split at runs of white space, a part in
// single or double quotes staying within one word without its quotes. Nothing is
// expanded; an unclosed quote runs to the end of the text.
QStringList containerCommandWords(const QString& text);

// docker_build, docker_run, docker_logs, docker_compose_up, docker_compose_down,
// kubectl_apply and kubectl_get: one docker or kubectl command each, every value
// one argument of its own. An image, container, resource or name that begins
// with "-" is refused, since the client would read it as an option. Gives the
// names that kept an earlier executor.
QStringList registerContainerTools(ToolRoutingTable& table, std::shared_ptr<const ProcessRunner> runner);

} // namespace tolva
