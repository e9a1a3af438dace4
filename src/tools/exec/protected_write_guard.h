#pragma once

#include "tools/dispatch/dispatch_gates.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace tolva {

// Tells which calls would change what the agent is or what runs without asking,
// so the user can be asked first. Protected are:
// - by name, anywhere, without regard to letter case: SOUL.md and MIND.md,
//   everything in a .tolva/skills folder and everything in a skills/skill-*
//   folder;
// - the files that decide what runs unasked: everything in the application's
//   data folder ($XDG_DATA_HOME/Tolva, which holds the exec-approvals policy),
//   the policy file itself, ~/.tolva/mcp-servers.json, and the shell start-up
//   files (~/.zshenv, ~/.zprofile, ~/.zshrc, ~/.zlogin, ~/.zlogout, everything in
//   $ZDOTDIR, ~/.profile, ~/.bashrc, ~/.bash_profile).
// A call is caught when a path it writes, moves, removes or extracts to is such
// an item, lies in one, is a folder that holds one (so removing ~/.tolva is
// caught), or is not there yet and would become a folder above one. Both sides
// are judged where they really are: the target is resolved as the tools resolve
// their path arguments and then through symbolic links (a link that leads to
// something not yet there included), and so is every protected item, so neither
// a link into ~/.tolva nor ~/.tolva being a link opens a way around the check.
//
// Where the protected items lead is learnt once and kept while the system reports
// no change to them or to a folder above them.
class ProtectedWriteGuard final : public ProtectedWriteCheck {
public:
    // Folders larger than this are not searched through: they count as holding a
    // protected item.
    static constexpr qsizetype kFolderEntryLimit = 20000;

    ProtectedWriteGuard();
    ~ProtectedWriteGuard() override;
    ProtectedWriteGuard(const ProtectedWriteGuard&) = delete;
    ProtectedWriteGuard& operator=(const ProtectedWriteGuard&) = delete;

    std::optional<QString> protectedWriteTarget(const QString& toolName, const QJsonObject& arguments,
                                                const QString& workingDirectory) const override;

    // The tools whose arguments name what they write, in catalogue order.
    static const QStringList& writingTools();

    // The paths, as the model gave them, that the call writes, moves, removes or
    // extracts to; nothing for any other tool.
    static QStringList writeTargets(const QString& toolName, const QJsonObject& arguments);

    // Whether an absolute path without "." and ".." components is protected by
    // its name (the first kind above).
    static bool isProtectedPath(const QString& path);

    // The protected items that are not known by name alone, as the environment and
    // `workingDirectory` place them, links not yet resolved: the agent's own
    // identity and skill items in ~/.tolva and <working directory>/.tolva, and the
    // files and folders that decide what runs unasked. Everything in a folder among
    // them is protected with it.
    static QStringList protectedItems(const QString& workingDirectory);

    // `path` with every symbolic link along it replaced by what it points to, as
    // the system would follow them; components past the first missing one are
    // taken as they stand. `path` must be absolute.
    static QString resolvingLinks(const QString& path);

private:
    class ResolvedItems;
    std::unique_ptr<ResolvedItems> resolved_;
};

} // namespace tolva
