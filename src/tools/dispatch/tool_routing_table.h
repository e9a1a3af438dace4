#pragma once

#include "tools/tool_executor.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <memory>
#include <utility>

namespace tolva {

// Tool name -> the executor that serves it. Names compare exactly: case-sensitive,
// untrimmed. Several names may share one executor. Filled once, then only read.
// The answer for a name no executor serves.
QString unrecognizedToolText(const QString& name);

class ToolRoutingTable {
public:
    // Serves `name` with `executor`. A name already served keeps its executor and
    // the call gives false, so one name never silently changes hands.
    bool add(const QString& name, std::shared_ptr<ToolExecutor> executor);
    using Route = std::pair<QString, std::shared_ptr<ToolExecutor>>;
    // Adds each route in turn; the names that kept an earlier executor.
    QStringList addAll(std::initializer_list<Route> routes);

    // The executor of exactly this name, or null.
    ToolExecutor* find(const QString& name) const;
    bool contains(const QString& name) const { return executors_.contains(name); }
    qsizetype size() const { return executors_.size(); }
    // Sorted, so listings do not depend on hashing.
    QStringList names() const;

    // Serves nothing.
    static const ToolRoutingTable& empty();

private:
    QHash<QString, std::shared_ptr<ToolExecutor>> executors_;
};

} // namespace tolva
