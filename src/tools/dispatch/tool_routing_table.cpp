/*
 * Maps tool names to shared executors in a hash where the first executor given for a name stays,
 * and lookup hands out a plain pointer that the table goes on owning.
 */
#include "tools/dispatch/tool_routing_table.h"

namespace tolva {

QString unrecognizedToolText(const QString& name) {
    return QStringLiteral(
               "Tool '%1' is not recognized. Use list_directory, read_file, edit_file, grep_search, "
               "run_command, web_search, or other available tools.")
        .arg(name);
}

bool ToolRoutingTable::add(const QString& name, std::shared_ptr<ToolExecutor> executor) {
    // A null executor is refused too, so find() gives null for an unknown name and for nothing
    // else.
    if (!executor || executors_.contains(name)) {
        return false;
    }
    executors_.insert(name, std::move(executor));
    return true;
}

QStringList ToolRoutingTable::addAll(std::initializer_list<Route> routes) {
    QStringList kept;
    for (const auto& [name, executor] : routes) {
        // A name listed twice in one call is reported at its second appearance, as is a route
        // without an executor.
        if (!add(name, executor)) {
            kept.append(name);
        }
    }
    return kept;
}

ToolExecutor* ToolRoutingTable::find(const QString& name) const {
    const auto found = executors_.constFind(name);
    return found == executors_.cend() ? nullptr : found->get();
}

QStringList ToolRoutingTable::names() const {
    QStringList names = executors_.keys();
    names.sort();
    return names;
}

const ToolRoutingTable& ToolRoutingTable::empty() {
    static const ToolRoutingTable table;
    return table;
}

} // namespace tolva
