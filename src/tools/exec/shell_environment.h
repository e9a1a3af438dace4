#pragma once

#include <QProcessEnvironment>
#include <QString>

namespace tolva {

// What a guarded command line sees of the shell and how its program is found.
// Plain computations on the caller's thread.
namespace ShellEnvironment {

// Searched when the environment has no PATH.
inline constexpr auto kFallbackSearchPath = "/usr/bin:/bin:/usr/sbin:/sbin";

// `environment` without PATH and without every
// variable that can change which code a program loads: names beginning "DYLD_",
// "LD_", "NODE_OPTIONS", "PYTHON", "PERL" or "RUBYOPT" (case-sensitive).
QProcessEnvironment
filteredForSystemRun(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

// A leading "~" (alone or before "/") as the home folder; nothing else changes.
QString expandingTilde(const QString& path);

// The search path a guarded command line is judged and run with: the absolute
// folders of `environment`'s PATH in their order, or kFallbackSearchPath when it
// has none. Empty and relative entries are left out: the shell would search them
// in the line's own folder, where a project can put a program of any name.
QString searchPath(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

// What the login shell of a guarded command line starts from: the filtered
// environment with PATH set to searchPath(environment), so the program the
// policy judged is the one the shell finds, whatever zsh's own default would be.
QProcessEnvironment
forGuardedShell(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

// Whether the line holds syntax that lets it run more than its first word's
// program, or send output elsewhere: command lists and pipes (";", "&", "|"),
// substitutions ("$(", backquotes, zsh's "=(" and "<(" / ">("), redirections,
// parentheses (subshells, and glob qualifiers that can run code) and line breaks.
// Quoting is not interpreted: a quoted ";" counts too, which only errs on the
// side of asking.
bool hasControlSyntax(const QString& command);

} // namespace ShellEnvironment

} // namespace tolva
