#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <expected>
#include <optional>

namespace tolva {

// The ten tools of the local MCP server, run for its clients. They are the
// server's own small set, not the agent's executors. Every file path is confined
// to the workspace root with links resolved, so a link inside the root that
// points elsewhere leads nowhere. Failures are texts that begin "Error:".
namespace MCPToolDispatcher {

// Absent when `path` (already tilde-expanded) may be used, else the text to
// answer with.
std::optional<QString> checkPathTraversal(const QString& path, const std::optional<QString>& workspaceRoot);

// The real location `path` stands for when it lies in the root: the path with its
// links resolved or, for a path that does not exist yet, its nearest existing
// parent resolved and the rest appended. A link that leads nowhere is refused, as
// writing through it would create its target wherever it points.
std::expected<QString, QString> confinedPath(const QString& path,
                                             const std::optional<QString>& workspaceRoot);

// confinedPath of a path argument as the tools take it: "~" and "~user" expanded
// first.
std::expected<QString, QString> confinedArgument(const QString& path,
                                                 const std::optional<QString>& workspaceRoot);

// Runs tool `name`; runs on the GUI thread and moves file work to workers.
QCoro::Task<QString> dispatch(QString name, QJsonObject arguments, std::optional<QString> workspaceRoot);

} // namespace MCPToolDispatcher

} // namespace tolva
