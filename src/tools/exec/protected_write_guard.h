#pragma once

#include "tools/dispatch/dispatch_gates.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace tolva {

// Tells which calls would change the agent's own identity and skill files, so the
// user can be asked first. Protected are SOUL.md and MIND.md anywhere, everything
// in a .tolva/skills folder and everything in a skills/skill-* folder; names
// compare without regard to letter case. A call is caught when a path it writes,
// moves, removes or extracts to is such an item, lies in one, or is a folder that
// holds one (so removing ~/.tolva is caught). Paths are resolved as the tools
// resolve them and then through symbolic links, including a link that leads to
// something not yet there, so a file written below a link into ~/.tolva is caught
// too.
class ProtectedWriteGuard final : public ProtectedWriteCheck {
public:
    // Folders larger than this are not searched through: they count as holding a
    // protected item.
    static constexpr qsizetype kFolderEntryLimit = 20000;

    std::optional<QString> protectedWriteTarget(const QString& toolName, const QJsonObject& arguments,
                                                const QString& workingDirectory) const override;

    // The tools whose arguments name what they write, in catalogue order.
    static const QStringList& writingTools();

    // The paths, as the model gave them, that the call writes, moves, removes or
    // extracts to; nothing for any other tool.
    static QStringList writeTargets(const QString& toolName, const QJsonObject& arguments);

    // Whether an absolute path without "." and ".." components is a protected item
    // or lies in one.
    static bool isProtectedPath(const QString& path);

    // `path` with every symbolic link along it replaced by what it points to, as
    // the system would follow them; components past the first missing one are
    // taken as they stand. `path` must be absolute.
    static QString resolvingLinks(const QString& path);
};

} // namespace tolva
